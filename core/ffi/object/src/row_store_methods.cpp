// Row store methods of the core object.
#include "morva/ffi/morva_core.h"
#include "morva/row_store/migration.h"
#include "morva/row_store/row_store.h"
#include "morva/row_store/shadow.h"

namespace morva::ffi {

namespace asio = boost::asio;

namespace {

// The open row store, or VaultLocked. A stand-in without a file (tests that
// install storage::InertRowStore) has no rows to serve.
CoreResult<std::shared_ptr<row_store::RowStore>> open_row_store(storage::AppState& state) {
  auto any = state.require_row_store();
  if (!any) return support::fail(CoreError(std::move(any.error())));
  auto store = std::dynamic_pointer_cast<row_store::RowStore>(*any);
  if (!store) return support::fail(CoreError::other("row store is not available"));
  return store;
}

CoreError row_store_failure(const row_store::RowStoreError& e) { return CoreError::other(e.text()); }

}  // namespace

asio::awaitable<CoreResult<row_store::RowApplyResult>> MorvaCore::row_store_apply_local_batch(
    row_store::RowOpBatch batch, row_store::LocalRowWriteRole role) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  if (role != row_store::LocalRowWriteRole::Owner && role != row_store::LocalRowWriteRole::Editor) {
    co_return support::fail(
        row_store_failure(row_store::RowStoreError(row_store::RowStoreError::Kind::NativeWriteDenied)));
  }
  auto guard = co_await (*store)->lock();
  auto applied = row_store::apply_row_batch(std::nullopt, (*store)->main(), batch, true, state_->clock());
  if (!applied) co_return support::fail(row_store_failure(applied.error()));
  co_return std::move(*applied);
}

asio::awaitable<CoreResult<row_store::SqlCatalog>> MorvaCore::row_store_catalog(std::string database_id) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  auto catalog = row_store::read_catalog((*store)->main(), database_id);
  if (!catalog) co_return support::fail(row_store_failure(catalog.error()));
  co_return std::move(*catalog);
}

asio::awaitable<CoreResult<row_store::RowMigrationState>> MorvaCore::row_store_migration_state(
    std::string database_id) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  auto state = row_store::migration::load_state((*store)->main(), database_id);
  if (!state) co_return support::fail(row_store_failure(state.error()));
  co_return std::move(*state);
}

asio::awaitable<CoreResult<void>> MorvaCore::row_store_reconcile_shadow(row_store::DatabaseSchema schema,
                                                                        std::vector<row_store::ShadowRow> rows) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  auto done = row_store::reconcile_shadow((*store)->main(), schema, rows);
  if (!done) co_return support::fail(row_store_failure(done.error()));
  co_return CoreResult<void>();
}

}  // namespace morva::ffi
