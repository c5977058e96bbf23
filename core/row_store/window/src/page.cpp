#include "morva/row_store/window/page.h"

#include <algorithm>

#include "morva/codecs/sync/row_records.h"
#include "morva/row_store/schema.h"
#include "morva/row_store/window.h"
#include "support/encoding.h"
#include "support/utf8.h"

namespace morva::row_store::window {
namespace {

namespace json = support::json;
namespace sch = morva::row_store::schema;

#define WIN_TRY(expr)                                                     \
  do {                                                                    \
    if (auto _w_r = (expr); !_w_r) return support::fail(_w_r.error());    \
  } while (0)

constexpr std::string_view kBuiltinText[] = {"_title", "_sort_key"};
constexpr std::string_view kBuiltinTime[] = {"_created_at", "_updated_at"};

bool is_one_of(std::string_view id, const auto& list) {
  return std::find(std::begin(list), std::end(list), id) != std::end(list);
}

bool is_numeric(LogicalType t) {
  return t == LogicalType::Number || t == LogicalType::Rating || t == LogicalType::Percent;
}

// The cursor's stored form: keys written in this order, read in any order,
// unknown keys skipped.
struct CursorJson {
  uint64_t schema_revision = 0;
  std::vector<codecs::RowValue> sort_values;
  std::string row_id;
};
const json::Record<CursorJson>& json_descriptor(std::type_identity<CursorJson>) {
  static const json::Record<CursorJson> d(json::struct_name("RowWindowCursor"), json::kLenient,
                                           {json::required<&CursorJson::schema_revision>("schema_revision"),
                                            json::required<&CursorJson::sort_values>("sort_values"),
                                            json::required<&CursorJson::row_id>("row_id")});
  return d;
}

Result<void> compile_into(const RowFilterNode& node, const WindowSchema& schema, Predicate& out);

Result<void> compile_condition(const RowFilter& f, const WindowSchema& schema, Predicate& out) {
  auto resolved = resolve_property(schema, f.property_id);
  if (!resolved) return support::fail(resolved.error());
  const std::string c = sch::quote_identifier(resolved->first);
  const LogicalType type = resolved->second;
  const bool emptiness = f.op == RowFilterOperator::Empty || f.op == RowFilterOperator::NotEmpty;
  if (emptiness && f.value) return support::fail(schema_error("empty row filter operator must not have a value"));
  if (!emptiness && !f.value) return support::fail(schema_error("row filter operator requires a value"));
  switch (f.op) {
    case RowFilterOperator::Eq:
    case RowFilterOperator::Neq: {
      auto v = sch::filter_value_to_sql(*f.value, type, false);
      if (!v) return support::fail(v.error());
      const bool eq = f.op == RowFilterOperator::Eq;
      if (std::holds_alternative<SqlNull>(*v)) {
        out.text += c + (eq ? " IS NULL" : " IS NOT NULL");
      } else {
        out.text += eq ? c + " = ?" : c + " IS NOT NULL AND " + c + " != ?";
        out.params.push_back(std::move(*v));
      }
      return {};
    }
    case RowFilterOperator::Contains:
    case RowFilterOperator::NotContains: {
      if (is_numeric(type) || type == LogicalType::Checkbox) {
        return support::fail(schema_error("contains filter requires a textual property"));
      }
      auto v = sch::text_filter_value(*f.value);
      if (!v) return support::fail(v.error());
      // instr, never LIKE: '%' and '_' in the searched text stay literal.
      out.text += f.op == RowFilterOperator::Contains ? c + " IS NOT NULL AND instr(" + c + ",?) > 0"
                                                      : c + " IS NULL OR instr(" + c + ",?) = 0";
      out.params.push_back(std::move(*v));
      return {};
    }
    case RowFilterOperator::Empty:
    case RowFilterOperator::NotEmpty:
      out.text += empty_predicate(c, type, f.op == RowFilterOperator::NotEmpty);
      return {};
    case RowFilterOperator::Gt:
    case RowFilterOperator::Lt:
    case RowFilterOperator::Gte:
    case RowFilterOperator::Lte: {
      if (!is_numeric(type) && type != LogicalType::Date) {
        return support::fail(schema_error("comparison filter requires a numeric/date property"));
      }
      auto v = sch::filter_value_to_sql(*f.value, type, true);
      if (!v) return support::fail(v.error());
      const char* op = f.op == RowFilterOperator::Gt   ? ">"
                       : f.op == RowFilterOperator::Lt ? "<"
                       : f.op == RowFilterOperator::Gte ? ">="
                                                        : "<=";
      out.text += "CASE WHEN " + c + " IS NULL THEN 1 ELSE 0 END = 0 AND " + c + " " + op + " ?";
      out.params.push_back(std::move(*v));
      return {};
    }
  }
  return support::fail(schema_error("unknown row filter operator"));
}

Result<void> compile_into(const RowFilterNode& node, const WindowSchema& schema, Predicate& out) {
  if (node.condition) return compile_condition(*node.condition, schema, out);
  if (node.children.empty()) return support::fail(schema_error("row filter group cannot be empty"));
  const char* join = node.combinator == RowFilterBoolean::And ? " AND " : " OR ";
  for (size_t i = 0; i < node.children.size(); ++i) {
    if (i) out.text += join;
    out.text += "(";
    WIN_TRY(compile_into(node.children[i], schema, out));
    out.text += ")";
  }
  return {};
}

bool agrees(RowSortDirection sort, RowPageDirection page) {
  return (sort == RowSortDirection::Ascending) == (page == RowPageDirection::Forward);
}

std::string null_rank(const std::string& c) { return "CASE WHEN " + c + " IS NULL THEN 1 ELSE 0 END"; }

Result<void> keyset_from(const std::vector<ResolvedSort>& sorts, size_t k, const Cursor& cursor,
                         RowPageDirection direction, Predicate& out) {
  const char* nop = direction == RowPageDirection::Forward ? ">" : "<";
  if (k == sorts.size()) {
    out.text += std::string("\"_id\" ") + nop + " ?";
    out.params.emplace_back(cursor.row_id);
    return {};
  }
  const ResolvedSort& s = sorts[k];
  const std::string c = sch::quote_identifier(s.column);
  const std::string nr = null_rank(c);
  const RowValue& v = cursor.sort_values[k];
  if (v.kind == RowValueKind::kNull) {
    out.text += "(" + nr + " " + nop + " ? OR (" + nr + " = ? AND (";
    out.params.emplace_back(int64_t{1});
    out.params.emplace_back(int64_t{1});
    WIN_TRY(keyset_from(sorts, k + 1, cursor, direction, out));
    out.text += ")))";
    return {};
  }
  auto w = sch::filter_value_to_sql(v, s.logical_type, false);
  if (!w) return support::fail(w.error());
  const char* vop = agrees(s.direction, direction) ? ">" : "<";
  out.text += "(" + nr + " " + nop + " ? OR (" + nr + " = ? AND (" + c + " " + vop + " ? OR (" + c + " = ? AND (";
  out.params.emplace_back(int64_t{0});
  out.params.emplace_back(int64_t{0});
  out.params.push_back(*w);
  out.params.push_back(std::move(*w));
  WIN_TRY(keyset_from(sorts, k + 1, cursor, direction, out));
  out.text += ")))))";
  return {};
}

Result<void> bind_all(Stmt& st, const std::vector<SqlValue>& params, int& index) {
  for (const auto& p : params) WIN_TRY(st.bind(index++, p));
  return {};
}

RowStoreError cursor_error(const char* message) { return schema_error(message); }

}  // namespace

Result<WindowSchema> load_window_schema(Db& db, std::optional<uint64_t> expected_schema_revision,
                                        std::string_view database_id) {
  auto state = sch::load_storage_state(db, database_id);
  if (!state) return support::fail(state.error());
  if (state->storage_mode == SqlStorageMode::Shadow) {
    return support::fail(schema_error("bounded native windows are unavailable while database is in shadow mode"));
  }
  if (expected_schema_revision && *expected_schema_revision != state->schema_revision) {
    return support::fail(schema_error("row window schema revision is stale"));
  }
  WindowSchema out;
  out.database_id = std::move(state->database_id);
  out.schema_revision = state->schema_revision;
  {
    auto st = db.prepare("SELECT sql_name FROM _morva_databases WHERE database_id=?1");
    if (!st) return support::fail(st.error());
    WIN_TRY(st->bind_text(1, database_id));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) return support::fail(schema_error("database catalog disappeared"));
    auto name = st->get_text(0);
    if (!name) return support::fail(name.error());
    WIN_TRY(sch::validate_persisted_name(*name, "db_"));
    out.sql_name = std::move(*name);
  }
  auto st = db.prepare(
      "SELECT property_id,sql_name,logical_type FROM _morva_columns WHERE database_id=?1 AND deleted_at IS NULL");
  if (!st) return support::fail(st.error());
  WIN_TRY(st->bind_text(1, database_id));
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) break;
    auto property = st->get_text(0);
    if (!property) return support::fail(property.error());
    auto sql_name = st->get_text(1);
    if (!sql_name) return support::fail(sql_name.error());
    WIN_TRY(sch::validate_persisted_name(*sql_name, "c_"));
    auto type_text = st->get_text(2);
    if (!type_text) return support::fail(type_text.error());
    auto type = sch::logical_type_from_str(*type_text);
    if (!type) return support::fail(schema_error("unknown logical type in row catalog"));
    std::string key = *property;
    out.columns[std::move(key)] = WindowColumn{std::move(*property), std::move(*sql_name), *type};
  }
  return out;
}

Result<std::pair<std::string, LogicalType>> resolve_property(const WindowSchema& schema,
                                                            std::string_view property_id) {
  if (is_one_of(property_id, kBuiltinTime)) return std::pair{std::string(property_id), LogicalType::Number};
  if (is_one_of(property_id, kBuiltinText)) return std::pair{std::string(property_id), LogicalType::Text};
  auto it = schema.columns.find(std::string(property_id));
  if (it == schema.columns.end()) return support::fail(schema_error("row window references unknown property"));
  return std::pair{it->second.sql_name, it->second.logical_type};
}

Result<std::vector<WindowColumn>> resolve_selected(const WindowSchema& schema,
                                                   const std::vector<std::string>& property_ids) {
  std::vector<WindowColumn> out;
  if (property_ids.empty()) {
    for (const auto& [id, column] : schema.columns) out.push_back(column);
    return out;
  }
  std::set<std::string_view> seen;
  for (const auto& id : property_ids) {
    if (!seen.insert(id).second) {
      return support::fail(schema_error("row window selected property appears more than once"));
    }
    auto it = schema.columns.find(id);
    if (it == schema.columns.end()) return support::fail(schema_error("row window references unknown property"));
    out.push_back(it->second);
  }
  return out;
}

Result<std::vector<ResolvedSort>> resolve_sorts(const WindowSchema& schema, const std::vector<RowSort>& sorts) {
  if (sorts.empty()) return std::vector<ResolvedSort>{{"_sort_key", "_sort_key", RowSortDirection::Ascending,
                                                       LogicalType::Text}};
  std::vector<ResolvedSort> out;
  std::set<std::string_view> seen;
  for (const auto& s : sorts) {
    if (!seen.insert(s.property_id).second) {
      return support::fail(schema_error("row window sort property appears more than once"));
    }
    auto resolved = resolve_property(schema, s.property_id);
    if (!resolved) return support::fail(resolved.error());
    out.push_back({s.property_id, std::move(resolved->first), s.direction, resolved->second});
  }
  return out;
}

Result<Predicate> compile_filter(const RowFilterNode& node, const WindowSchema& schema) {
  Predicate out;
  WIN_TRY(compile_into(node, schema, out));
  return out;
}

std::string empty_predicate(std::string_view quoted_column, LogicalType type, bool negate) {
  const std::string c(quoted_column);
  if (is_numeric(type) || type == LogicalType::Checkbox) return c + (negate ? " IS NOT NULL" : " IS NULL");
  return negate ? c + " IS NOT NULL AND " + c + " != ''" : c + " IS NULL OR " + c + " = ''";
}

std::set<std::string> guaranteed_non_null_properties(const RowFilterNode& node) {
  if (node.condition) {
    switch (node.condition->op) {
      case RowFilterOperator::Gt:
      case RowFilterOperator::Lt:
      case RowFilterOperator::Gte:
      case RowFilterOperator::Lte:
        return {node.condition->property_id};
      default:
        return {};
    }
  }
  if (node.children.empty()) return {};
  std::set<std::string> acc = guaranteed_non_null_properties(node.children.front());
  for (size_t i = 1; i < node.children.size(); ++i) {
    std::set<std::string> next = guaranteed_non_null_properties(node.children[i]);
    if (node.combinator == RowFilterBoolean::And) {
      acc.merge(next);
    } else {
      std::set<std::string> both;
      std::set_intersection(acc.begin(), acc.end(), next.begin(), next.end(), std::inserter(both, both.end()));
      acc = std::move(both);
    }
  }
  return acc;
}

std::string order_by(const std::vector<ResolvedSort>& sorts, RowPageDirection direction,
                     const std::set<std::string>& non_null) {
  const char* page = direction == RowPageDirection::Forward ? " ASC" : " DESC";
  std::string out;
  for (const auto& s : sorts) {
    const std::string c = sch::quote_identifier(s.column);
    if (!non_null.count(s.property_id)) out += null_rank(c) + page + ",";
    out += c + (agrees(s.direction, direction) ? " ASC" : " DESC") + ",";
  }
  out += std::string("\"_id\"") + page;
  return out;
}

Result<Predicate> keyset_predicate(const std::vector<ResolvedSort>& sorts, const Cursor& cursor,
                                   RowPageDirection direction) {
  if (cursor.sort_values.size() != sorts.size()) return support::fail(cursor_error("row window cursor shape is invalid"));
  Predicate out;
  WIN_TRY(keyset_from(sorts, 0, cursor, direction, out));
  return out;
}

Result<uint64_t> count_rows(Db& db, const WindowSchema& schema, const Predicate& predicate) {
  auto st = db.prepare("SELECT count(*) FROM " + sch::quote_identifier(schema.sql_name) + " WHERE (" +
                       predicate.text + ")");
  if (!st) return support::fail(st.error());
  int index = 1;
  WIN_TRY(bind_all(*st, predicate.params, index));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return support::fail(schema_error("row count is missing"));
  auto n = st->get_int(0);
  if (!n) return support::fail(n.error());
  if (*n < 0) return support::fail(schema_error("row count is negative"));
  return static_cast<uint64_t>(*n);
}

std::optional<std::string> encode_record_cursor(const RowPageRecord& record, const std::vector<ResolvedSort>& sorts,
                                                uint64_t schema_revision) {
  CursorJson c;
  c.schema_revision = schema_revision;
  c.row_id = record.rowId;
  c.sort_values.reserve(sorts.size());
  for (const auto& s : sorts) {
    if (s.property_id == "_title") {
      c.sort_values.push_back({codecs::RowValueKind::kText, record.title});
    } else if (s.property_id == "_sort_key") {
      c.sort_values.push_back({codecs::RowValueKind::kText, record.sortKey});
    } else if (s.property_id == "_created_at") {
      c.sort_values.push_back({codecs::RowValueKind::kInteger, std::to_string(record.createdAt)});
    } else if (s.property_id == "_updated_at") {
      c.sort_values.push_back({codecs::RowValueKind::kInteger, std::to_string(record.updatedAt)});
    } else {
      auto cell = std::find_if(record.cells.begin(), record.cells.end(),
                               [&](const RowPageCell& x) { return x.propertyId == s.property_id; });
      if (cell == record.cells.end()) return std::nullopt;
      c.sort_values.push_back(cell->value);
    }
  }
  std::string text = support::base64_encode(support::as_bytes(codecs::to_json(c)), support::Base64Alphabet::kUrlNoPad);
  if (text.size() > kMaxCursorBytes) return std::nullopt;
  return text;
}

Result<Cursor> decode_cursor(std::string_view text) {
  if (text.size() > kMaxCursorBytes) return support::fail(cursor_error("row window cursor is invalid"));
  auto bytes = support::base64_decode(text, support::Base64Alphabet::kUrlNoPad);
  if (!bytes) return support::fail(cursor_error("row window cursor is not base64url"));
  auto c = codecs::from_json_bytes<CursorJson>(*bytes);
  if (!c) return support::fail(cursor_error("row window cursor is invalid"));
  Cursor out;
  out.schema_revision = c->schema_revision;
  out.row_id = std::move(c->row_id);
  out.sort_values.reserve(c->sort_values.size());
  for (auto& v : c->sort_values) out.sort_values.push_back({static_cast<RowValueKind>(v.kind), std::move(v.value)});
  return out;
}

Result<Cursor> validate_cursor(Cursor cursor, uint64_t schema_revision, size_t sort_count) {
  if (cursor.schema_revision != schema_revision) {
    return support::fail(cursor_error("row window cursor schema revision is stale"));
  }
  if (cursor.row_id.empty() || cursor.sort_values.size() != sort_count) {
    return support::fail(cursor_error("row window cursor shape is invalid"));
  }
  return cursor;
}

Result<RowPage> page_window(Db& db, const RowPageRequest& request) {
  if (support::trim_unicode_space(request.database_id).empty()) {
    return support::fail(schema_error("row window database id is required"));
  }
  if (request.limit > kMaxLimit) {
    return support::fail(RowStoreError(RowStoreError::Kind::QueryLimitExceeded,
                                       "row window limit exceeds " + std::to_string(kMaxLimit)));
  }
  const uint32_t limit = request.limit == 0 ? kDefaultLimit : request.limit;
  auto schema = load_window_schema(db, request.expected_schema_revision, request.database_id);
  if (!schema) return support::fail(schema.error());
  auto selected = resolve_selected(*schema, request.property_ids);
  if (!selected) return support::fail(selected.error());
  auto sorts = resolve_sorts(*schema, request.sorts);
  if (!sorts) return support::fail(sorts.error());
  // Every record must carry each sort key's value: its cursor needs it.
  for (const auto& s : *sorts) {
    auto it = schema->columns.find(s.property_id);
    if (it == schema->columns.end()) continue;
    const bool present = std::any_of(selected->begin(), selected->end(),
                                      [&](const WindowColumn& c) { return c.property_id == s.property_id; });
    if (!present) selected->push_back(it->second);
  }
  std::optional<Cursor> cursor;
  if (request.cursor) {
    auto decoded = decode_cursor(*request.cursor);
    if (!decoded) return support::fail(decoded.error());
    auto valid = validate_cursor(std::move(*decoded), schema->schema_revision, sorts->size());
    if (!valid) return support::fail(valid.error());
    cursor = std::move(*valid);
  }
  Predicate filter{"1", {}};
  if (request.filter) {
    auto compiled = compile_filter(*request.filter, *schema);
    if (!compiled) return support::fail(compiled.error());
    filter = std::move(*compiled);
  }
  std::optional<uint64_t> total;
  if (request.include_total_count) {
    auto n = count_rows(db, *schema, filter);
    if (!n) return support::fail(n.error());
    total = *n;
  }
  Predicate keyset{"1", {}};
  if (cursor) {
    auto k = keyset_predicate(*sorts, *cursor, request.direction);
    if (!k) return support::fail(k.error());
    keyset = std::move(*k);
  }
  std::vector<WindowColumn> sort_columns;
  sort_columns.reserve(sorts->size());
  for (const auto& s : *sorts) sort_columns.push_back({s.property_id, s.column, s.logical_type});
  const std::set<std::string> non_null =
      request.filter ? guaranteed_non_null_properties(*request.filter) : std::set<std::string>();
  const std::string sql = "SELECT " + select_list(*selected, sort_columns) + " FROM " +
                          sch::quote_identifier(schema->sql_name) + " WHERE (" + filter.text + ") AND (" +
                          keyset.text + ") ORDER BY " + order_by(*sorts, request.direction, non_null) + " LIMIT ?";
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  int index = 1;
  WIN_TRY(bind_all(*st, filter.params, index));
  WIN_TRY(bind_all(*st, keyset.params, index));
  WIN_TRY(st->bind_int(index, static_cast<int64_t>(limit) + 1));

  RowPage page;
  page.database_id = request.database_id;
  page.rows.reserve(static_cast<size_t>(limit) + 1);
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) break;
    auto record = read_record(*st, *selected);
    if (!record) return support::fail(record.error());
    page.rows.push_back(std::move(*record));
  }
  const bool more = page.rows.size() > limit;
  if (more) page.rows.pop_back();
  if (request.direction == RowPageDirection::Backward) std::reverse(page.rows.begin(), page.rows.end());

  if (!page.rows.empty()) {
    const bool forward = request.direction == RowPageDirection::Forward;
    const bool want_next = forward ? more : cursor.has_value();
    const bool want_previous = forward ? cursor.has_value() : more;
    // A cursor that cannot be written is an error: leaving it out would end
    // the caller's paging early as if no rows followed.
    auto cursor_of = [&](const RowPageRecord& r) -> Result<std::string> {
      auto text = encode_record_cursor(r, *sorts, schema->schema_revision);
      if (!text) return support::fail(schema_error("row window cursor cannot be encoded"));
      return std::move(*text);
    };
    if (want_next) {
      auto c = cursor_of(page.rows.back());
      if (!c) return support::fail(c.error());
      page.next_cursor = std::move(*c);
    }
    if (want_previous) {
      auto c = cursor_of(page.rows.front());
      if (!c) return support::fail(c.error());
      page.previous_cursor = std::move(*c);
    }
  }
  page.total_count = total;
  page.schema_revision = schema->schema_revision;
  page.generation = schema->schema_revision;
  page.status = RowPageStatus::Ready;
  return page;
}

Result<uint64_t> page_count(Db& db, std::string_view database_id, std::optional<uint64_t> expected_schema_revision) {
  auto schema = load_window_schema(db, expected_schema_revision, database_id);
  if (!schema) return support::fail(schema.error());
  return count_rows(db, *schema, Predicate{"1", {}});
}

}  // namespace morva::row_store::window
