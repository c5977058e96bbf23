// The JSON change document reader: no text may crash it, and what it reads
// must write back to text that reads to equal records.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sevo/encoding/json_schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto schema = sevo::json_schema_from_text(text);
  if (!schema) return 0;
  auto again = sevo::json_schema_from_text(sevo::json_schema_to_text(*schema));
  if (!again || !(*again == *schema)) std::abort();
  sevo::SharedArena arena;
  (void)sevo::decode_json_changes(*std::move(schema), arena);
  return 0;
}
