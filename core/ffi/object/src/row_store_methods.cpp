// Row store methods of the core object.
#include "morva/ffi/morva_core.h"
#include "morva/row_store/migration.h"
#include "morva/row_store/row_store.h"
#include "morva/row_store/shadow.h"
#include "row_store_access.h"

namespace morva::ffi {

namespace asio = boost::asio;

using detail::lowered;
using detail::open_row_store;
using detail::row_store_failure;

asio::awaitable<CoreResult<row_store::RowApplyResult>> MorvaCore::row_store_apply_local_batch(
    row_store::RowOpBatch batch, row_store::LocalRowWriteRole role) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  if (role != row_store::LocalRowWriteRole::Owner && role != row_store::LocalRowWriteRole::Editor) {
    co_return support::fail(
        row_store_failure(row_store::RowStoreError(row_store::RowStoreError::Kind::NativeWriteDenied)));
  }
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::apply_row_batch(std::nullopt, (*store)->main(), batch, true, state_->clock()));
}

asio::awaitable<CoreResult<row_store::SqlCatalog>> MorvaCore::row_store_catalog(std::string database_id) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::read_catalog((*store)->main(), database_id));
}

asio::awaitable<CoreResult<row_store::RowMigrationState>> MorvaCore::row_store_migration_backfill(
    row_store::MigrationBackfillBatch batch) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::migration::run_backfill((*store)->main(), batch, state_->clock()));
}

asio::awaitable<CoreResult<row_store::RowMigrationState>> MorvaCore::row_store_migration_preflight(
    row_store::MigrationPreflightInput input) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::migration::run_preflight((*store)->main(), input, state_->clock()));
}

asio::awaitable<CoreResult<row_store::RowMigrationState>> MorvaCore::row_store_migration_advance(
    std::string database_id, row_store::RowMigrationPhase target) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::migration::run_advance((*store)->main(), database_id, target, state_->clock()));
}

asio::awaitable<CoreResult<row_store::MigrationBackfillCheckpoint>>
MorvaCore::row_store_migration_projection_checkpoint(std::string database_id) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::migration::projection_checkpoint((*store)->main(), database_id));
}

asio::awaitable<CoreResult<row_store::RowMigrationState>> MorvaCore::row_store_migration_record_evidence(
    row_store::RowMigrationEvidence evidence) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  co_return lowered(
      row_store::migration::run_record_evidence((*store)->main(), evidence, /*relay_attested=*/false, state_->clock()));
}

asio::awaitable<CoreResult<row_store::RowMigrationState>> MorvaCore::row_store_migration_state(
    std::string database_id) {
  auto store = open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  auto guard = co_await (*store)->lock();
  co_return lowered(row_store::migration::load_state((*store)->main(), database_id));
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
