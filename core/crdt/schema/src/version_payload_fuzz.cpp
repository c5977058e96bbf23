// Version payloads are read back from storage and from other devices: any
// bytes must decode or be refused, within the nesting bound.
#include <cstddef>
#include <cstdint>

#include "morva/crdt/version_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morva::crdt::sevo_textkit_compat;
  if (auto roots = decode_version_payload({data, size})) (void)ensure_unique_block_ids(*roots);
  return 0;
}
