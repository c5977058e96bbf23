// Note catalog and derived index methods of the core object.
#include "morva/codecs/sync/json_io.h"
#include "morva/ffi/lift.h"
#include "morva/ffi/morva_core.h"
#include "morva/note_catalog/bridge.h"
#include "morva/note_catalog/derived.h"
#include "morva/note_catalog/local_commit.h"
#include "morva/note_catalog/migration.h"
#include "morva/note_catalog/moves.h"
#include "morva/note_catalog/window.h"
#include "morva/row_store/row_store.h"
#include "morva/storage/settings.h"
#include "morva/storage/shared_records.h"
#include "support/log.h"

namespace morva::ffi {

namespace asio = boost::asio;
namespace note_catalog = row_store::note_catalog;
namespace note_derived = row_store::note_derived;
namespace note_migration = row_store::note_migration;
using error::Error;

namespace {

class UnavailableNoteCatalogHost final : public NoteCatalogHost {
 public:
  explicit UnavailableNoteCatalogHost(std::shared_ptr<storage::AppState> state) : state_(std::move(state)) {}

  CoreResult<bool> notebook_in_structure(const std::string&) override {
    return support::fail(CoreError::other("structure doc not bootstrapped (call structure_bootstrap after unlock)"));
  }

  asio::awaitable<CoreResult<support::Bytes>> seal_for_note_room(std::string, std::string, std::string) override {
    co_return support::fail(co_await refusal());
  }
  asio::awaitable<CoreResult<int64_t>> prepare_note_move_rooms(codecs::NoteMove) override {
    co_return support::fail(co_await refusal());
  }

 private:
  // What a note room answers while it cannot exist: a locked vault, sync
  // switched off, or no room at all.
  asio::awaitable<CoreError> refusal() {
    auto vault_key = state_->require_vault_key();
    if (!vault_key) co_return CoreError(std::move(vault_key.error()));
    auto store = co_await state_->lock_store();
    auto enabled = storage::vault_sync_enabled(store.conn());
    if (!enabled) co_return CoreError(std::move(enabled.error()));
    if (!*enabled) co_return CoreError(Error::relay("vault sync is not enabled"));
    co_return CoreError(Error::relay("note catalog room is not available"));
  }

  std::shared_ptr<storage::AppState> state_;
};

CoreResult<std::shared_ptr<row_store::RowStore>> open_row_store(storage::AppState& state) {
  auto any = state.require_row_store();
  if (!any) return support::fail(CoreError(std::move(any.error())));
  auto store = std::dynamic_pointer_cast<row_store::RowStore>(*any);
  if (!store) return support::fail(CoreError::other("row store is not available"));
  return store;
}

template <class T>
CoreResult<T> lowered(row_store::Result<T> r) {
  if (!r) return support::fail(CoreError::other(r.error().text()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

CoreError serialization(const support::json::Error& e) { return CoreError(Error::serialization(e.text())); }

}  // namespace

namespace {

CoreError no_note_room() { return CoreError(Error::relay("note catalog room is not available")); }

// Delivery of queued move copies is the room's own business: a room that
// cannot be reopened now is only reported.
asio::awaitable<void> reopen_for_pending_moves(NoteCatalogHost& host, const std::string& notebook_id) {
  auto reopened = co_await host.reopen_note_room_for_pending_moves(notebook_id);
  if (!reopened) {
    support::log::line("morva: reopening note catalog room " + notebook_id + " for pending move delivery failed: " +
                       reopened.error().message());
  }
}

}  // namespace

asio::awaitable<CoreResult<int64_t>> NoteCatalogHost::prepare_note_move_rooms(codecs::NoteMove) {
  co_return support::fail(no_note_room());
}
asio::awaitable<CoreResult<void>> NoteCatalogHost::rekey_page_to_notebook(codecs::NoteMove, std::string) {
  co_return support::fail(no_note_room());
}
asio::awaitable<CoreResult<std::vector<std::string>>> NoteCatalogHost::move_page_key_epoch(codecs::NoteMove, int64_t) {
  co_return support::fail(no_note_room());
}
asio::awaitable<CoreResult<void>> NoteCatalogHost::reopen_page_sessions(std::vector<std::string>) {
  co_return support::fail(no_note_room());
}
asio::awaitable<CoreResult<void>> NoteCatalogHost::reopen_note_room_for_pending_moves(std::string) {
  co_return support::fail(no_note_room());
}

std::shared_ptr<NoteCatalogHost> unavailable_note_catalog_host(std::shared_ptr<storage::AppState> state) {
  return std::make_shared<UnavailableNoteCatalogHost>(std::move(state));
}

asio::awaitable<CoreResult<NoteNotebookRole>> MorvaCore::note_catalog_notebook_role(std::string notebook_id) {
  if (auto id = note_catalog::validate_id(notebook_id, "notebook id"); !id) {
    co_return support::fail(CoreError::other(id.error().detail()));
  }
  auto present = note_host_->notebook_in_structure(notebook_id);
  if (!present) co_return support::fail(std::move(present.error()));
  if (!*present) {
    co_return support::fail(CoreError::other("note catalog notebook is not present in the canonical structure"));
  }
  std::optional<NoteNotebookRole> role;
  {
    auto store = co_await state_->lock_store();
    auto shared = storage::is_shared_notebook(store.conn(), notebook_id);
    if (!shared) co_return support::fail(CoreError(std::move(shared.error())));
    if (!*shared) {
      role = NoteNotebookRole::Owner;
    } else {
      auto text = storage::shared_notebook_role(store.conn(), notebook_id);
      if (!text) co_return support::fail(CoreError(std::move(text.error())));
      if (*text == "editor") role = NoteNotebookRole::Editor;
      if (*text == "viewer") role = NoteNotebookRole::Viewer;
    }
  }
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  {
    auto guard = co_await (*rows)->lock();
    auto recorded = note_catalog::record_note_scope((*rows)->main(), notebook_id, role.has_value());
    if (!recorded) co_return support::fail(CoreError::other(recorded.error().text()));
  }
  if (!role) co_return support::fail(CoreError::other("note catalog notebook role is unavailable or revoked"));
  co_return *role;
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_catalog_apply_local_json(std::string note_op_json) {
  auto op = codecs::from_json<note_catalog::NoteOp>(note_op_json);
  if (!op) co_return support::fail(serialization(op.error()));
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto role = co_await note_catalog_notebook_role(op->notebookId);
  if (!role) co_return support::fail(std::move(role.error()));
  const std::string plaintext = codecs::to_json(*op);
  auto sealed = co_await note_host_->seal_for_note_room(op->notebookId, op->opId, plaintext);
  if (!sealed) co_return support::fail(std::move(sealed.error()));
  if (*role == NoteNotebookRole::Viewer) {
    co_return support::fail(
        CoreError::other(row_store::RowStoreError(row_store::RowStoreError::Kind::NativeWriteDenied).text()));
  }
  auto guard = co_await (*rows)->lock();
  auto applied = note_catalog::commit_local_note_op((*rows)->main(), *op, *sealed, state_->clock());
  if (!applied) co_return support::fail(CoreError::other(applied.error().text()));
  co_return codecs::to_json(*applied);
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_catalog_window_json(std::string request_json) {
  auto request = note_catalog::parse_window_request(request_json);
  if (!request) {
    if (request.error().serialization) co_return support::fail(CoreError(Error::serialization(request.error().message)));
    co_return support::fail(CoreError::other(request.error().message));
  }
  auto role = co_await note_catalog_notebook_role(request->notebook_id);
  if (!role) co_return support::fail(std::move(role.error()));
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  auto window = note_catalog::read_window((*rows)->main(), *request);
  if (!window) co_return support::fail(CoreError::other(window.error().text()));
  co_return codecs::to_json(*window);
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_derived_backlinks_json(std::string notebook_id,
                                                                                 std::string target_note_id,
                                                                                 uint32_t limit) {
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  co_return lowered(note_derived::backlinks_json((*rows)->main(), notebook_id, target_note_id, limit));
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_derived_references_json(std::string notebook_id,
                                                                                  std::string kind,
                                                                                  std::string target_id,
                                                                                  uint32_t limit) {
  std::optional<note_derived::NoteDerivedReferenceKind> parsed;
  if (kind == "task") parsed = note_derived::NoteDerivedReferenceKind::kTask;
  if (kind == "mention") parsed = note_derived::NoteDerivedReferenceKind::kMention;
  if (!parsed) {
    co_return support::fail(
        CoreError(Error::serialization("unknown variant `" + kind + "`, expected `task` or `mention`")));
  }
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  co_return lowered(note_derived::references_json((*rows)->main(), notebook_id, *parsed, target_id, limit));
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_derived_search_json(std::string notebook_id,
                                                                              std::string query, uint32_t limit) {
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  co_return lowered(note_derived::search_json((*rows)->main(), notebook_id, query, limit));
}

asio::awaitable<CoreResult<void>> MorvaCore::note_derived_upsert_json(std::string projection_json) {
  auto projection = codecs::from_json<note_derived::NoteDerivedProjection>(projection_json);
  if (!projection) co_return support::fail(serialization(projection.error()));
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  co_return lowered(note_derived::upsert_projection((*rows)->main(), *projection, state_->clock()));
}

asio::awaitable<CoreResult<void>> MorvaCore::note_derived_delete(std::string note_id, std::string notebook_id) {
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  co_return lowered(note_derived::delete_projection((*rows)->main(), note_id, notebook_id));
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_derived_rebuild_batch_json(std::string batch_json) {
  auto batch = codecs::from_json<note_derived::NoteDerivedRebuildBatch>(batch_json);
  if (!batch) co_return support::fail(serialization(batch.error()));
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  auto checkpoint = note_derived::apply_rebuild_batch((*rows)->main(), *batch, state_->clock());
  if (!checkpoint) co_return support::fail(CoreError::other(checkpoint.error().text()));
  co_return codecs::to_json(*checkpoint);
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_derived_rebuild_clear_json(std::string notebook_id) {
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  auto checkpoint = note_derived::rebuild_clear((*rows)->main(), notebook_id, state_->clock());
  if (!checkpoint) co_return support::fail(CoreError::other(checkpoint.error().text()));
  co_return codecs::to_json(*checkpoint);
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_catalog_migration_preflight_json(std::string input_json) {
  auto input = codecs::from_json<note_migration::NoteMigrationPreflightInput>(input_json);
  if (!input) co_return support::fail(serialization(input.error()));
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  auto state = note_migration::record_preflight((*rows)->main(), *input, state_->clock());
  if (!state) co_return support::fail(CoreError::other(state.error().text()));
  co_return codecs::to_json(*state);
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_catalog_migration_backfill_json(std::string batch_json) {
  auto batch = codecs::from_json<note_migration::NoteMigrationBackfillBatch>(batch_json);
  if (!batch) co_return support::fail(serialization(batch.error()));
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  auto checkpoint = note_migration::apply_backfill_batch((*rows)->main(), *batch, state_->clock());
  if (!checkpoint) co_return support::fail(CoreError::other(checkpoint.error().text()));
  co_return codecs::to_json(*checkpoint);
}

// Adopting a cutover the relay already holds needs the relay's cutover
// endpoint, which the relay client does not offer yet; an unreachable relay
// leaves the state as it is, so the state is read as it stands.
asio::awaitable<CoreResult<std::string>> MorvaCore::note_catalog_migration_state_json(std::string notebook_id) {
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  auto state = note_migration::load_state((*rows)->main(), notebook_id);
  if (!state) co_return support::fail(CoreError::other(state.error().text()));
  co_return codecs::to_json(*state);
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_catalog_migration_advance_json(
    std::string notebook_id, std::string target_json, std::optional<std::string> evidence_json) {
  auto target = codecs::from_json<note_migration::NoteMigrationPhase>(target_json);
  if (!target) co_return support::fail(serialization(target.error()));
  if (evidence_json) {
    co_return support::fail(
        CoreError::other("caller-supplied note migration evidence is forbidden; use relay attestation"));
  }
  using Phase = note_migration::NoteMigrationPhase;
  if (*target == Phase::kVerified) {
    co_return support::fail(CoreError(Error::relay("verified note migration requires relay attestation")));
  }
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  if (*target == Phase::kNative) {
    auto state = note_migration::load_state((*rows)->main(), notebook_id);
    if (!state) {
      co_return support::fail(CoreError(Error::relay("note migration state unavailable: " + state.error().text())));
    }
    if (state->phase == Phase::kNative) co_return codecs::to_json(*state);
    if (state->phase != Phase::kVerified) {
      co_return support::fail(CoreError(Error::relay("native note migration requires persisted verified evidence")));
    }
    if (!state->evidence) {
      co_return support::fail(CoreError(Error::relay("verified note migration evidence is missing")));
    }
    co_return support::fail(CoreError(Error::relay("note migration cutover endpoint is unavailable")));
  }
  auto state = note_migration::advance((*rows)->main(), notebook_id, *target, std::nullopt, state_->clock());
  if (!state) {
    co_return support::fail(CoreError(Error::relay("note migration transition rejected: " + state.error().detail())));
  }
  co_return codecs::to_json(*state);
}

asio::awaitable<CoreResult<void>> MorvaCore::note_bridge_upsert_json(std::string intent_json) {
  auto intent = codecs::from_json<note_catalog::NoteBridgeIntent>(intent_json);
  if (!intent) co_return support::fail(serialization(intent.error()));
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  co_return lowered(note_catalog::upsert_bridge_intent((*rows)->main(), *intent, state_->clock()));
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_bridge_apply_catalog_json(std::string request_json) {
  namespace sj = support::json;
  auto doc = sj::parse_document(request_json, codecs::kDialect);
  if (!doc) co_return support::fail(serialization(doc.error()));
  if (!doc->is_object()) co_return support::fail(CoreError::other("bridge catalog request must be an object"));
  auto intent_it = doc->find("intent");
  if (intent_it == doc->end()) co_return support::fail(CoreError::other("bridge catalog intent is required"));
  auto op_it = doc->find("noteOp");
  if (op_it == doc->end()) co_return support::fail(CoreError::other("bridge catalog noteOp is required"));
  auto intent = codecs::from_document<note_catalog::NoteBridgeIntent>(*intent_it);
  if (!intent) co_return support::fail(serialization(intent.error()));
  auto op = codecs::from_document<note_catalog::NoteOp>(*op_it);
  if (!op) co_return support::fail(serialization(op.error()));
  auto role = co_await note_catalog_notebook_role(intent->notebookId);
  if (!role) co_return support::fail(std::move(role.error()));
  auto sealed = co_await note_host_->seal_for_note_room(intent->notebookId, op->opId, codecs::to_json(*op));
  if (!sealed) co_return support::fail(std::move(sealed.error()));
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  auto applied = note_catalog::apply_bridge_catalog((*rows)->main(), *intent, *op, *role != NoteNotebookRole::Viewer,
                                                    *sealed, state_->clock());
  if (!applied) co_return support::fail(CoreError::other(applied.error().text()));
  co_return codecs::to_json(*applied);
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_bridge_claim_json(uint32_t limit) {
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  auto claimed = note_catalog::claim_bridge_intents((*rows)->main(), limit, state_->clock());
  if (!claimed) co_return support::fail(CoreError::other(claimed.error().text()));
  co_return codecs::to_json(*claimed);
}

asio::awaitable<CoreResult<void>> MorvaCore::note_bridge_mark_legacy_done(std::string op_id) {
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  co_return lowered(note_catalog::mark_bridge_legacy_done((*rows)->main(), op_id, state_->clock()));
}

asio::awaitable<CoreResult<bool>> MorvaCore::note_bridge_complete(std::string op_id) {
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto guard = co_await (*rows)->lock();
  co_return lowered(note_catalog::complete_bridge_intent((*rows)->main(), op_id));
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_catalog_move_json(std::string move_json) {
  auto move = codecs::from_json<note_catalog::NoteMove>(move_json);
  if (!move) co_return support::fail(serialization(move.error()));
  co_return co_await run_note_move(std::move(*move));
}

asio::awaitable<CoreResult<std::string>> MorvaCore::run_note_move(codecs::NoteMove move) {
  auto source_role = co_await note_catalog_notebook_role(move.sourceNotebookId);
  if (!source_role) co_return support::fail(std::move(source_role.error()));
  auto target_role = co_await note_catalog_notebook_role(move.targetNotebookId);
  if (!target_role) co_return support::fail(std::move(target_role.error()));
  if (*source_role != NoteNotebookRole::Owner || *target_role != NoteNotebookRole::Owner) {
    co_return support::fail(CoreError::other("cross-notebook body move requires relay ownership of both notebooks"));
  }
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  auto body_scope = [&]() -> asio::awaitable<CoreResult<void>> {
    auto guard = co_await (*rows)->lock();
    co_return lowered(note_catalog::require_note_body_scope((*rows)->main(), move.noteId, move.sourceNotebookId));
  };
  if (auto first = co_await body_scope(); !first) co_return support::fail(std::move(first.error()));
  {
    auto guard = co_await (*rows)->lock();
    auto target_scope = note_catalog::require_note_scope((*rows)->main(), move.targetNotebookId);
    if (!target_scope) co_return support::fail(CoreError::other(target_scope.error().text()));
  }
  // The catalog step would refuse it anyway; refuse it before the relay
  // and the page key are touched.
  if (auto valid = note_catalog::validate_move(move, move.sourceNotebookId); !valid) {
    co_return support::fail(CoreError::other(valid.error().text()));
  }
  auto epoch = co_await note_host_->prepare_note_move_rooms(move);
  if (!epoch) co_return support::fail(std::move(epoch.error()));
  if (*epoch < 0) co_return support::fail(CoreError(Error::relay("relay returned invalid page key epoch")));

  std::vector<std::string> sessions;
  std::string reply;
  {
    // Two moves of one page, or a move and another key change of it, never
    // interleave.
    auto page_lock = co_await state_->lock_page_body(move.noteId);
    if (auto second = co_await body_scope(); !second) {
      // The note changed while the rooms were prepared: its body follows
      // the notebook it is bound to now, and no move of it stays pending.
      std::optional<std::string> bound;
      {
        auto guard = co_await (*rows)->lock();
        auto b = note_catalog::note_binding((*rows)->main(), move.noteId);
        if (!b) co_return support::fail(CoreError::other(b.error().text()));
        bound = std::move(*b);
      }
      if (bound && *bound != move.sourceNotebookId) {
        auto vault_key = state_->require_vault_key();
        if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
        auto rekeyed = co_await note_host_->rekey_page_to_notebook(move, *bound);
        if (!rekeyed) co_return support::fail(std::move(rekeyed.error()));
        auto guard = co_await (*rows)->lock();
        auto closed = note_catalog::close_pending_epoch_moves((*rows)->main(), move.noteId);
        if (!closed) co_return support::fail(CoreError::other(closed.error().text()));
      }
      co_return support::fail(std::move(second.error()));
    }
    auto vault_key = state_->require_vault_key();
    if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
    auto stopped = co_await note_host_->move_page_key_epoch(move, *epoch);
    if (!stopped) co_return support::fail(std::move(stopped.error()));
    sessions = std::move(*stopped);

    // Queued also when the key change was already further on, so that a
    // repeated call is idempotent.
    const std::string json = codecs::to_json(move);
    auto source_sealed =
        co_await note_host_->seal_for_note_room(move.sourceNotebookId, "move:" + move.moveId + ":source", json);
    if (!source_sealed) co_return support::fail(std::move(source_sealed.error()));
    auto target_sealed =
        co_await note_host_->seal_for_note_room(move.targetNotebookId, "move:" + move.moveId + ":target", json);
    if (!target_sealed) co_return support::fail(std::move(target_sealed.error()));
    auto guard = co_await (*rows)->lock();
    auto& db = (*rows)->main();
    auto applied = note_catalog::commit_local_note_move(db, move, *source_sealed, *target_sealed, state_->clock());
    if (!applied) co_return support::fail(CoreError::other(applied.error().text()));
    auto entry = note_catalog::note_move_entry(db, move.moveId);
    if (!entry) co_return support::fail(CoreError::other(entry.error().text()));
    if (!*entry) co_return support::fail(CoreError::other("move epoch ledger disappeared"));
    if ((*entry)->epoch_phase == "local_rekeyed") {
      auto advanced = note_catalog::advance_note_move_epoch(db, move.moveId, "local_rekeyed", "catalog_applied",
                                                            (*entry)->expected_epoch.value_or(0),
                                                            (*entry)->snapshot_blob_id, (*entry)->next_epoch);
      if (!advanced) co_return support::fail(CoreError::other(advanced.error().text()));
    }
    reply = codecs::to_json(*applied);
  }
  if (!sessions.empty()) {
    std::sort(sessions.begin(), sessions.end());
    sessions.erase(std::unique(sessions.begin(), sessions.end()), sessions.end());
    auto reopened = co_await note_host_->reopen_page_sessions(std::move(sessions));
    if (!reopened) co_return support::fail(std::move(reopened.error()));
  }
  for (const std::string* notebook : {&move.sourceNotebookId, &move.targetNotebookId}) {
    co_await reopen_for_pending_moves(*note_host_, *notebook);
  }
  co_return reply;
}

asio::awaitable<CoreResult<std::string>> MorvaCore::note_catalog_resume_moves_json(uint32_t limit) {
  const uint32_t n = limit == 0 ? 1 : std::min<uint32_t>(limit, 1000);
  auto rows = open_row_store(*state_);
  if (!rows) co_return support::fail(std::move(rows.error()));
  std::vector<note_catalog::NoteMove> moves;
  {
    auto guard = co_await (*rows)->lock();
    auto pending = note_catalog::pending_epoch_moves((*rows)->main(), n);
    if (!pending) co_return support::fail(CoreError::other(pending.error().text()));
    moves = std::move(*pending);
  }
  // One after another, outside the row-store lock: each move takes it for
  // its own local steps. The first failure ends the batch.
  for (auto& move : moves) {
    auto moved = co_await run_note_move(std::move(move));
    if (!moved) co_return support::fail(std::move(moved.error()));
  }
  std::vector<std::string> notebooks;
  {
    auto guard = co_await (*rows)->lock();
    auto found = note_catalog::notebooks_with_pending_move_copies((*rows)->main(), n);
    if (!found) co_return support::fail(CoreError::other(found.error().text()));
    notebooks = std::move(*found);
  }
  for (const auto& notebook : notebooks) co_await reopen_for_pending_moves(*note_host_, notebook);
  co_return std::string("[]");
}

}  // namespace morva::ffi
