#include "morva/storage/shared_records.h"

#include "morva/storage/store_time.h"

namespace morva::storage {

namespace {

// First column of the first row read by `get`; nothing without a row or
// for NULL.
template <class T, class Get>
Result<std::optional<T>> optional_value(sqlite::Connection& conn, const char* sql,
                                        std::string_view id, Get get) {
  auto st = conn.prepare(sql);
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, id);
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  if (!*row || st->is_null(0)) return std::optional<T>();
  auto v = get(*st);
  if (!v) return support::fail(std::move(v.error()));
  return std::optional<T>(std::move(*v));
}

Result<void> run_upsert(sqlite::Connection& conn, const char* sql, std::string_view id,
                        std::string_view role, const support::Clock& clock) {
  auto st = conn.prepare(sql);
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, id).bind(2, role).bind(3, now_ms(clock));
  return st->run();
}

}  // namespace

Result<void> upsert_shared_notebook(sqlite::Connection& conn, std::string_view notebook_id,
                                    std::string_view role, const support::Clock& clock) {
  return run_upsert(conn,
                    "INSERT INTO shared_notebooks (notebook_id, role, joined_at, epoch) VALUES "
                    "(?1, ?2, ?3, 0)\n"
                    "         ON CONFLICT(notebook_id) DO UPDATE SET role = excluded.role",
                    notebook_id, role, clock);
}

Result<void> upsert_shared_note(sqlite::Connection& conn, std::string_view page_id,
                                std::string_view role, const support::Clock& clock) {
  return run_upsert(conn,
                    "INSERT INTO shared_notes (page_id, role, joined_at) VALUES (?1, ?2, ?3)\n"
                    "         ON CONFLICT(page_id) DO UPDATE SET role = excluded.role",
                    page_id, role, clock);
}

Result<bool> is_shared_notebook(sqlite::Connection& conn, std::string_view notebook_id) {
  auto st = conn.prepare("SELECT 1 FROM shared_notebooks WHERE notebook_id = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, notebook_id);
  return st->step();
}

Result<std::optional<std::string>> shared_notebook_role(sqlite::Connection& conn,
                                                        std::string_view notebook_id) {
  return optional_value<std::string>(conn, "SELECT role FROM shared_notebooks WHERE notebook_id = ?1",
                                     notebook_id, [](auto& st) { return st.get_text(0); });
}

Result<std::optional<std::string>> shared_note_role(sqlite::Connection& conn, std::string_view page_id) {
  return optional_value<std::string>(conn, "SELECT role FROM shared_notes WHERE page_id = ?1", page_id,
                                     [](auto& st) { return st.get_text(0); });
}

Result<std::optional<int64_t>> shared_notebook_epoch(sqlite::Connection& conn,
                                                     std::string_view notebook_id) {
  return optional_value<int64_t>(conn, "SELECT epoch FROM shared_notebooks WHERE notebook_id = ?1",
                                 notebook_id, [](auto& st) { return st.get_int64(0); });
}

Result<void> set_shared_notebook_epoch(sqlite::Connection& conn, std::string_view notebook_id,
                                       int64_t epoch) {
  auto st = conn.prepare("UPDATE shared_notebooks SET epoch = ?2 WHERE notebook_id = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, notebook_id).bind(2, epoch);
  return st->run();
}

}  // namespace morva::storage
