// The relay methods of the core object that guard migrations: schema gates
// on the relay, and the two-client attestation of a database's row
// projection before its migration may be recorded as verified.
#include "morva/ffi/morva_core.h"
#include "morva/relay/client/https_relay_client.h"
#include "morva/relay/client/migration_attestations.h"
#include "morva/relay/client/schema_gates.h"
#include "morva/row_store/migration.h"
#include "relay_target.h"
#include "row_store_access.h"
#include "support/utf8.h"

namespace morva::ffi {

namespace asio = boost::asio;
using error::Error;

asio::awaitable<CoreResult<relay::SchemaGateEvidence>> MorvaCore::relay_activate_structure_schema_v3_gate(
    std::string room_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto gate = co_await relay::activate_schema_gate(*state_, std::move(*target), std::move(room_id));
  if (!gate) co_return support::fail(CoreError(std::move(gate.error())));
  co_return std::move(*gate);
}

asio::awaitable<CoreResult<relay::SchemaGateEvidence>> MorvaCore::relay_activate_note_catalog_schema_v4_gate(
    std::string notebook_id) {
  // The room comes from the notebook id so that no other room can be gated
  // through this call.
  if (relay::is_blank_notebook_id(notebook_id)) {
    co_return support::fail(CoreError::other("note catalog schema gate requires a notebook id"));
  }
  co_return co_await relay_activate_structure_schema_v3_gate(relay::note_catalog_room_id(notebook_id));
}

asio::awaitable<CoreResult<relay::TaskSchemaGateEvidence>> MorvaCore::relay_activate_task_schema_v2_gate(
    std::string notebook_id) {
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto gate = co_await relay::activate_task_schema_gate(*state_, std::move(*target), std::move(notebook_id));
  if (!gate) co_return support::fail(CoreError(std::move(gate.error())));
  co_return std::move(*gate);
}

namespace {

codecs::MigrationBackfillCheckpoint wire_checkpoint(const row_store::MigrationBackfillCheckpoint& c) {
  return {c.last_row_id, c.count, c.canonical_hash, c.schema_revision, c.snapshot_upto_seq, c.complete};
}

row_store::MigrationBackfillCheckpoint stored_checkpoint(codecs::MigrationBackfillCheckpoint c) {
  return {std::move(c.lastRowId), c.count, std::move(c.canonicalHash), c.schemaRevision, c.snapshotUptoSeq,
          c.complete};
}

}  // namespace

asio::awaitable<CoreResult<row_store::RowMigrationState>> MorvaCore::row_store_migration_attest_projection(
    std::string database_id) {
  if (support::trim_unicode_space(database_id).empty()) {
    co_return support::fail(CoreError(Error::relay("row migration database id is required")));
  }
  auto store = detail::open_row_store(*state_);
  if (!store) co_return support::fail(std::move(store.error()));
  row_store::MigrationBackfillCheckpoint local;
  {
    auto guard = co_await (*store)->lock();
    auto checkpoint = row_store::migration::projection_checkpoint((*store)->main(), database_id);
    if (!checkpoint) {
      co_return support::fail(
          CoreError(Error::relay("row migration checkpoint unavailable: " + checkpoint.error().text())));
    }
    local = std::move(*checkpoint);
  }
  auto target = relay_target_of(relay_);
  if (!target) co_return support::fail(CoreError(std::move(target.error())));
  auto id = relay::require_identity(*state_);
  if (!id) co_return support::fail(CoreError(std::move(id.error())));
  // No row-store lock across the relay exchange.
  auto peer = co_await relay::exchange_row_attestation(target->client(), target->base,
                                                       relay::database_row_room_id(database_id), *id,
                                                       wire_checkpoint(local));
  if (!peer) co_return support::fail(CoreError(std::move(peer.error())));
  row_store::RowMigrationEvidence evidence{database_id, std::move(local), stored_checkpoint(std::move(*peer)), true,
                                           true};
  auto guard = co_await (*store)->lock();
  auto state = row_store::migration::run_record_evidence((*store)->main(), evidence, /*relay_attested=*/true,
                                                         state_->clock());
  if (!state) {
    co_return support::fail(CoreError(Error::relay("row migration evidence rejected: " + state.error().text())));
  }
  co_return std::move(*state);
}

}  // namespace morva::ffi
