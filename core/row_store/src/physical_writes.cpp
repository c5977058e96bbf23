#include "morva/row_store/physical_writes.h"

#include <unordered_map>

#include "try.h"

namespace morva::row_store {
namespace {

constexpr const char* kBuiltins[] = {"\"_id\"", "\"_title\"", "\"_sort_key\"", "\"_created_at\"", "\"_updated_at\""};

bool is_builtin_value_column(std::string_view q) {
  return q == kBuiltins[1] || q == kBuiltins[2] || q == kBuiltins[3] || q == kBuiltins[4];
}

}  // namespace

void dedupe_field_updates(ColumnUpdates& updates) {
  if (updates.size() <= 32) {
    size_t out = 0;
    for (size_t i = 0; i < updates.size(); ++i) {
      size_t j = 0;
      while (j < out && *updates[j].first != *updates[i].first) ++j;
      if (j < out) {
        updates[j].second = std::move(updates[i].second);
      } else {
        if (out != i) updates[out] = std::move(updates[i]);
        ++out;
      }
    }
    updates.resize(out);
    return;
  }
  ColumnUpdates result;
  std::unordered_map<std::string_view, size_t> at;
  for (auto& u : updates) {
    auto [it, inserted] = at.try_emplace(*u.first, result.size());
    if (inserted) {
      result.push_back(std::move(u));
    } else {
      result[it->second].second = std::move(u.second);
    }
  }
  updates = std::move(result);
}

std::shared_ptr<const UpsertShape> physical_upsert_shape(const std::vector<std::string>& written, ShapeCache& cache) {
  if (cache && cache->written == written) return cache;
  auto shape = std::make_shared<UpsertShape>();
  shape->written = written;
  shape->column_list = "\"_id\",\"_title\",\"_sort_key\",\"_created_at\",\"_updated_at\"";
  size_t n = 5;
  for (const auto& w : written) {
    if (is_builtin_value_column(w)) continue;
    shape->column_list += "," + w;
    ++n;
  }
  for (size_t i = 0; i < written.size(); ++i) {
    if (i) shape->set_list += ",";
    shape->set_list += written[i] + "=excluded." + written[i];
  }
  shape->columns_per_row = n;
  cache = shape;
  return shape;
}

Result<size_t> physical_rows_per_statement(size_t b) {
  if (b < 1 || b > kMaxUpsertBindings) {
    return support::fail(schema_error("physical row UPSERT requires " + std::to_string(b) + " bindings; maximum is " +
                                      std::to_string(kMaxUpsertBindings)));
  }
  return kMaxUpsertBindings / b;
}

Result<void> flush_physical_upsert(Db& db, const std::string& quoted_table, PendingPhysicalUpsert& buffer) {
  auto per = buffer.rows_per_statement();
  if (!per) return support::fail(per.error());
  const size_t cols = buffer.shape->columns_per_row;
  std::string group = "(";
  for (size_t i = 0; i < cols; ++i) group += i ? ",?" : "?";
  group += ")";
  size_t done = 0;
  while (done < buffer.rows.size()) {
    size_t n = std::min(*per, buffer.rows.size() - done);
    std::string sql = "INSERT INTO " + quoted_table + " (" + buffer.shape->column_list + ") VALUES ";
    sql.reserve(sql.size() + n * (group.size() + 1) + buffer.shape->set_list.size() + 40);
    for (size_t r = 0; r < n; ++r) {
      if (r) sql += ",";
      sql += group;
    }
    sql += " ON CONFLICT(\"_id\") DO UPDATE SET " + buffer.shape->set_list;
    auto st = db.prepare(sql);
    if (!st) return support::fail(st.error());
    int p = 1;
    for (size_t r = 0; r < n; ++r) {
      for (const auto& v : buffer.rows[done + r]) RS_TRY(st->bind(p++, v));
    }
    RS_TRY(st->run());
    done += n;
  }
  buffer.rows.clear();
  return {};
}

Result<void> flush_all_physical_upserts(Db& db, const std::string& quoted_table, PendingUpserts& buffers) {
  PendingUpserts all = std::move(buffers);
  buffers.clear();
  for (auto& [key, buffer] : all) RS_TRY(flush_physical_upsert(db, quoted_table, buffer));
  return {};
}

Result<void> flush_row_state(Db& db, const std::string& database_id, const std::string& op_id,
                             std::vector<PendingRowState>& entries) {
  if (entries.empty()) return {};
  std::string sql = "INSERT INTO _morva_row_state(database_id,row_id,versions,deleted_stamp,last_op_id) VALUES ";
  for (size_t i = 0; i < entries.size(); ++i) sql += i ? ",(?,?,?,?,?)" : "(?,?,?,?,?)";
  sql +=
      " ON CONFLICT(database_id,row_id) DO UPDATE SET versions=excluded.versions,"
      "deleted_stamp=excluded.deleted_stamp,last_op_id=excluded.last_op_id";
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  int p = 1;
  for (auto& e : entries) {
    RS_TRY(st->bind_text(p++, database_id));
    RS_TRY(st->bind_text(p++, e.row_id));
    RS_TRY(st->bind(p++, SqlValue(std::move(e.versions))));
    if (e.deleted_stamp) {
      RS_TRY(st->bind(p++, SqlValue(support::Bytes(e.deleted_stamp->begin(), e.deleted_stamp->end()))));
    } else {
      RS_TRY(st->bind(p++, SqlValue(SqlNull{})));
    }
    RS_TRY(st->bind_text(p++, op_id));
  }
  entries.clear();
  RS_TRY(st->run());
  return {};
}

}  // namespace morva::row_store
