#include "morva/storage/page_scope_rekey.h"

#include "morva/storage/json_record.h"
#include "morva/storage/settings.h"

namespace morva::storage {

namespace json = support::json;

// The journal's stored form: pageId required, from and to absent or null
// for the vault scope; written in this order with nulls spelled out.
const json::Record<PendingPageScopeRekey>& json_descriptor(
    std::type_identity<PendingPageScopeRekey>) {
  static const json::Record<PendingPageScopeRekey> d(
      json::struct_name("PendingPageScopeRekey"), json::kLenient,
      {json::required<&PendingPageScopeRekey::page_id>("pageId"),
       json::optional<&PendingPageScopeRekey::from>("from"),
       json::optional<&PendingPageScopeRekey::to>("to")});
  return d;
}

namespace {

std::string journal_key(std::string_view page_id) {
  return std::string(keys::kPageScopeRekeyPrefix) + std::string(page_id);
}

}  // namespace

std::string pending_rekey_json(const PendingPageScopeRekey& r) { return json::write_text(r); }

Result<PendingPageScopeRekey> parse_pending_rekey(std::string_view text) {
  return json_record::read<PendingPageScopeRekey>(text);
}

Result<std::optional<PendingPageScopeRekey>> read_pending_page_scope_rekey(
    sqlite::Connection& conn, std::string_view page_id) {
  auto st = conn.prepare("SELECT value FROM settings WHERE key=?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, journal_key(page_id));
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  if (!*row) return std::optional<PendingPageScopeRekey>();
  auto text = st->get_text(0);
  if (!text) return support::fail(std::move(text.error()));
  auto r = parse_pending_rekey(*text);
  if (!r) return support::fail(std::move(r.error()));
  return std::optional<PendingPageScopeRekey>(std::move(*r));
}

Result<void> write_pending_page_scope_rekey(sqlite::Connection& conn,
                                            const PendingPageScopeRekey& record) {
  auto text = json_record::write_record(record);
  if (!text) return support::fail(std::move(text.error()));
  return set_setting(conn, journal_key(record.page_id), *text);
}

Result<void> clear_pending_page_scope_rekey(sqlite::Connection& conn, std::string_view page_id) {
  auto st = conn.prepare("DELETE FROM settings WHERE key=?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, journal_key(page_id));
  return st->run();
}

Result<std::vector<PendingPageScopeRekey>> list_pending_page_scope_rekeys(
    sqlite::Connection& conn) {
  auto st = conn.prepare("SELECT value FROM settings WHERE key LIKE ?1 ORDER BY key");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, std::string(keys::kPageScopeRekeyPrefix) + "%");
  return st->collect<PendingPageScopeRekey>(
      [](const sqlite::Statement& row) -> Result<PendingPageScopeRekey> {
        SUPPORT_TRY_ASSIGN(const std::string text, row.get_text(0));
        return parse_pending_rekey(text);
      });
}

}  // namespace morva::storage
