#pragma once
// Attachments: files kept in the main store as two encrypted records (the
// bytes and a small metadata record), with their ids, key scopes, remote
// states and the store-side operations of the attachment methods.
//
// Key scopes: a row whose key_scope is exactly "page" is encrypted under
// its page's content key with the scopes "attachment:<page>" and
// "attachment-meta:<page>"; any other value selects the attachment's own
// vault attachment key with "attachment:vault" / "attachment-meta:vault".
// Every operation taking a connection runs while the caller holds the main
// store connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/crypto/primitives.h"
#include "morva/crypto/record.h"
#include "morva/error/error.h"
#include "morva/storage/app_state.h"
#include "morva/storage/sqlite.h"
#include "support/clock.h"

namespace morva::attachments {

using crypto::Key;
using error::Result;

// Largest file a save accepts: 100 MiB.
inline constexpr size_t kMaxAttachmentBytes = 104857600;

struct AttachmentKeys {
  std::string data_scope;
  Key key;
  std::string meta_scope;
};

// What crosses the call interface, fields in this order.
struct AttachmentMeta {
  std::string id;
  std::optional<std::string> source_page_id;
  std::string name;
  std::string mime;
  int64_t size = 0;
  std::string created_at;
  std::optional<std::string> folder_id;

  friend bool operator==(const AttachmentMeta&, const AttachmentMeta&) = default;
};

struct MetaRow {
  support::Bytes meta_enc;
  int64_t size = 0;
  std::string created_at;
  std::optional<std::string> folder_id;
  std::string key_scope;
  std::string page_id;
};

struct CryptoScope {
  std::string page_id;
  std::string key_scope;
  friend bool operator==(const CryptoScope&, const CryptoScope&) = default;
};

std::string new_attachment_id(const support::Clock& clock = support::SystemClock::instance());
std::string legacy_data_aad(std::string_view page_id);
std::string legacy_meta_aad(std::string_view page_id);

Result<Key> vault_attachment_key(sqlite::Connection& conn, const Key& vault_key,
                                 std::string_view attachment_id,
                                 const support::Clock& clock = support::SystemClock::instance());
Result<AttachmentKeys> keys_for_scope(sqlite::Connection& conn, const Key& vault_key,
                                      std::string_view attachment_id, std::string_view key_scope,
                                      std::string_view page_id,
                                      const support::Clock& clock = support::SystemClock::instance());
// `NotFound` without a row.
Result<MetaRow> load_meta_row(sqlite::Connection& conn, std::string_view attachment_id);
// Nothing both without a row and for an empty blob.
Result<std::optional<support::Bytes>> local_ciphertext(sqlite::Connection& conn,
                                                       std::string_view attachment_id);
Result<std::optional<CryptoScope>> crypto_scope(sqlite::Connection& conn,
                                                std::string_view attachment_id);
// Ids of the page's rows still in "local" (not yet on the relay).
Result<std::vector<std::string>> local_ids_for_page(sqlite::Connection& conn,
                                                    std::string_view page_id);

// --- store-side halves of the attachment methods ------------------------

// The decoded bytes of a save, checked: "Anhang: ungültige Daten (Base64)."
// for text that is not canonical padded standard Base64, the size message
// for more than 100 MiB.
Result<support::Bytes> decode_attachment_data(std::string_view base64, std::string_view name);
// The size check alone: nothing for up to 100 MiB, else the size message
// with the size in whole MiB.
std::optional<error::Error> check_attachment_size(size_t bytes, std::string_view name);

// Encrypts and inserts a new vault-scope row in "local"; returns its meta.
Result<AttachmentMeta> insert_saved(sqlite::Connection& conn, const Key& vault_key,
                                    std::optional<std::string_view> source_page_id,
                                    std::string_view name, std::string_view mime,
                                    support::ByteView data, const support::Clock& clock);
// The same, taking the plaintext over: it is wiped and released as soon as
// the ciphertext exists, so that a save holds at most one of each.
Result<AttachmentMeta> insert_saved(sqlite::Connection& conn, const Key& vault_key,
                                    std::optional<std::string_view> source_page_id,
                                    std::string_view name, std::string_view mime,
                                    support::Bytes&& data, const support::Clock& clock);
// Inserts a "pending-download" row unless the id exists already.
Result<void> insert_registered(sqlite::Connection& conn, const Key& vault_key,
                               std::string_view attachment_id, std::string_view name,
                               std::string_view mime, int64_t size, std::string_view created_at,
                               std::optional<std::string_view> folder_id,
                               const support::Clock& clock);
Result<AttachmentMeta> get_meta(sqlite::Connection& conn, const Key& vault_key,
                                std::string_view attachment_id, const support::Clock& clock);
// Every row by created_at (as text), decrypted; fails as a whole.
Result<std::vector<AttachmentMeta>> list_all(sqlite::Connection& conn, const Key& vault_key,
                                             const support::Clock& clock);
Result<void> rename(sqlite::Connection& conn, const Key& vault_key, std::string_view attachment_id,
                    std::string_view name, const support::Clock& clock);
Result<void> set_folder(sqlite::Connection& conn, std::string_view attachment_id,
                        std::optional<std::string_view> folder_id);
Result<void> remove(sqlite::Connection& conn, std::string_view attachment_id);
// Decrypts the local bytes of a row that has them.
Result<support::Bytes> decrypt_local(sqlite::Connection& conn, const Key& vault_key,
                                     std::string_view attachment_id, support::ByteView ciphertext,
                                     const support::Clock& clock);
// Decrypts a record downloaded from the vault room and, when the row still
// exists, keeps it as the row's bytes in state "uploaded".
Result<support::Bytes> keep_download(sqlite::Connection& conn, const Key& vault_key,
                                     std::string_view attachment_id, support::ByteView record,
                                     const support::Clock& clock);

}  // namespace morva::attachments
