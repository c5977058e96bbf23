// Canonical dumps come from fixture files and the call interface: any text
// must end in snapshots or an error, never a crash or unbounded recursion.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morva/crdt/canonical_seed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)morva::crdt::canonical_seed::root_subtrees_from_canonical_json(text);
  return 0;
}
