#include "morva/row_store/window.h"

#include <charconv>

#include "morva/row_store/clock.h"
#include "morva/row_store/schema.h"
#include "try.h"

namespace morva::row_store {
namespace window {

std::string select_list(const std::vector<WindowColumn>& projected, const std::vector<WindowColumn>& sorted) {
  std::string out = "\"_id\",\"_title\",\"_sort_key\",\"_created_at\",\"_updated_at\"";
  for (const auto& c : projected) out += "," + schema::quote_identifier(c.sql_name);
  for (size_t j = 0; j < sorted.size(); ++j) {
    out += "," + schema::quote_identifier(sorted[j].sql_name) + " AS \"__morva_sort_" + std::to_string(j) + "\"";
  }
  return out;
}

std::string plain_real_text(double value) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

Result<RowHead> read_row_head(const Stmt& row) {
  auto id = row.get_text(0);
  auto title = row.get_text(1);
  auto sort_key = row.get_text(2);
  auto created = row.get_int(3);
  auto updated = row.get_int(4);
  if (!id) return support::fail(id.error());
  if (!title) return support::fail(title.error());
  if (!sort_key) return support::fail(sort_key.error());
  if (!created) return support::fail(created.error());
  if (!updated) return support::fail(updated.error());
  return RowHead{std::move(*id), std::move(*title), std::move(*sort_key), *created, *updated};
}

Result<RowPageRecord> read_record(const Stmt& row, const std::vector<WindowColumn>& projected) {
  RowPageRecord out;
  out.cells.reserve(projected.size());
  for (size_t i = 0; i < projected.size(); ++i) {
    SqlValue v = row.column(static_cast<int>(5 + i));
    RowValue cell;
    if (auto* n = std::get_if<int64_t>(&v)) {
      cell = projected[i].logical_type == LogicalType::Checkbox
                 ? RowValue{RowValueKind::kBoolean, std::string(*n != 0 ? "1" : "0")}
                 : RowValue{RowValueKind::kInteger, std::to_string(*n)};
    } else if (auto* x = std::get_if<double>(&v)) {
      cell = {RowValueKind::kReal, plain_real_text(*x)};
    } else if (auto* s = std::get_if<std::string>(&v)) {
      cell = {RowValueKind::kText, std::move(*s)};
    } else if (std::holds_alternative<support::Bytes>(v)) {
      return support::fail(schema_error("row projection contains an unsupported blob"));
    }
    out.cells.push_back({projected[i].property_id, std::move(cell)});
  }
  auto head = read_row_head(row);
  if (!head) return support::fail(head.error());
  out.rowId = std::move(head->id);
  out.title = std::move(head->title);
  out.sortKey = std::move(head->sort_key);
  out.createdAt = head->created_at;
  out.updatedAt = head->updated_at;
  return out;
}

}  // namespace window

Result<SavedSqlQuery> saved_query_from_row(const Stmt& st) {
  auto qid = st.get_text(0);
  auto database = st.get_optional_text(1);
  auto name = st.get_text(2);
  auto sql = st.get_text(3);
  auto created = st.get_int(4);
  auto updated = st.get_int(5);
  if (!qid) return support::fail(qid.error());
  if (!database) return support::fail(database.error());
  if (!name) return support::fail(name.error());
  if (!sql) return support::fail(sql.error());
  if (!created) return support::fail(created.error());
  if (!updated) return support::fail(updated.error());
  auto c = i64_to_u64(*created, "created_at");
  if (!c) return support::fail(c.error());
  auto u = i64_to_u64(*updated, "updated_at");
  if (!u) return support::fail(u.error());
  return SavedSqlQuery{std::move(*qid), std::move(*database), std::move(*name), std::move(*sql), *c, *u};
}

Result<SavedSqlQuery> read_saved_query(Db& db, std::string_view id) {
  auto st = db.prepare("SELECT id, database_id, name, sql, created_at, updated_at FROM _morva_local_queries WHERE id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return support::fail(schema_error("saved query " + std::string(id) + " does not exist"));
  return saved_query_from_row(*st);
}

}  // namespace morva::row_store
