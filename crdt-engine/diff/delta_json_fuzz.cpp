// Reads arbitrary bytes as a JSON text delta (rope and sequence forms), one
// item and text styles. A delta that reads must write and read back to the
// same JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sevo/diff/delta_json.h"
#include "support/fatal.h"
#include "support/json/document.h"

namespace {

template <class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
  auto value = read(text);
  if (!value) return;
  const std::string written = support::json::to_text(write(*value));
  auto again = read(written);
  if (!again) support::fatal("a written text delta does not read back");
  if (support::json::to_text(write(*again)) != written) support::fatal("a text delta changed on its way through JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sevo::text_meta_from_json(text);
  round_trip(text, sevo::text_delta_from_json, sevo::text_delta_to_json_value);
  round_trip(text, sevo::text_seq_delta_from_json, sevo::text_seq_delta_to_json_value);
  round_trip(text, sevo::text_seq_item_from_json, sevo::text_seq_item_to_json_value);
  return 0;
}
