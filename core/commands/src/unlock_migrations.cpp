#include "morva/commands/unlock_migrations.h"

#include <string>
#include <vector>

#include "morva/crypto/identity.h"
#include "morva/crypto/keys.h"
#include "morva/crypto/record.h"
#include "morva/crypto/scopes.h"
#include "morva/storage/main_store.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/rows_to_pages.h"
#include "morva/storage/settings.h"
#include "morva/storage/store_time.h"
#include "support/encoding.h"
#include "support/log.h"

namespace morva::commands {

using crypto::Key;
using error::Error;
using sqlite::Connection;
using support::Bytes;
namespace keys = storage::keys;

namespace {

struct WipedBytes {
  Bytes b;
  ~WipedBytes() { support::secure_zero(b); }
};

// Decrypts a record under one key and seals the plaintext under another
// with the same associated data.
Result<Bytes> reseal(const Key& from, const Key& to, std::string_view scope, std::string_view id,
                     support::ByteView blob) {
  auto plain = crypto::decrypt_record(from, scope, id, blob);
  if (!plain) return support::fail(std::move(plain.error()));
  WipedBytes wiped{std::move(*plain)};
  return crypto::encrypt_record(to, scope, id, wiped.b);
}

Result<std::vector<std::string>> read_ids(Connection& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  if (!st) return support::fail(std::move(st.error()));
  return st->collect_text(0);
}

// The notebook a page row names; nothing for a page without one or without a row.
Result<std::optional<std::string>> page_notebook(Connection& conn, std::string_view page_id) {
  auto st = conn.prepare("SELECT notebook_id FROM pages WHERE id = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, page_id);
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  std::optional<std::string> notebook;
  if (*row) {
    SUPPORT_TRY_ASSIGN(notebook, st->get_optional_text(0));
  }
  return notebook;
}

// The key the body read path derives for a page once its own key is gone:
// from the key of the notebook its row names, else from the vault content key.
Result<Key> body_target_key(Connection& conn, const Key& vault_key, std::string_view page_id,
                            const support::Clock& clock) {
  auto notebook = page_notebook(conn, page_id);
  if (!notebook) return support::fail(std::move(notebook.error()));
  std::optional<std::string_view> scope;
  if (*notebook) scope = **notebook;
  return storage::derived_page_key(conn, vault_key, page_id, scope, clock);
}

// --- device identity ---------------------------------------------------

Result<void> store_new_identity(Connection& conn, const Key& vault_key,
                                const crypto::Identity& identity) {
  auto wrapped = crypto::wrap_identity(vault_key, identity);
  if (!wrapped) return support::fail(std::move(wrapped.error()));
  if (auto r = storage::set_setting(conn, keys::kIdentityXPub,
                                    support::base64_encode(identity.x_public));
      !r) {
    return r;
  }
  if (auto r = storage::set_setting(conn, keys::kIdentityEdPub,
                                    support::base64_encode(identity.ed_public));
      !r) {
    return r;
  }
  return storage::set_setting(conn, keys::kIdentityPrivWrapped, *wrapped);
}

// --- keyhierarchy_v1 ---------------------------------------------------

struct LegacyColumn {
  std::string_view table;
  std::string_view column;
  std::string_view scope;
  bool nullable;
};

// In migration order; a table's columns are consecutive.
constexpr LegacyColumn kLegacyColumns[] = {
    {"pages", "meta_enc", "pages", false},         {"pages", "doc_enc", "pages", true},
    {"notebooks", "def_enc", "notebooks", false},  {"databases", "def_enc", "databases", false},
    {"db_rows", "data_enc", "db_rows", false},     {"db_rows", "doc_enc", "db_rows_doc", true},
    {"db_views", "def_enc", "db_views", false},
};

Result<void> give_record_its_key(Connection& conn, const Key& vault_key, std::string_view table,
                                 std::string_view id, const support::Clock& clock) {
  auto has = conn.prepare("SELECT 1 FROM resource_keys WHERE resource_type = ?1 AND resource_id = ?2");
  if (!has) return support::fail(std::move(has.error()));
  has->bind(1, table).bind(2, id);
  auto row = has->step();
  if (!row) return support::fail(std::move(row.error()));
  if (*row) return error::ok();

  const Key record_key = crypto::random_key();
  for (const auto& col : kLegacyColumns) {
    if (col.table != table) continue;
    auto blob = storage::read_blob_column(conn, table, col.column, id);
    if (!blob) return support::fail(std::move(blob.error()));
    if (!*blob) {
      if (col.nullable) continue;
      return support::fail(Error::crypto("migration: " + std::string(table) + "." +
                                         std::string(col.column) + " unexpectedly NULL for id " +
                                         std::string(id)));
    }
    auto sealed = reseal(vault_key, record_key, col.scope, id, **blob);
    if (!sealed) return support::fail(std::move(sealed.error()));
    if (auto w = storage::write_blob_column(conn, table, col.column, id, *sealed); !w) return w;
  }
  auto wrapped = crypto::encrypt_record(vault_key, table, id, record_key.view());
  if (!wrapped) return support::fail(std::move(wrapped.error()));
  auto insert = conn.prepare(
      "INSERT INTO resource_keys (resource_type, resource_id, wrapped_key, created_at)\n"
      "VALUES (?1, ?2, ?3, ?4)");
  if (!insert) return support::fail(std::move(insert.error()));
  insert->bind(1, table).bind(2, id).bind_blob(3, *wrapped).bind(4, storage::now_ms(clock));
  return insert->run();
}

// Every record moves inside a savepoint of its own: a record that cannot be
// moved (a column that does not decrypt under the vault key, a NULL where a
// value belongs) is rolled back alone, reported and left for the next
// unlock, so one damaged record never keeps the vault from unlocking.
Result<bool> key_hierarchy_steps(Connection& conn, const Key& vault_key,
                                 const support::Clock& clock) {
  bool all_moved = true;
  std::string_view previous;
  for (const auto& col : kLegacyColumns) {
    if (col.table == previous) continue;
    previous = col.table;
    auto ids = read_ids(conn, "SELECT id FROM " + std::string(col.table));
    if (!ids) return support::fail(std::move(ids.error()));
    for (const auto& id : *ids) {
      if (auto r = conn.exec("SAVEPOINT keyhierarchy_record"); !r) return support::fail(std::move(r.error()));
      auto moved = give_record_its_key(conn, vault_key, col.table, id, clock);
      if (!moved) {
        if (auto r = conn.exec("ROLLBACK TO keyhierarchy_record"); !r) return support::fail(std::move(r.error()));
        support::log::line("morva: ", "keyhierarchy_v1 skipped " + std::string(col.table) + " " + id + ": " +
                         moved.error().text());
        all_moved = false;
      }
      if (auto r = conn.exec("RELEASE keyhierarchy_record"); !r) return support::fail(std::move(r.error()));
    }
  }
  if (!all_moved) return false;
  if (auto r = storage::set_setting(conn, keys::kKeyHierarchyMigrated, "1"); !r) {
    return support::fail(std::move(r.error()));
  }
  return true;
}

// --- pages_to_vault_ck_v1 ----------------------------------------------

constexpr std::string_view kPageCandidates =
    "SELECT p.id FROM pages p\n"
    "JOIN resource_keys rk\n"
    "ON rk.resource_type = 'pages' AND rk.resource_id = p.id\n"
    "WHERE NOT EXISTS (SELECT 1 FROM shared_notes sn WHERE sn.page_id = p.id)\n"
    "AND (p.notebook_id IS NULL OR NOT EXISTS (\n"
    "SELECT 1 FROM shared_notebooks snb WHERE snb.notebook_id = p.notebook_id))";

struct AttachmentRow {
  std::string id;
  std::string page_id;
  Bytes meta_enc;
  Bytes data_enc;
};

Result<std::vector<AttachmentRow>> read_attachments(Connection& conn, std::string_view sql,
                                                    std::optional<std::string_view> page_id) {
  auto st = conn.prepare(sql);
  if (!st) return support::fail(std::move(st.error()));
  if (page_id) st->bind(1, *page_id);
  return st->collect<AttachmentRow>([&](sqlite::Statement& row) -> Result<AttachmentRow> {
    AttachmentRow a;
    int col = 0;
    SUPPORT_TRY_ASSIGN(a.id, row.get_text(col++));
    if (page_id) {
      a.page_id = std::string(*page_id);
    } else {
      SUPPORT_TRY_ASSIGN(a.page_id, row.get_text(col++));
    }
    SUPPORT_TRY_ASSIGN(a.meta_enc, row.get_blob(col++));
    SUPPORT_TRY_ASSIGN(a.data_enc, row.get_blob(col++));
    return a;
  });
}

Result<void> move_page(Connection& conn, const Key& vault_key, std::string_view page_id,
                       const support::Clock& clock) {
  auto wrapped = storage::get_resource_key(conn, crypto::scopes::kPages, page_id);
  if (!wrapped) return support::fail(std::move(wrapped.error()));
  if (!*wrapped) return error::ok();
  auto old_key = crypto::unwrap_content_key(vault_key, crypto::scopes::kPages, page_id, **wrapped);
  if (!old_key) return support::fail(std::move(old_key.error()));
  // The body goes to the key the body read path resolves in the page's
  // notebook scope; page-scoped attachments are read without a notebook
  // scope, so they go to the vault-derived page key. For a page without a
  // notebook the two are the same key.
  auto new_key = body_target_key(conn, vault_key, page_id, clock);
  if (!new_key) return support::fail(std::move(new_key.error()));
  auto attachment_key = storage::derived_page_key(conn, vault_key, page_id, std::nullopt, clock);
  if (!attachment_key) return support::fail(std::move(attachment_key.error()));

  for (std::string_view column : {std::string_view("meta_enc"), std::string_view("doc_enc")}) {
    auto blob = storage::read_blob_column(conn, "pages", column, page_id);
    if (!blob) return support::fail(std::move(blob.error()));
    if (!*blob) {
      if (column == "doc_enc") continue;
      return support::fail(Error::crypto("pages_to_vault_ck: pages." + std::string(column) +
                                         " unexpectedly NULL for " + std::string(page_id)));
    }
    auto sealed = reseal(*old_key, *new_key, "pages", page_id, **blob);
    if (!sealed) return support::fail(std::move(sealed.error()));
    if (auto w = storage::write_blob_column(conn, "pages", column, page_id, *sealed); !w) return w;
  }

  auto attachments = read_attachments(
      conn, "SELECT id, meta_enc, data_enc FROM attachments WHERE page_id = ?1 AND key_scope = 'page'",
      page_id);
  if (!attachments) return support::fail(std::move(attachments.error()));
  const std::string meta_scope = crypto::scopes::attachment_meta_of_page(page_id);
  const std::string data_scope = crypto::scopes::attachment_of_page(page_id);
  for (const auto& a : *attachments) {
    auto meta = reseal(*old_key, *attachment_key, meta_scope, a.id, a.meta_enc);
    if (!meta) return support::fail(std::move(meta.error()));
    Bytes data;  // an empty blob stays empty: the data is not on this device
    if (!a.data_enc.empty()) {
      auto sealed = reseal(*old_key, *attachment_key, data_scope, a.id, a.data_enc);
      if (!sealed) return support::fail(std::move(sealed.error()));
      data = std::move(*sealed);
    }
    auto st = conn.prepare(
        "UPDATE attachments SET meta_enc = ?3, data_enc = ?4 WHERE page_id = ?1 AND id = ?2");
    if (!st) return support::fail(std::move(st.error()));
    st->bind(1, page_id).bind(2, a.id).bind_blob(3, *meta).bind_blob(4, data);
    if (auto r = st->run(); !r) return r;
  }

  auto del = conn.prepare("DELETE FROM resource_keys WHERE resource_type = 'pages' AND resource_id = ?1");
  if (!del) return support::fail(std::move(del.error()));
  del->bind(1, page_id);
  return del->run();
}

Result<void> move_attachment(Connection& conn, const Key& vault_key, const Key& vault_ck,
                             const AttachmentRow& a, const support::Clock& clock) {
  // The page's own key while it has one, else its vault-derived key: the
  // key page-scoped attachments are read with.
  auto page_key = storage::page_key(conn, vault_key, a.page_id, clock);
  if (!page_key) return support::fail(std::move(page_key.error()));
  const Key new_key = crypto::derive_vault_attachment_ck(vault_ck, a.id);
  auto meta = crypto::decrypt_record(*page_key, crypto::scopes::attachment_meta_of_page(a.page_id), a.id, a.meta_enc);
  if (!meta) return support::fail(std::move(meta.error()));
  WipedBytes meta_plain{std::move(*meta)};
  auto data = crypto::decrypt_record(*page_key, crypto::scopes::attachment_of_page(a.page_id), a.id, a.data_enc);
  if (!data) return support::fail(std::move(data.error()));
  WipedBytes data_plain{std::move(*data)};
  auto meta_enc = crypto::encrypt_record(new_key, crypto::scopes::kAttachmentMetaVault, a.id, meta_plain.b);
  if (!meta_enc) return support::fail(std::move(meta_enc.error()));
  auto data_enc = crypto::encrypt_record(new_key, crypto::scopes::kAttachmentVault, a.id, data_plain.b);
  if (!data_enc) return support::fail(std::move(data_enc.error()));
  auto st = conn.prepare(
      "UPDATE attachments SET meta_enc = ?2, data_enc = ?3, key_scope = 'vault', remote_state = "
      "'local' WHERE id = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, a.id).bind_blob(2, *meta_enc).bind_blob(3, *data_enc);
  return st->run();
}

// A fault of the stored record itself (it does not decrypt, is missing a
// value or does not parse), as opposed to a failing statement.
bool is_record_fault(const Error& e) {
  return e.kind() == Error::Kind::Crypto || e.kind() == Error::Kind::Serialization;
}

// Runs one item in a transaction of its own. A failure inside the item is
// rolled back and reported; only BEGIN and COMMIT failures end the run.
template <class Fn>
Result<bool> one_item(Connection& conn, std::string_view what, std::string_view id, Fn&& fn) {
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return support::fail(std::move(tx.error()));
  if (auto r = fn(); !r) {
    // The transaction's destructor rolls back, ignoring a failing ROLLBACK.
    { auto rollback = std::move(*tx); }
    support::log::line("morva: ", std::string(what) + " " + std::string(id) + ": " + r.error().text());
    return false;
  }
  if (auto c = tx->commit(); !c) return support::fail(std::move(c.error()));
  return true;
}

}  // namespace

Result<void> load_device_identity(storage::AppState& state, Connection& conn, const Key& vault_key,
                                  const std::optional<Key>& passphrase_key) {
  auto stored = storage::get_setting(conn, keys::kIdentityPrivWrapped);
  if (!stored) return support::fail(std::move(stored.error()));
  if (!*stored) {
    crypto::Identity identity = crypto::generate_identity();
    if (auto r = store_new_identity(conn, vault_key, identity); !r) return r;
    state.set_identity(std::move(identity));
    return error::ok();
  }
  auto identity = crypto::unwrap_identity(vault_key, **stored);
  if (!identity && passphrase_key && identity.error().kind() == Error::Kind::Crypto) {
    // An earlier build wrapped the identity under the passphrase key, which
    // the keychain path cannot supply; move it under the vault key so that
    // every unlock path can read it.
    auto legacy = crypto::unwrap_identity(*passphrase_key, **stored);
    if (legacy) {
      auto rewrapped = crypto::wrap_identity(vault_key, *legacy);
      if (!rewrapped) return support::fail(std::move(rewrapped.error()));
      if (auto r = storage::set_setting(conn, keys::kIdentityPrivWrapped, *rewrapped); !r) return r;
      identity = std::move(legacy);
    }
  }
  if (!identity && passphrase_key &&
      (identity.error().kind() == Error::Kind::Crypto || identity.error().kind() == Error::Kind::Base64)) {
    // The passphrase opened the vault key, and the record opens under
    // neither key: it is damaged. The vault stays usable without it; the
    // record is left as it is for repair and the identity calls say why
    // they fail.
    Error damaged = Error::crypto("stored device identity (" + std::string(keys::kIdentityPrivWrapped) +
                                  ") is damaged: " + identity.error().text());
    support::log::line("morva: ", damaged.detail() + "; identity calls fail until it is repaired");
    state.set_identity_fault(std::move(damaged));
    return error::ok();
  }
  if (!identity) return support::fail(std::move(identity.error()));
  state.set_identity(std::move(*identity));
  return error::ok();
}

Result<bool> migrate_key_hierarchy_v1(Connection& conn, const Key& vault_key,
                                      const support::Clock& clock) {
  auto tx = sqlite::Transaction::begin(conn);
  if (!tx) return support::fail(std::move(tx.error()));
  auto complete = key_hierarchy_steps(conn, vault_key, clock);
  if (!complete) return complete;  // rolls back
  if (auto c = tx->commit(); !c) return support::fail(std::move(c.error()));
  return *complete;
}

Result<void> migrate_pages_to_vault_ck_v1(Connection& conn, const Key& vault_key,
                                          const support::Clock& clock) {
  auto vault_ck = storage::vault_content_key(conn, vault_key, clock);
  if (!vault_ck) return support::fail(std::move(vault_ck.error()));
  auto ids = read_ids(conn, kPageCandidates);
  if (!ids) return support::fail(std::move(ids.error()));
  bool all_moved = true;
  for (const auto& id : *ids) {
    auto moved = one_item(conn, "pages_to_vault_ck_v1 skipped page", id,
                          [&] { return move_page(conn, vault_key, id, clock); });
    if (!moved) return support::fail(std::move(moved.error()));
    all_moved = all_moved && *moved;
  }
  if (!all_moved) return error::ok();
  return storage::set_setting(conn, keys::kPagesToVaultCkMigrated, "1");
}

Result<void> migrate_attachments_to_vault_v1(Connection& conn, const Key& vault_key,
                                             const support::Clock& clock) {
  auto vault_ck = storage::vault_content_key(conn, vault_key, clock);
  if (!vault_ck) return support::fail(std::move(vault_ck.error()));
  auto rows = read_attachments(
      conn, "SELECT id, page_id, meta_enc, data_enc FROM attachments WHERE key_scope = 'page'",
      std::nullopt);
  if (!rows) return support::fail(std::move(rows.error()));
  bool all_moved = true;
  for (const auto& a : *rows) {
    // Data that is not on this device cannot be re-encrypted here; the row
    // stays page-scoped (its metadata already follows the page key) and the
    // fetch path keeps reading it under that scope. It does not hold back the
    // marker, which would otherwise never be written.
    if (a.data_enc.empty()) continue;
    auto moved = one_item(conn, "attachments_to_vault_v1 skipped attachment", a.id,
                          [&] { return move_attachment(conn, vault_key, vault_ck->key, a, clock); });
    if (!moved) return support::fail(std::move(moved.error()));
    all_moved = all_moved && *moved;
  }
  if (!all_moved) return error::ok();
  return storage::set_setting(conn, keys::kAttachmentsToVaultMigrated, "1");
}

Result<void> run_unlock_migrations(storage::AppState& state, Connection& conn,
                                   const Key& vault_key, const std::optional<Key>& passphrase_key) {
  // The identity is wrapped under the vault key, so every unlock path (also
  // the keychain path, which has no passphrase key) loads or creates it.
  if (auto r = load_device_identity(state, conn, vault_key, passphrase_key); !r) return r;

  const auto& clock = state.clock();
  auto done = storage::marker_set(conn, keys::kKeyHierarchyMigrated);
  if (!done) return support::fail(std::move(done.error()));
  if (!*done) {
    auto complete = migrate_key_hierarchy_v1(conn, vault_key, clock);
    if (!complete) return support::fail(std::move(complete.error()));
    // The later steps tell records that still need their own key apart from
    // records already on derived keys only by this marker; they wait until
    // every record has moved.
    if (!*complete) return error::ok();
  }

  // Skipped once its marker is set; otherwise all or nothing in one
  // transaction. A legacy row that does not decrypt or parse must not lock
  // the user out of the vault: every row stays where it was, the failure is
  // reported, and this step and the ones after it wait for the next unlock.
  if (auto r = storage::run_rows_to_pages_once(conn, vault_key, clock); !r) {
    if (!is_record_fault(r.error())) return r;
    support::log::line("morva: ", "rows_to_pages_v1 postponed: " + r.error().text());
    return error::ok();
  }

  done = storage::marker_set(conn, keys::kPagesToVaultCkMigrated);
  if (!done) return support::fail(std::move(done.error()));
  if (!*done) {
    if (auto r = migrate_pages_to_vault_ck_v1(conn, vault_key, clock); !r) return r;
  }

  done = storage::marker_set(conn, keys::kAttachmentsToVaultMigrated);
  if (!done) return support::fail(std::move(done.error()));
  if (!*done) {
    if (auto r = migrate_attachments_to_vault_v1(conn, vault_key, clock); !r) return r;
  }
  return error::ok();
}

}  // namespace morva::commands
