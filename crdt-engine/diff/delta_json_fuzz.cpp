// Reads arbitrary bytes as a JSON text delta and as text styles. A delta
// that reads must write and read back to the same JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sevo/diff/delta_json.h"
#include "support/fatal.h"
#include "support/json/document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sevo::text_meta_from_json(text);
  auto rope = sevo::text_delta_from_json(text);
  if (!rope) return 0;
  const std::string written = support::json::to_text(sevo::text_delta_to_json_value(*rope));
  auto again = sevo::text_delta_from_json(written);
  if (!again) support::fatal("a written text delta does not read back");
  if (support::json::to_text(sevo::text_delta_to_json_value(*again)) != written) {
    support::fatal("a text delta changed on its way through JSON");
  }
  return 0;
}
