// Note catalog and derived index methods of the core object.
#include "morva/codecs/sync/json_io.h"
#include "morva/ffi/lift.h"
#include "morva/ffi/morva_core.h"
#include "morva/note_catalog/bridge.h"
#include "morva/note_catalog/derived.h"
#include "morva/note_catalog/local_commit.h"
#include "morva/note_catalog/migration.h"
#include "morva/note_catalog/window.h"
#include "morva/row_store/row_store.h"
#include "morva/storage/settings.h"
#include "morva/storage/shared_records.h"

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
    auto vault_key = state_->require_vault_key();
    if (!vault_key) co_return support::fail(CoreError(std::move(vault_key.error())));
    auto store = co_await state_->lock_store();
    auto enabled = storage::vault_sync_enabled(store.conn());
    if (!enabled) co_return support::fail(CoreError(std::move(enabled.error())));
    if (!*enabled) co_return support::fail(CoreError(Error::relay("vault sync is not enabled")));
    co_return support::fail(CoreError(Error::relay("note catalog room is not available")));
  }

 private:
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

}  // namespace morva::ffi
