#include "morva/attachments/attachments.h"

#include "morva/crypto/keys.h"
#include "morva/crypto/scopes.h"
#include "morva/storage/resource_keys.h"
#include "support/encoding.h"
#include "support/uuid.h"

namespace morva::attachments {

using error::Error;

namespace {

constexpr std::string_view kVaultDataScope = crypto::scopes::kAttachmentVault;
constexpr std::string_view kVaultMetaScope = crypto::scopes::kAttachmentMetaVault;

AttachmentMeta make_meta(std::string id, const std::string& page_id, crypto::StoredMeta stored,
                         int64_t size, std::string created_at,
                         std::optional<std::string> folder_id) {
  AttachmentMeta m;
  m.id = std::move(id);
  if (!page_id.empty()) m.source_page_id = page_id;
  m.name = std::move(stored.name);
  m.mime = std::move(stored.mime);
  m.size = size;
  m.created_at = std::move(created_at);
  m.folder_id = std::move(folder_id);
  return m;
}

Result<crypto::StoredMeta> open_meta(sqlite::Connection& conn, const Key& vault_key,
                                     std::string_view id, const MetaRow& row,
                                     const support::Clock& clock, AttachmentKeys* keys_out) {
  auto keys = keys_for_scope(conn, vault_key, id, row.key_scope, row.page_id, clock);
  if (!keys) return support::fail(std::move(keys.error()));
  auto stored = crypto::decrypt_stored_meta(keys->key, keys->meta_scope, id, row.meta_enc);
  if (stored && keys_out) *keys_out = std::move(*keys);
  return stored;
}

// The six columns meta_enc, size, created_at, folder_id, key_scope, page_id
// starting at column `at` of the current row.
Result<MetaRow> read_meta_columns(const sqlite::Statement& st, int at) {
  MetaRow r;
  auto meta = st.get_blob(at);
  if (!meta) return support::fail(std::move(meta.error()));
  auto size = st.get_int64(at + 1);
  if (!size) return support::fail(std::move(size.error()));
  auto created = st.get_text(at + 2);
  if (!created) return support::fail(std::move(created.error()));
  auto folder = st.get_optional_text(at + 3);
  if (!folder) return support::fail(std::move(folder.error()));
  auto scope = st.get_text(at + 4);
  if (!scope) return support::fail(std::move(scope.error()));
  auto page = st.get_text(at + 5);
  if (!page) return support::fail(std::move(page.error()));
  r.meta_enc = std::move(*meta);
  r.size = *size;
  r.created_at = std::move(*created);
  r.folder_id = std::move(*folder);
  r.key_scope = std::move(*scope);
  r.page_id = std::move(*page);
  return r;
}

}  // namespace


std::string new_attachment_id(const support::Clock& clock) {
  return support::Uuid::v7(clock).to_string();
}

std::string legacy_data_aad(std::string_view page_id) {
  return crypto::scopes::attachment_of_page(page_id);
}

std::string legacy_meta_aad(std::string_view page_id) {
  return crypto::scopes::attachment_meta_of_page(page_id);
}

Result<Key> vault_attachment_key(sqlite::Connection& conn, const Key& vault_key,
                                 std::string_view attachment_id, const support::Clock& clock) {
  auto vault = storage::vault_content_key(conn, vault_key, clock);
  if (!vault) return support::fail(std::move(vault.error()));
  return crypto::derive_vault_attachment_ck(vault->key, attachment_id);
}

Result<AttachmentKeys> keys_for_scope(sqlite::Connection& conn, const Key& vault_key,
                                      std::string_view attachment_id, std::string_view key_scope,
                                      std::string_view page_id, const support::Clock& clock) {
  if (key_scope == "page") {
    auto key = storage::page_key(conn, vault_key, page_id, clock);
    if (!key) return support::fail(std::move(key.error()));
    return AttachmentKeys{legacy_data_aad(page_id), *key, legacy_meta_aad(page_id)};
  }
  auto key = vault_attachment_key(conn, vault_key, attachment_id, clock);
  if (!key) return support::fail(std::move(key.error()));
  return AttachmentKeys{std::string(kVaultDataScope), *key, std::string(kVaultMetaScope)};
}

Result<MetaRow> load_meta_row(sqlite::Connection& conn, std::string_view attachment_id) {
  auto st = conn.prepare(
      "SELECT meta_enc, size, created_at, folder_id, key_scope, page_id FROM attachments WHERE id "
      "= ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, attachment_id);
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  if (!*row) return support::fail(Error::not_found());
  return read_meta_columns(*st, 0);
}

Result<std::optional<support::Bytes>> local_ciphertext(sqlite::Connection& conn,
                                                       std::string_view attachment_id) {
  auto st = conn.prepare("SELECT data_enc FROM attachments WHERE id = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, attachment_id);
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  if (!*row) return std::optional<support::Bytes>();
  auto blob = st->get_blob(0);
  if (!blob) return support::fail(std::move(blob.error()));
  if (blob->empty()) return std::optional<support::Bytes>();
  return std::optional<support::Bytes>(std::move(*blob));
}

Result<std::optional<CryptoScope>> crypto_scope(sqlite::Connection& conn,
                                                std::string_view attachment_id) {
  auto st = conn.prepare("SELECT page_id,key_scope FROM attachments WHERE id=?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, attachment_id);
  auto row = st->step();
  if (!row) return support::fail(std::move(row.error()));
  if (!*row) return std::optional<CryptoScope>();
  auto page = st->get_text(0);
  if (!page) return support::fail(std::move(page.error()));
  auto scope = st->get_text(1);
  if (!scope) return support::fail(std::move(scope.error()));
  return std::optional<CryptoScope>(CryptoScope{std::move(*page), std::move(*scope)});
}

Result<std::vector<std::string>> local_ids_for_page(sqlite::Connection& conn,
                                                    std::string_view page_id) {
  auto st = conn.prepare("SELECT id FROM attachments WHERE page_id = ?1 AND remote_state = 'local'");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, page_id);
  return st->collect_text(0);
}

Result<support::Bytes> decode_attachment_data(std::string_view base64, std::string_view name) {
  auto data = support::base64_decode(base64);
  if (!data) return support::fail(Error::crypto("Anhang: ungültige Daten (Base64)."));
  if (auto e = check_attachment_size(data->size(), name)) return support::fail(std::move(*e));
  return std::move(*data);
}

std::optional<Error> check_attachment_size(size_t bytes, std::string_view name) {
  if (bytes <= kMaxAttachmentBytes) return std::nullopt;
  return Error::crypto("Anhang „" + std::string(name) + "“ ist zu groß (" +
                       std::to_string(bytes / 1048576) + " MiB). Maximal 100 MiB sind erlaubt.");
}

namespace {

// The insert of a save once the plaintext is sealed; `data_enc` is bound
// without a copy (the row record is SQLite's one copy of it).
Result<AttachmentMeta> insert_sealed(sqlite::Connection& conn, std::string id, const Key& key,
                                     std::optional<std::string_view> source_page_id,
                                     crypto::StoredMeta stored, support::ByteView data_enc,
                                     const support::Clock& clock) {
  int64_t now = clock.now_ms();
  std::string created_at = std::to_string(now < 0 ? 0 : now);
  auto meta_enc = crypto::encrypt_stored_meta(key, kVaultMetaScope, id, stored);
  if (!meta_enc) return support::fail(std::move(meta_enc.error()));
  auto st = conn.prepare(
      "INSERT INTO attachments (id, page_id, meta_enc, data_enc, size, created_at, remote_state, "
      "key_scope)\n         VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'local', ?7)");
  if (!st) return support::fail(std::move(st.error()));
  std::string page(source_page_id.value_or(""));
  st->bind(1, id)
      .bind(2, page)
      .bind_blob(3, *meta_enc)
      .bind_blob_ref(4, data_enc)
      .bind(5, stored.size)
      .bind(6, created_at)
      .bind(7, "vault");
  if (auto r = st->run(); !r) return support::fail(std::move(r.error()));
  const int64_t size = stored.size;
  return make_meta(std::move(id), page, std::move(stored), size, std::move(created_at), std::nullopt);
}

}  // namespace

Result<AttachmentMeta> insert_saved(sqlite::Connection& conn, const Key& vault_key,
                                    std::optional<std::string_view> source_page_id,
                                    std::string_view name, std::string_view mime,
                                    support::ByteView data, const support::Clock& clock) {
  std::string id = new_attachment_id(clock);
  crypto::StoredMeta stored{std::string(name), std::string(mime),
                            static_cast<int64_t>(data.size()), std::nullopt, std::nullopt};
  auto key = vault_attachment_key(conn, vault_key, id, clock);
  if (!key) return support::fail(std::move(key.error()));
  auto data_enc = crypto::encrypt_record(*key, kVaultDataScope, id, data);
  if (!data_enc) return support::fail(std::move(data_enc.error()));
  return insert_sealed(conn, std::move(id), *key, source_page_id, std::move(stored), *data_enc, clock);
}

Result<AttachmentMeta> insert_saved(sqlite::Connection& conn, const Key& vault_key,
                                    std::optional<std::string_view> source_page_id,
                                    std::string_view name, std::string_view mime,
                                    support::Bytes&& data, const support::Clock& clock) {
  support::Bytes plaintext = std::move(data);
  std::string id = new_attachment_id(clock);
  crypto::StoredMeta stored{std::string(name), std::string(mime),
                            static_cast<int64_t>(plaintext.size()), std::nullopt, std::nullopt};
  auto key = vault_attachment_key(conn, vault_key, id, clock);
  if (!key) {
    support::secure_zero(plaintext);
    return support::fail(std::move(key.error()));
  }
  auto data_enc = crypto::encrypt_record(*key, kVaultDataScope, id, plaintext);
  support::secure_zero(plaintext);
  support::Bytes().swap(plaintext);
  if (!data_enc) return support::fail(std::move(data_enc.error()));
  return insert_sealed(conn, std::move(id), *key, source_page_id, std::move(stored), *data_enc, clock);
}

Result<void> insert_registered(sqlite::Connection& conn, const Key& vault_key,
                               std::string_view attachment_id, std::string_view name,
                               std::string_view mime, int64_t size, std::string_view created_at,
                               std::optional<std::string_view> folder_id,
                               const support::Clock& clock) {
  auto key = vault_attachment_key(conn, vault_key, attachment_id, clock);
  if (!key) return support::fail(std::move(key.error()));
  crypto::StoredMeta stored{std::string(name), std::string(mime), size, std::nullopt,
                            std::nullopt};
  auto meta_enc = crypto::encrypt_stored_meta(*key, kVaultMetaScope, attachment_id, stored);
  if (!meta_enc) return support::fail(std::move(meta_enc.error()));
  auto st = conn.prepare(
      "INSERT INTO attachments (id, page_id, meta_enc, data_enc, size, created_at, remote_state, "
      "folder_id, key_scope)\n         VALUES (?1, '', ?2, ?3, ?4, ?5, ?6, ?7, ?8)\n"
      "         ON CONFLICT(id) DO NOTHING");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, attachment_id)
      .bind_blob(2, *meta_enc)
      .bind_blob(3, {})
      .bind(4, size)
      .bind(5, created_at)
      .bind(6, "pending-download");
  if (folder_id) {
    st->bind(7, *folder_id);
  } else {
    st->bind_null(7);
  }
  st->bind(8, "vault");
  return st->run();
}

Result<AttachmentMeta> get_meta(sqlite::Connection& conn, const Key& vault_key,
                                std::string_view attachment_id, const support::Clock& clock) {
  auto row = load_meta_row(conn, attachment_id);
  if (!row) return support::fail(std::move(row.error()));
  auto stored = open_meta(conn, vault_key, attachment_id, *row, clock, nullptr);
  if (!stored) return support::fail(std::move(stored.error()));
  return make_meta(std::string(attachment_id), row->page_id, std::move(*stored), row->size,
                   std::move(row->created_at), std::move(row->folder_id));
}

Result<std::vector<AttachmentMeta>> list_all(sqlite::Connection& conn, const Key& vault_key,
                                             const support::Clock& clock) {
  auto st = conn.prepare(
      "SELECT id, meta_enc, size, created_at, folder_id, key_scope, page_id FROM attachments "
      "ORDER BY created_at ASC");
  if (!st) return support::fail(std::move(st.error()));
  using IdRow = std::pair<std::string, MetaRow>;
  SUPPORT_TRY_ASSIGN(std::vector<IdRow> rows, st->collect<IdRow>([](const sqlite::Statement& s) -> Result<IdRow> {
    SUPPORT_TRY_ASSIGN(std::string id, s.get_text(0));
    SUPPORT_TRY_ASSIGN(MetaRow row, read_meta_columns(s, 1));
    return IdRow{std::move(id), std::move(row)};
  }));
  std::vector<AttachmentMeta> out;
  out.reserve(rows.size());
  for (auto& [id, row] : rows) {
    auto stored = open_meta(conn, vault_key, id, row, clock, nullptr);
    if (!stored) return support::fail(std::move(stored.error()));
    out.push_back(make_meta(id, row.page_id, std::move(*stored), row.size,
                            std::move(row.created_at), std::move(row.folder_id)));
  }
  return out;
}

Result<void> rename(sqlite::Connection& conn, const Key& vault_key, std::string_view attachment_id,
                    std::string_view name, const support::Clock& clock) {
  auto row = load_meta_row(conn, attachment_id);
  if (!row) return support::fail(std::move(row.error()));
  AttachmentKeys keys;
  auto stored = open_meta(conn, vault_key, attachment_id, *row, clock, &keys);
  if (!stored) return support::fail(std::move(stored.error()));
  stored->name = std::string(name);
  auto blob = crypto::encrypt_stored_meta(keys.key, keys.meta_scope, attachment_id, *stored);
  if (!blob) return support::fail(std::move(blob.error()));
  auto st = conn.prepare("UPDATE attachments SET meta_enc = ?2 WHERE id = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, attachment_id).bind_blob(2, *blob);
  return st->run();
}

Result<void> set_folder(sqlite::Connection& conn, std::string_view attachment_id,
                        std::optional<std::string_view> folder_id) {
  auto st = conn.prepare("UPDATE attachments SET folder_id = ?2 WHERE id = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, attachment_id);
  if (folder_id) {
    st->bind(2, *folder_id);
  } else {
    st->bind_null(2);
  }
  return st->run();
}

Result<void> remove(sqlite::Connection& conn, std::string_view attachment_id) {
  auto st = conn.prepare("DELETE FROM attachments WHERE id = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, attachment_id);
  return st->run();
}

Result<support::Bytes> decrypt_local(sqlite::Connection& conn, const Key& vault_key,
                                     std::string_view attachment_id, support::ByteView ciphertext,
                                     const support::Clock& clock) {
  auto row = load_meta_row(conn, attachment_id);
  if (!row) return support::fail(std::move(row.error()));
  auto keys = keys_for_scope(conn, vault_key, attachment_id, row->key_scope, row->page_id, clock);
  if (!keys) return support::fail(std::move(keys.error()));
  return crypto::decrypt_record(keys->key, keys->data_scope, attachment_id, ciphertext);
}

Result<support::Bytes> keep_download(sqlite::Connection& conn, const Key& vault_key,
                                     std::string_view attachment_id, support::ByteView record,
                                     const support::Clock& clock) {
  auto key = vault_attachment_key(conn, vault_key, attachment_id, clock);
  if (!key) return support::fail(std::move(key.error()));
  auto plain = crypto::decrypt_record(*key, kVaultDataScope, attachment_id, record);
  if (!plain) return support::fail(std::move(plain.error()));
  // A row deleted during the download stays deleted: the bytes are returned
  // without being kept.
  if (!load_meta_row(conn, attachment_id)) return plain;
  auto st = conn.prepare(
      "UPDATE attachments SET data_enc = ?2, remote_state = 'uploaded' WHERE id = ?1");
  if (!st) return support::fail(std::move(st.error()));
  st->bind(1, attachment_id).bind_blob_ref(2, record);
  if (auto r = st->run(); !r) {
    support::secure_zero(*plain);
    return support::fail(std::move(r.error()));
  }
  return plain;
}

}  // namespace morva::attachments
