#include "morva/row_store/query/saved.h"

#include "morva/row_store/clock.h"
#include "morva/row_store/query/gate.h"
#include "morva/row_store/window.h"
#include "support/utf8.h"
#include "support/uuid.h"

namespace morva::row_store::query {
namespace {

Result<std::string> trimmed_name(std::string_view name) {
  std::string_view t = support::trim_unicode_space(name);
  if (t.empty()) return support::fail(schema_error("saved query name must not be empty"));
  return std::string(t);
}

}  // namespace

Result<SavedSqlQuery> save_query(Db& db, const SavedSqlQueryDraft& draft, const support::Clock& clock,
                                 support::Random& random) {
  if (auto r = validate_select(draft.sql); !r) return support::fail(r.error());
  auto name = trimmed_name(draft.name);
  if (!name) return support::fail(name.error());
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  const std::string id = draft.id ? *draft.id : support::Uuid::v7(clock, random).to_string();
  auto st = db.prepare(
      "INSERT INTO _morva_local_queries (id, database_id, name, sql, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, "
      "?5, ?5) ON CONFLICT(id) DO UPDATE SET database_id=excluded.database_id, name=excluded.name, sql=excluded.sql, "
      "updated_at=excluded.updated_at");
  if (!st) return support::fail(st.error());
  for (auto r : {st->bind_text(1, id), draft.database_id ? st->bind_text(2, *draft.database_id) : st->bind(2, SqlNull{}),
                 st->bind_text(3, *name), st->bind_text(4, draft.sql), st->bind_int(5, *now)}) {
    if (!r) return support::fail(r.error());
  }
  if (auto r = st->run(); !r) return support::fail(r.error());
  return read_saved_query(db, id);
}

Result<std::vector<SavedSqlQuery>> list_saved_queries(Db& db, std::string_view database_id) {
  auto st = db.prepare(
      "SELECT id, database_id, name, sql, created_at, updated_at FROM _morva_local_queries WHERE database_id = ?1 "
      "ORDER BY updated_at DESC, id");
  if (!st) return support::fail(st.error());
  if (auto r = st->bind_text(1, database_id); !r) return support::fail(r.error());
  std::vector<SavedSqlQuery> out;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) return out;
    auto q = saved_query_from_row(*st);
    if (!q) return support::fail(q.error());
    out.push_back(std::move(*q));
  }
}

Result<SavedSqlQuery> rename_query(Db& db, std::string_view id, std::string_view name, const support::Clock& clock) {
  auto trimmed = trimmed_name(name);
  if (!trimmed) return support::fail(trimmed.error());
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  auto st = db.prepare("UPDATE _morva_local_queries SET name=?2, updated_at=?3 WHERE id=?1");
  if (!st) return support::fail(st.error());
  for (auto r : {st->bind_text(1, id), st->bind_text(2, *trimmed), st->bind_int(3, *now)}) {
    if (!r) return support::fail(r.error());
  }
  if (auto r = st->run(); !r) return support::fail(r.error());
  if (db.changes() == 0) return support::fail(schema_error("saved query " + std::string(id) + " does not exist"));
  return read_saved_query(db, id);
}

Result<void> delete_query(Db& db, std::string_view id) {
  auto st = db.prepare("DELETE FROM _morva_local_queries WHERE id=?1");
  if (!st) return support::fail(st.error());
  if (auto r = st->bind_text(1, id); !r) return support::fail(r.error());
  return st->run();
}

}  // namespace morva::row_store::query
