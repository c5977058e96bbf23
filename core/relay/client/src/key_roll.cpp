#include "morva/relay/client/key_roll.h"

#include <algorithm>
#include "support/log.h"

#include "morva/attachments/attachments.h"
#include "morva/crypto/keys.h"
#include "morva/crypto/record.h"
#include "morva/crypto/scopes.h"
#include "morva/crypto/seal.h"
#include "morva/relay/client/endpoint.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/shared_records.h"
#include "support/encoding.h"

namespace morva::relay {

using error::Error;
using error::Result;
using crypto::Key;

namespace {

constexpr std::string_view kPages = crypto::scopes::kPages;
constexpr std::string_view kNotebooks = crypto::scopes::kNotebooks;

// Re-seals one record column of a row: nothing for an empty value.
Result<std::optional<support::Bytes>> reseal(const Key& old_key, const Key& new_key, std::string_view scope,
                                             std::string_view id, const std::optional<support::Bytes>& sealed) {
  if (!sealed || sealed->empty()) return std::optional<support::Bytes>();
  auto plain = crypto::decrypt_record(old_key, scope, id, *sealed);
  if (!plain) return support::fail(std::move(plain.error()));
  auto again = crypto::encrypt_record(new_key, scope, id, *plain);
  support::secure_zero(plain->data(), plain->size());
  if (!again) return support::fail(std::move(again.error()));
  return std::optional<support::Bytes>(std::move(*again));
}

Result<void> reseal_page_row(sqlite::Connection& conn, std::string_view page_id, const Key& old_key,
                             const Key& new_key) {
  auto st = conn.prepare("SELECT meta_enc, doc_enc FROM pages WHERE id = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, page_id);
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  if (!*row) return {};
  auto meta = st->get_optional_blob(0);
  if (!meta) return support::fail(std::move(meta.error()));
  auto doc = st->get_optional_blob(1);
  if (!doc) return support::fail(std::move(doc.error()));
  auto new_meta = reseal(old_key, new_key, kPages, page_id, *meta);
  if (!new_meta) return support::fail(std::move(new_meta.error()));
  auto new_doc = reseal(old_key, new_key, kPages, page_id, *doc);
  if (!new_doc) return support::fail(std::move(new_doc.error()));
  if (!*new_meta && !*new_doc) return {};
  auto up = conn.prepare(
      "UPDATE pages SET meta_enc = COALESCE(?2, meta_enc), doc_enc = COALESCE(?3, doc_enc) WHERE id = ?1");
  if (!up) return support::fail(std::move(up.error()));
  up->bind(1, page_id);
  if (*new_meta) up->bind_blob(2, **new_meta); else up->bind_null(2);
  if (*new_doc) up->bind_blob(3, **new_doc); else up->bind_null(3);
  if (auto r = up->run(); !r) return r;
  if (conn.changes() != 1) return support::fail(Error::crypto("page re-encryption changed no row"));
  return {};
}

Result<void> reseal_page_attachments(sqlite::Connection& conn, std::string_view page_id, const Key& old_key,
                                     const Key& new_key) {
  struct Row {
    std::string id;
    support::Bytes meta;
    support::Bytes data;
  };
  std::vector<Row> rows;
  {
    auto st = conn.prepare(
        "SELECT id, meta_enc, data_enc FROM attachments WHERE page_id = ?1 AND key_scope = 'page' ORDER BY id");
    if (!st) return support::fail(std::move(st.error()));
    st->bind(1, page_id);
    for (;;) {
      auto row = st->step();
      if (!row) return support::fail(std::move(row.error()));
      if (!*row) break;
      auto id = st->get_text(0);
      if (!id) return support::fail(std::move(id.error()));
      auto meta = st->get_blob(1);
      if (!meta) return support::fail(std::move(meta.error()));
      auto data = st->get_blob(2);
      if (!data) return support::fail(std::move(data.error()));
      rows.push_back(Row{std::move(*id), std::move(*meta), std::move(*data)});
    }
  }
  const std::string data_scope = attachments::legacy_data_aad(page_id);
  const std::string meta_scope = attachments::legacy_meta_aad(page_id);
  for (auto& r : rows) {
    auto stored = crypto::decrypt_stored_meta(old_key, meta_scope, r.id, r.meta);
    if (!stored) return support::fail(std::move(stored.error()));
    auto meta = crypto::encrypt_stored_meta(new_key, meta_scope, r.id, *stored);
    if (!meta) return support::fail(std::move(meta.error()));
    auto data = reseal(old_key, new_key, data_scope, r.id, r.data);
    if (!data) return support::fail(std::move(data.error()));
    auto up = conn.prepare(
        "UPDATE attachments SET meta_enc = ?2, data_enc = COALESCE(?3, data_enc), remote_state = "
        "CASE WHEN ?3 IS NULL THEN remote_state ELSE 'local' END WHERE id = ?1");
    if (!up) return support::fail(std::move(up.error()));
    up->bind(1, r.id).bind_blob(2, *meta);
    if (*data) up->bind_blob(3, **data); else up->bind_null(3);
    if (auto done = up->run(); !done) return done;
    if (conn.changes() != 1) return support::fail(Error::crypto("attachment re-encryption changed no row"));
  }
  return {};
}

Result<void> replace_wrapped_key(sqlite::Connection& conn, const Key& dek, std::string_view type,
                                 std::string_view id, const Key& key) {
  auto wrapped = crypto::wrap_content_key(dek, type, id, key);
  if (!wrapped) return support::fail(std::move(wrapped.error()));
  auto st = conn.prepare("UPDATE resource_keys SET wrapped_key = ?1 WHERE resource_type = ?2 AND resource_id = ?3");
  if (!st) return support::fail(std::move(st.error()));
  st->bind_blob(1, *wrapped).bind(2, type).bind(3, id);
  if (auto r = st->run(); !r) return r;
  if (conn.changes() != 1) return support::fail(Error::crypto("key row update changed no row"));
  return {};
}

}  // namespace

Result<void> reencrypt_page_content(sqlite::Connection& conn, std::string_view page_id, const Key& old_key,
                                    const Key& new_key, bool with_attachments) {
  if (auto r = reseal_page_row(conn, page_id, old_key, new_key); !r) return r;
  if (!with_attachments) return {};
  return reseal_page_attachments(conn, page_id, old_key, new_key);
}

namespace {

// Page-keyed attachments follow the page's own key row (attachments never
// resolve a notebook scope), so they are re-sealed exactly when that row
// changes.
Result<void> move_page_to_key(sqlite::Connection& conn, const Key& dek, std::string_view page_id,
                              const Key& old_key, const Key& new_key, bool own_row) {
  if (old_key != new_key) {
    if (auto r = reencrypt_page_content(conn, page_id, old_key, new_key, own_row); !r) return r;
  }
  if (!own_row) return {};
  return replace_wrapped_key(conn, dek, kPages, page_id, new_key);
}

}  // namespace

Result<void> rescope_page_key(sqlite::Connection& conn, const Key& dek, std::string_view page_id,
                              std::optional<std::string_view> source, std::optional<std::string_view> target,
                              const support::Clock& clock) {
  auto own = storage::stored_page_key(conn, dek, page_id);
  if (!own) return support::fail(std::move(own.error()));
  Key old_key;
  if (*own) {
    old_key = **own;
  } else {
    auto derived = storage::derived_page_key(conn, dek, page_id, source, clock);
    if (!derived) return support::fail(std::move(derived.error()));
    old_key = *derived;
  }
  auto new_key = storage::derived_page_key(conn, dek, page_id, target, clock);
  if (!new_key) return support::fail(std::move(new_key.error()));
  return move_page_to_key(conn, dek, page_id, old_key, *new_key, own->has_value());
}

Result<void> rekey_page_to_notebook_key(sqlite::Connection& conn, const Key& dek, std::string_view page_id,
                                        std::string_view notebook_id, const Key& new_notebook_key,
                                        const support::Clock& clock) {
  Key new_key = crypto::derive_notebook_page_ck(new_notebook_key, page_id);
  auto own = storage::stored_page_key(conn, dek, page_id);
  if (!own) return support::fail(std::move(own.error()));
  auto current = storage::page_key_in_scope(conn, dek, page_id, notebook_id, clock);
  if (!current) return support::fail(std::move(current.error()));
  if (*current == new_key) return {};
  return move_page_to_key(conn, dek, page_id, *current, new_key, own->has_value());
}

Result<std::vector<std::string>> notebook_page_ids(sqlite::Connection& conn, std::string_view notebook_id) {
  auto st = conn.prepare("SELECT id FROM pages WHERE notebook_id = ?1 AND deleted_at IS NULL ORDER BY id");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, notebook_id);
  std::vector<std::string> out;
  for (;;) {
    auto row = st->step();
    if (!row) return support::fail(std::move(row.error()));
    if (!*row) break;
    auto id = st->get_text(0);
    if (!id) return support::fail(std::move(id.error()));
    out.push_back(std::move(*id));
  }
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace {

// Re-keys every page, replaces the notebook key row and stores the epoch,
// all in one transaction.
Result<void> adopt_notebook_key(sqlite::Connection& conn, const Key& dek, const std::string& notebook_id,
                                const Key& key, int64_t epoch, const support::Clock& clock) {
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return support::fail(std::move(tx.error()));
  auto pages = notebook_page_ids(conn, notebook_id);
  if (!pages) return support::fail(std::move(pages.error()));
  for (const auto& page : *pages) {
    if (auto r = rekey_page_to_notebook_key(conn, dek, page, notebook_id, key, clock); !r) return r;
  }
  if (auto r = replace_wrapped_key(conn, dek, kNotebooks, notebook_id, key); !r) return r;
  if (auto r = storage::set_shared_notebook_epoch(conn, notebook_id, epoch); !r) return r;
  return tx->commit();
}

// The stored notebook key; `Relay` "notebook has no key locally" without one.
Result<Key> local_notebook_key(sqlite::Connection& conn, const Key& dek, std::string_view notebook_id) {
  auto stored = storage::get_resource_key(conn, kNotebooks, notebook_id);
  if (!stored) return support::fail(std::move(stored.error()));
  if (!*stored) return support::fail(Error::relay("notebook has no key locally"));
  return crypto::unwrap_content_key(dek, kNotebooks, notebook_id, **stored);
}

struct XKeys {
  Key secret;
  std::string pub_hex;
};

Result<XKeys> require_exchange_keys(const storage::AppState& state) {
  return state.with_identity([](const crypto::Identity& id) {
    return XKeys{id.x_secret, crypto::to_hex(id.x_public)};
  });
}

}  // namespace

Task<void> register_own_xpub(storage::AppState& state, const HttpClient& client, std::string_view base,
                             std::string room_id) {
  auto id = require_identity(state);
  if (!id) co_return support::fail(std::move(id.error()));
  auto x = require_exchange_keys(state);
  if (!x) co_return support::fail(std::move(x.error()));
  co_return co_await register_xpub(client, base, std::move(room_id), *id, x->pub_hex);
}

namespace {

// The local half of a roll: the new key and epoch stored; the new epoch.
Task<int64_t> roll_locally(storage::AppState& state, const Key& dek, const std::string& notebook_id,
                           const Key& key) {
  auto store = co_await state.lock_store();
  auto held = local_notebook_key(store.conn(), dek, notebook_id);
  if (!held) co_return support::fail(std::move(held.error()));
  auto current = storage::shared_notebook_epoch(store.conn(), notebook_id);
  if (!current) co_return support::fail(std::move(current.error()));
  int64_t epoch = current->value_or(0) + 1;
  auto adopted = adopt_notebook_key(store.conn(), dek, notebook_id, key, epoch, state.clock());
  if (!adopted) co_return support::fail(std::move(adopted.error()));
  co_return epoch;
}

struct Entries {
  std::vector<KeyRollEntry> sealed;
  std::vector<std::string> unreadable;  // members whose exchange key does not decode
};

Result<Entries> seal_for_members(const codecs::ListMembersResp& members, const Key& key) {
  Entries out;
  for (const auto& m : members.members) {
    if (!m.xPub) continue;
    auto x_pub = hex_to_bytes32(*m.xPub);
    if (!x_pub) {
      out.unreadable.push_back(m.pub);
      continue;
    }
    auto sealed = crypto::seal_key_to_pub(*x_pub, key);
    if (!sealed) return support::fail(std::move(sealed.error()));
    out.sealed.push_back(KeyRollEntry{support::base64_encode(*sealed), m.pub});
  }
  return out;
}

// The local epoch of a shared notebook whose key is held; nothing when the
// notebook is not shared.
Task<std::optional<int64_t>> shared_epoch(storage::AppState& state, const Key& dek, const std::string& notebook_id) {
  auto store = co_await state.lock_store();
  auto shared = storage::is_shared_notebook(store.conn(), notebook_id);
  if (!shared) co_return support::fail(std::move(shared.error()));
  if (!*shared) co_return std::optional<int64_t>();
  auto epoch = storage::shared_notebook_epoch(store.conn(), notebook_id);
  if (!epoch) co_return support::fail(std::move(epoch.error()));
  auto held = local_notebook_key(store.conn(), dek, notebook_id);
  if (!held) co_return support::fail(std::move(held.error()));
  co_return std::optional<int64_t>(epoch->value_or(0));
}

// Opens the sealed key of a newer roll and adopts it.
Task<void> adopt_roll(storage::AppState& state, const Key& dek, const std::string& notebook_id,
                      const KeyRollReply& roll) {
  auto x = require_exchange_keys(state);
  if (!x) co_return support::fail(std::move(x.error()));
  auto sealed = support::base64_decode(*roll.sealed);
  if (!sealed) co_return support::fail(Error::base64("sealed notebook key is not valid Base64"));
  auto key = crypto::open_sealed_key(x->secret, *sealed);
  if (!key) co_return support::fail(std::move(key.error()));
  auto store = co_await state.lock_store();
  co_return adopt_notebook_key(store.conn(), dek, notebook_id, *key, roll.epoch, state.clock());
}

// What every notebook key call needs before it starts.
struct NotebookCall {
  SigningIdentity id;
  Key dek;
  std::string room;
};

Result<NotebookCall> notebook_call(const storage::AppState& state, std::string_view notebook_id) {
  auto id = require_identity(state);
  if (!id) return support::fail(std::move(id.error()));
  auto dek = state.require_vault_key();
  if (!dek) return support::fail(std::move(dek.error()));
  return NotebookCall{std::move(*id), *dek, nb_room(notebook_id)};
}

}  // namespace

Task<void> rotate_notebook_key(storage::AppState& state, RelayTarget target, std::string notebook_id) {
  auto call = notebook_call(state, notebook_id);
  if (!call) co_return support::fail(std::move(call.error()));
  const auto& [id, dek, room] = *call;
  // Two rolls of one notebook would read the same epoch and publish two
  // keys under it; the notebook's room id names its own lock.
  storage::PageBodyGuard serial = co_await state.lock_page_body(room);
  const Key key = crypto::random_key();
  auto epoch = co_await roll_locally(state, dek, notebook_id, key);
  if (!epoch) co_return support::fail(std::move(epoch.error()));
  HttpClient client = target.client();
  auto members = co_await fetch_room_members(client, target.base, room, id);
  if (!members) co_return support::fail(std::move(members.error()));
  auto entries = seal_for_members(*members, key);
  if (!entries) co_return support::fail(std::move(entries.error()));
  if (!entries->sealed.empty()) {
    auto published = co_await publish_key_roll(client, target.base, room, id, *epoch, entries->sealed);
    if (!published) co_return support::fail(std::move(published.error()));
  }
  if (!entries->unreadable.empty()) {
    std::string who;
    for (const auto& pub : entries->unreadable) who += (who.empty() ? "" : ", ") + capped_body(pub);
    co_return support::fail(Error::relay("key roll left out members whose exchange key is unreadable: " + who));
  }
  co_return Result<void>();
}

Task<void> sync_notebook_key(storage::AppState& state, RelayTarget target, std::string notebook_id) {
  auto call = notebook_call(state, notebook_id);
  if (!call) co_return support::fail(std::move(call.error()));
  const auto& [id, dek, room] = *call;
  storage::PageBodyGuard serial = co_await state.lock_page_body(room);
  auto local_epoch = co_await shared_epoch(state, dek, notebook_id);
  if (!local_epoch) co_return support::fail(std::move(local_epoch.error()));
  if (!*local_epoch) co_return Result<void>();
  HttpClient client = target.client();
  auto roll = co_await fetch_key_roll(client, target.base, room, id);
  if (!roll) co_return support::fail(std::move(roll.error()));
  if (roll->sealed && roll->epoch > **local_epoch) {
    auto adopted = co_await adopt_roll(state, dek, notebook_id, *roll);
    if (!adopted) co_return adopted;
  }
  auto registered = co_await register_own_xpub(state, client, target.base, room);
  if (!registered) {
    support::log::line("morva: ", "xpub register during sync failed: " + registered.error().text());
  }
  co_return Result<void>();
}

}  // namespace morva::relay
