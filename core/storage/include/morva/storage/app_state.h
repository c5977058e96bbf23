#pragma once
// The core's shared state: the one main store connection behind the
// main-store lock, the key-bearing slots (empty exactly while the vault is
// locked), the row store slot, the data-less async locks and the page body
// lock registry. Every method, background task and live room holds a shared
// reference to it.
//
// Locking rules (the whole order is written in core/LOCK_ORDER.md): plain
// mutexes guard only short copies in and out and are never held across a
// suspension point; they are ordered mutexes, so a debug build stops on a
// wrong order. Order where several are held: page body locks (ascending
// page id), then the room lock of the core object, then the main-store
// lock. Read the vault-key slot before taking the main-store lock.
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "morva/crypto/identity.h"
#include "morva/crypto/keychain.h"
#include "morva/error/error.h"
#include "morva/storage/async_mutex.h"
#include "morva/row_store/handle.h"
#include "morva/storage/sqlite.h"
#include "support/clock.h"
#include "support/ordered_mutex.h"

namespace morva::storage {

using error::Result;

// What the structure documents answer for the storage code. The document
// set module implements it.
class StructureDocs {
 public:
  virtual ~StructureDocs() = default;
  // The page record's "notebookId", or nothing.
  virtual std::optional<std::string> page_notebook_id(std::string_view page_id) const = 0;
};

// The main store connection, held while this guard lives.
class StoreGuard {
 public:
  StoreGuard(AsyncMutex::Guard g, sqlite::Connection* conn) : guard_(std::move(g)), conn_(conn) {}
  sqlite::Connection& conn() { return *conn_; }
  sqlite::Connection* operator->() { return conn_; }

 private:
  AsyncMutex::Guard guard_;
  sqlite::Connection* conn_;
};

// Holds one page's body lock until destroyed.
using PageBodyGuard = AsyncMutex::Guard;

struct AppStateOptions {
  const support::Clock* clock = &support::SystemClock::instance();
  crypto::Keychain keychain;
  RowStoreOpener open_row_store;  // empty: InertRowStore
};

class AppState {
 public:
  AppState(std::string rows_path, sqlite::Connection conn, AppStateOptions options = {});
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::string& rows_path() const { return rows_path_; }
  const support::Clock& clock() const { return *clock_; }
  const crypto::Keychain& keychain() const { return keychain_; }
  const RowStoreOpener& row_store_opener() const { return open_row_store_; }

  // Waits for the main-store lock (first come, first served).
  boost::asio::awaitable<StoreGuard> lock_store();

  // Vault-key slot.
  std::optional<crypto::Key> vault_key() const;
  void set_vault_key(const crypto::Key& key);
  void clear_vault_key();
  // A copy of the vault key, or `VaultLocked`: the one check every command
  // that needs the key makes. Never waits, so callers take it before the
  // main-store lock.
  Result<crypto::Key> require_vault_key() const;

  // Identity slot; clearing wipes the removed identity's secrets.
  void set_identity(crypto::Identity identity);
  // An unlocked vault whose stored identity could not be read: the identity
  // calls answer with `fault` until the vault is locked again.
  void set_identity_fault(error::Error fault);
  void clear_identity();
  // Runs `fn` on the held identity under the slot's lock; the identity
  // fault when one is set, else `VaultLocked` when there is no identity.
  template <class Fn>
  auto with_identity(Fn&& fn) const -> Result<decltype(fn(std::declval<const crypto::Identity&>()))> {
    std::lock_guard lock(identity_mu_);
    if (!identity_) return support::fail(identity_fault_ ? *identity_fault_ : error::Error::vault_locked());
    return fn(*identity_);
  }
  bool has_identity() const;

  // Row-store slot.
  Result<std::shared_ptr<RowStore>> require_row_store() const;
  std::shared_ptr<RowStore> row_store_if_open() const;
  void set_row_store(std::shared_ptr<RowStore> store);
  // Takes the row store out of the slot, stops its read-only queries, waits
  // until none runs and lets it go. Succeeds at once when the slot is empty.
  // On a failure the row store goes back into the slot if it is still empty.
  boost::asio::awaitable<Result<void>> close_row_store();

  // Data-less locks.
  AsyncMutex& row_store_open_lock() { return *row_store_open_lock_; }
  AsyncMutex& structure_doc_write_lock() { return *structure_doc_write_lock_; }

  // Structure-document slot.
  void set_structure_docs(std::shared_ptr<StructureDocs> docs);
  // The page's notebook from the structure documents; nothing while none are loaded.
  std::optional<std::string> doc_page_notebook_id(std::string_view page_id) const;

  // Waits for the page's body lock; the guard holds it until destroyed.
  // Abandoning the wait leaves nothing held. Cannot fail.
  boost::asio::awaitable<PageBodyGuard> lock_page_body(std::string page_id);
  // Registry entries, live or dead, and lookups so far (for tests).
  size_t page_lock_entries() const;
  uint64_t page_lock_lookups() const { return page_lock_lookups_.load(); }

 private:
  std::shared_ptr<AsyncMutex> page_lock_for(std::string_view page_id);

  const std::string rows_path_;
  const support::Clock* clock_;
  crypto::Keychain keychain_;
  RowStoreOpener open_row_store_;

  sqlite::Connection conn_;  // guarded by store_lock_
  std::shared_ptr<AsyncMutex> store_lock_ = AsyncMutex::create();

  mutable support::OrderedMutex key_mu_{52, "vault key slot"};
  std::optional<crypto::Key> vault_key_;  // guarded by key_mu_

  mutable support::OrderedMutex identity_mu_{53, "identity slot"};
  std::optional<crypto::Identity> identity_;     // guarded by identity_mu_
  std::optional<error::Error> identity_fault_;   // guarded by identity_mu_; set only without identity_

  mutable support::OrderedMutex row_store_mu_{51, "row store slot"};
  std::shared_ptr<RowStore> row_store_;  // guarded by row_store_mu_

  std::shared_ptr<AsyncMutex> row_store_open_lock_ = AsyncMutex::create();
  std::shared_ptr<AsyncMutex> structure_doc_write_lock_ = AsyncMutex::create();

  mutable support::OrderedMutex docs_mu_{50, "structure documents slot"};
  std::shared_ptr<StructureDocs> docs_;  // guarded by docs_mu_

  mutable support::OrderedMutex page_locks_mu_{54, "page lock registry"};
  std::unordered_map<std::string, std::weak_ptr<AsyncMutex>> page_locks_;  // guarded
  std::atomic<uint64_t> page_lock_lookups_{0};
};

// The notebook whose key scopes the body with this id: the native note
// catalog or a native database row when the row store is open and one of
// them claims the id, otherwise the structure documents' notebook of the
// page. Row store failures are `Crypto` "row store: " and their text.
boost::asio::awaitable<Result<std::optional<std::string>>> resolve_body_notebook_scope(
    AppState& state, std::string body_id);

// The row-store file beside the main store: the last name component of
// `db_path` replaced by "vault.rows-v1.sqlite3" (appended when the last
// component is not a name).
std::string rows_path_for(std::string_view db_path);

}  // namespace morva::storage
