#include "morva/storage/page_scope_rekey.h"

#include "morva/storage/json_record.h"
#include "morva/storage/settings.h"

namespace morva::storage {

using error::Error;
using Json = nlohmann::json;

namespace {

std::string journal_key(std::string_view page_id) {
  return std::string(keys::kPageScopeRekeyPrefix) + std::string(page_id);
}


Result<std::optional<std::string>> array_member(const Json& arr, size_t i) {
  const Json& v = arr[i];
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) {
    return support::fail(Error::serialization("invalid type: expected a string or null"));
  }
  return std::optional<std::string>(v.get<std::string>());
}

}  // namespace

std::string pending_rekey_json(const PendingPageScopeRekey& r) {
  nlohmann::ordered_json j;
  j["pageId"] = r.page_id;
  j["from"] = r.from ? nlohmann::ordered_json(*r.from) : nlohmann::ordered_json(nullptr);
  j["to"] = r.to ? nlohmann::ordered_json(*r.to) : nlohmann::ordered_json(nullptr);
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

Result<PendingPageScopeRekey> parse_pending_rekey(std::string_view text) {
  auto parsed = json_record::parse_record(text);
  if (!parsed) return support::fail(std::move(parsed.error()));
  const Json& j = *parsed;
  PendingPageScopeRekey r;
  if (j.is_array()) {
    if (j.size() != 3) {
      return support::fail(Error::serialization(
          "invalid length " + std::to_string(j.size()) +
          ", expected struct PendingPageScopeRekey with 3 elements"));
    }
    if (!j[0].is_string()) {
      return support::fail(Error::serialization("invalid type: expected a string for `pageId`"));
    }
    r.page_id = j[0].get<std::string>();
    auto from = array_member(j, 1);
    if (!from) return support::fail(std::move(from.error()));
    auto to = array_member(j, 2);
    if (!to) return support::fail(std::move(to.error()));
    r.from = std::move(*from);
    r.to = std::move(*to);
    return r;
  }
  if (!j.is_object()) {
    return support::fail(Error::serialization("invalid type: expected struct PendingPageScopeRekey"));
  }
  auto page = json_record::required_string(j, "pageId");
  if (!page) return support::fail(std::move(page.error()));
  auto from = json_record::optional_string(j, "from");
  if (!from) return support::fail(std::move(from.error()));
  auto to = json_record::optional_string(j, "to");
  if (!to) return support::fail(std::move(to.error()));
  r.page_id = std::move(*page);
  r.from = std::move(*from);
  r.to = std::move(*to);
  return r;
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
  std::string json;
  try {
    json = pending_rekey_json(record);
  } catch (const Json::exception& e) {
    return support::fail(Error::serialization(e.what()));
  }
  return set_setting(conn, journal_key(record.page_id), json);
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
  std::vector<PendingPageScopeRekey> out;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(std::move(row.error()));
    if (!*row) return out;
    auto text = st->get_text(0);
    if (!text) return support::fail(std::move(text.error()));
    auto r = parse_pending_rekey(*text);
    if (!r) return support::fail(std::move(r.error()));
    out.push_back(std::move(*r));
  }
}

}  // namespace morva::storage
