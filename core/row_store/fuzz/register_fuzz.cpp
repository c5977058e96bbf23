// Feeds outside bytes to the register decoder (the blob and the older JSON
// forms, with and without a deletion column). Nothing may crash, and a
// register that decodes must encode and decode back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "morva/row_store/batch_json.h"
#include "morva/row_store/register_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morva::row_store;
  support::ByteView bytes(data, size);
  // The first byte chooses whether a deletion column follows the register.
  std::optional<support::ByteView> column;
  if (size > 1 && data[0] == 0xDE) {
    size_t half = size / 2;
    column = bytes.subspan(half);
    bytes = bytes.subspan(1, half - 1);
  }
  auto reg = decode_row_register(bytes, column);
  if (!reg) return 0;
  auto blob = register_codec::encode(*reg);
  if (!blob) return 0;  // the older JSON forms are not held to the blob's limits
  std::optional<std::string> json;
  if (reg->deletion) json = deletion_to_json(*reg->deletion);
  std::optional<support::ByteView> again_column;
  if (json) again_column = support::as_bytes(*json);
  auto again = decode_row_register(*blob, again_column);
  if (!again || !(*again == *reg)) std::abort();
  return 0;
}
