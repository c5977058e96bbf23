#pragma once
// The row store file "vault.rows-v1.sqlite3": opened while the vault is
// unlocked, encrypted page by page (cipher "aes256cbc") with a key derived
// from the vault-scope content key and the vault id.
//
// Lock order: the main connection's async lock, then the query registry's
// mutex; the lookup mutex is taken alone.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "morva/crypto/primitives.h"
#include "morva/row_store/apply.h"
#include "morva/row_store/handle.h"
#include "morva/row_store/lifecycle.h"
#include "morva/row_store/query.h"
#include "morva/row_store/sql.h"
#include "morva/storage/async_mutex.h"
#include "support/ordered_mutex.h"

namespace morva::row_store {

// The file's schema version; a newer file is refused.
inline constexpr int64_t kSchemaVersion = 8;
inline constexpr std::string_view kFileName = "vault.rows-v1.sqlite3";

// HKDF-SHA256(salt = vault id, ikm = content key, info = the file label).
crypto::Key derive_file_key(std::string_view vault_id, const crypto::Key& content_key);

// Opens a connection to the row-store file with the page cipher keyed by
// `file_key` (through the library's key call, never SQL text), the busy
// timeout, and reads once so that a wrong key fails here.
Result<Db> open_keyed_connection(const std::string& path, const crypto::Key& file_key, bool read_only = false);

class RowStore final : public storage::RowStore, public std::enable_shared_from_this<RowStore> {
 public:
  // The whole open sequence: key derivation, pragmas, version check, the
  // schema batch, column repairs, the version stamp and staging clean-up.
  static Result<std::shared_ptr<RowStore>> open(const std::string& path, std::string_view vault_id,
                                                const crypto::Key& content_key);

  // One holder at a time of the main connection.
  boost::asio::awaitable<storage::AsyncMutex::Guard> lock() { return lock_->lock(); }
  std::optional<storage::AsyncMutex::Guard> try_lock() { return lock_->try_lock(); }
  // Requires: the caller holds lock().
  Db& main() { return main_; }

  // A further connection to the same file with the same key, opened read
  // only.
  Result<Db> query_connection() const;
  lifecycle::QueryLifecycle& queries() { return lifecycle_; }

  // Registers the connection of a running query under its id; refused when
  // the id is present or the store is closing.
  Result<void> register_query(const std::string& query_id, std::shared_ptr<query::RunningQuery> query);
  void unregister_query(const std::string& query_id);
  // Interrupts the query with this id; false when none is registered.
  Result<bool> cancel_query(const std::string& query_id);

  // storage::RowStore
  void mark_closing() override { lifecycle_.start_shutdown(); }
  void clear_closing() override { lifecycle_.cancel_shutdown(); }
  std::optional<std::string> interrupt_queries() override;
  size_t running_queries() const override { return static_cast<size_t>(lifecycle_.active_queries()); }
  support::Result<bool, std::string> page_epoch_move_pending(std::string_view page_id) override;
  support::Result<std::optional<std::string>, std::string> note_body_notebook(std::string_view id) override;
  support::Result<std::vector<storage::NativeRowOwner>, std::string> native_row_owners(std::string_view id) override;

 private:
  RowStore(std::string path, crypto::Key file_key, Db main)
      : path_(std::move(path)), file_key_(std::move(file_key)), main_(std::move(main)) {}
  Result<Db*> lookup_connection();

  const std::string path_;
  const crypto::Key file_key_;
  Db main_;  // guarded by lock_
  std::shared_ptr<storage::AsyncMutex> lock_ = storage::AsyncMutex::create();
  lifecycle::QueryLifecycle lifecycle_;
  support::OrderedMutex registry_mu_{60, "row store query registry"};
  std::map<std::string, std::shared_ptr<query::RunningQuery>> registry_;  // guarded by registry_mu_
  support::OrderedMutex lookup_mu_{61, "row store lookup"};
  Db lookup_;  // guarded by lookup_mu_; opened on first use
};

// The opener the core installs in its shared state.
storage::RowStoreOpener opener();

}  // namespace morva::row_store
