#include "morva/storage/app_state.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

#include "morva/storage/util.h"

namespace morva::storage {

using error::Error;

std::string rows_path_for(std::string_view db_path) {
  constexpr std::string_view kName = "vault.rows-v1.sqlite3";
  std::string_view p = db_path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  size_t slash = p.rfind('/');
  std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  std::string_view parent = slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1);
  if (last.empty() || last == "." || last == ".." || p == "/") {
    // Not a name: append instead of replacing.
    std::string out(p);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    return out + std::string(kName);
  }
  return std::string(parent) + std::string(kName);
}

AppState::AppState(std::string rows_path, sqlite::Connection conn, AppStateOptions options)
    : rows_path_(std::move(rows_path)),
      clock_(options.clock ? options.clock : &support::SystemClock::instance()),
      keychain_(std::move(options.keychain)),
      open_row_store_(std::move(options.open_row_store)),
      conn_(std::move(conn)) {
  if (!open_row_store_) {
    open_row_store_ = [](const std::string&, const std::string&, const crypto::Key&)
        -> support::Result<std::shared_ptr<RowStore>, std::string> {
      return std::make_shared<InertRowStore>();
    };
  }
}

boost::asio::awaitable<StoreGuard> AppState::lock_store() {
  AsyncMutex::Guard g = co_await store_lock_->lock();
  co_return StoreGuard(std::move(g), &conn_);
}

std::optional<crypto::Key> AppState::vault_key() const {
  std::lock_guard lock(key_mu_);
  return vault_key_;
}

void AppState::set_vault_key(const crypto::Key& key) {
  std::lock_guard lock(key_mu_);
  vault_key_ = key;
}

void AppState::clear_vault_key() {
  std::lock_guard lock(key_mu_);
  vault_key_.reset();
}

Result<crypto::Key> AppState::require_vault_key() const {
  auto k = vault_key();
  if (!k) return support::fail(Error::vault_locked());
  return *k;
}

void AppState::set_identity(crypto::Identity identity) {
  std::lock_guard lock(identity_mu_);
  identity_ = std::move(identity);
  identity_fault_.reset();
}

void AppState::set_identity_fault(error::Error fault) {
  std::lock_guard lock(identity_mu_);
  identity_.reset();
  identity_fault_ = std::move(fault);
}

void AppState::clear_identity() {
  std::lock_guard lock(identity_mu_);
  identity_.reset();  // Key destructors wipe both secrets
  identity_fault_.reset();
}

bool AppState::has_identity() const {
  std::lock_guard lock(identity_mu_);
  return identity_.has_value();
}

Result<std::shared_ptr<RowStore>> AppState::require_row_store() const {
  auto rs = row_store_if_open();
  if (!rs) return support::fail(Error::vault_locked());
  return rs;
}

std::shared_ptr<RowStore> AppState::row_store_if_open() const {
  std::lock_guard lock(row_store_mu_);
  return row_store_;
}

void AppState::set_row_store(std::shared_ptr<RowStore> store) {
  std::lock_guard lock(row_store_mu_);
  row_store_ = std::move(store);
}

boost::asio::awaitable<Result<void>> AppState::close_row_store() {
  std::shared_ptr<RowStore> rs;
  {
    std::lock_guard lock(row_store_mu_);
    rs = std::move(row_store_);
    row_store_.reset();
  }
  if (!rs) co_return Result<void>();
  rs->mark_closing();
  std::optional<std::string> first_error;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    if (auto e = rs->interrupt_queries(); e && !first_error) first_error = std::move(e);
    if (rs->running_queries() == 0) break;
    // Every pass interrupts again, so a query that began its statement after
    // the previous interrupt is stopped too.
    timer.expires_after(std::chrono::milliseconds(5));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  if (first_error) {
    // The lock failed: the store stays usable, not half closed.
    rs->clear_closing();
    std::lock_guard lock(row_store_mu_);
    if (!row_store_) row_store_ = std::move(rs);
    co_return support::fail(row_store_error(*first_error));
  }
  co_return Result<void>();
}

void AppState::set_structure_docs(std::shared_ptr<StructureDocs> docs) {
  std::lock_guard lock(docs_mu_);
  docs_ = std::move(docs);
}

std::optional<std::string> AppState::doc_page_notebook_id(std::string_view page_id) const {
  std::lock_guard lock(docs_mu_);
  if (!docs_) return std::nullopt;
  return docs_->page_notebook_id(page_id);
}

std::shared_ptr<AsyncMutex> AppState::page_lock_for(std::string_view page_id) {
  std::lock_guard lock(page_locks_mu_);
  uint64_t n = page_lock_lookups_.fetch_add(1);
  if (n % 32 == 0) {
    std::erase_if(page_locks_, [](const auto& kv) { return kv.second.expired(); });
  }
  std::string key(page_id);
  auto it = page_locks_.find(key);
  if (it != page_locks_.end()) {
    if (auto live = it->second.lock()) return live;
    auto fresh = AsyncMutex::create();
    it->second = fresh;
    return fresh;
  }
  auto fresh = AsyncMutex::create();
  page_locks_.emplace(std::move(key), fresh);
  return fresh;
}

boost::asio::awaitable<PageBodyGuard> AppState::lock_page_body(std::string page_id) {
  // The strong reference lives in this frame while waiting; abandoning the
  // wait drops it and the lock disappears once nobody else holds it.
  std::shared_ptr<AsyncMutex> m = page_lock_for(page_id);
  co_return co_await m->lock();
}

boost::asio::awaitable<Result<std::optional<std::string>>> resolve_body_notebook_scope(
    AppState& state, std::string id) {
  using Out = std::optional<std::string>;
  auto rs = state.row_store_if_open();
  if (!rs) co_return state.doc_page_notebook_id(id);
  auto note = rs->note_body_notebook(id);
  if (!note) co_return support::fail(row_store_error(note.error()));
  auto owners = rs->native_row_owners(id);
  if (!owners) co_return support::fail(row_store_error(owners.error()));
  Out row;
  for (const auto& owner : *owners) {
    // A database without a notebook is reported before a duplicate claim.
    if (!owner.notebook_id || owner.notebook_id->empty()) {
      co_return support::fail(row_store_error("invalid row-store schema: native row " + id +
                                              " in database " + owner.database_id +
                                              " has no notebook scope"));
    }
    if (row) {
      co_return support::fail(row_store_error("invalid row-store schema: native row " + id +
                                              " resolves to multiple databases"));
    }
    row = owner.notebook_id;
  }
  if (*note && row) {
    co_return support::fail(
        Error::crypto("native body id " + id + " is ambiguous between note and row catalogues"));
  }
  if (*note) co_return std::move(*note);
  if (row) co_return row;
  co_return state.doc_page_notebook_id(id);
}

size_t AppState::page_lock_entries() const {
  std::lock_guard lock(page_locks_mu_);
  return page_locks_.size();
}

}  // namespace morva::storage
