// Feeds outside text to the two readers of a row window: the cursor (handed
// back by the application, opaque to it) and the JSON request. Nothing may
// crash; a cursor that reads must write back to a cursor that reads the
// same, and a request that reads must compile against a small schema
// without crashing (errors are fine).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "morva/row_store/window/page.h"
#include "morva/row_store/window/page_json.h"

namespace {

using namespace morva::row_store;
using namespace morva::row_store::window;

void cursor_round_trip(std::string_view text) {
  auto c = decode_cursor(text);
  if (!c) return;
  RowPageRecord record;
  record.rowId = c->row_id;
  std::vector<ResolvedSort> sorts;
  for (size_t i = 0; i < c->sort_values.size(); ++i) {
    const std::string id = "p" + std::to_string(i);
    record.cells.push_back({id, c->sort_values[i]});
    sorts.push_back({id, "c_p__0123456789abcdef", RowSortDirection::Ascending, LogicalType::Text});
  }
  auto again_text = encode_record_cursor(record, sorts, c->schema_revision);
  if (!again_text) return;  // longer than the bound once rewritten
  auto again = decode_cursor(*again_text);
  if (!again || again->row_id != c->row_id || again->schema_revision != c->schema_revision ||
      again->sort_values != c->sort_values) {
    std::abort();
  }
}

void request(std::string_view text) {
  auto r = parse_row_page_request_json(text);
  if (!r || !r->filter) return;
  WindowSchema schema;
  schema.database_id = "db";
  schema.sql_name = "db_t__0123456789abcdef";
  schema.columns["n"] = {"n", "c_n__0123456789abcdef", LogicalType::Number};
  schema.columns["t"] = {"t", "c_t__0123456789abcdef", LogicalType::Text};
  schema.columns["d"] = {"d", "c_d__0123456789abcdef", LogicalType::Date};
  schema.columns["b"] = {"b", "c_b__0123456789abcdef", LogicalType::Checkbox};
  (void)compile_filter(*r->filter, schema);
  (void)guaranteed_non_null_properties(*r->filter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    cursor_round_trip(text);
  } else {
    request(text);
  }
  return 0;
}
