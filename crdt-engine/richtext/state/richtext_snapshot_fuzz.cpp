// Reads arbitrary bytes as a rich-text container's snapshot share: value,
// then state. Every outcome must be a value or an error; a decoded state is
// built and written again.
#include <cstddef>
#include <cstdint>

#include "sevo/richtext/richtext_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sevo::richtext;
  support::ByteView bytes(data, size);
  auto value = decode_richtext_value(bytes);
  if (!value) return 0;
  auto loader = decode_richtext_state(value->first, value->second);
  if (!loader) return 0;
  support::Bytes out;
  encode_richtext_snapshot(loader->elements(), out);
  RichtextState core = std::move(*loader).into_state();
  (void)core.get_richtext_value();
  return 0;
}
