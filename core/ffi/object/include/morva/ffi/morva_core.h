#pragma once
// The core object: the application holds exactly one for its whole life.
// It owns the core's runtime (a Boost.Asio thread pool) and the shared
// state, and it is where the call interface finds every method.
//
// Calling convention. Every method is a C++20 coroutine returning
// boost::asio::awaitable<CoreResult<T>>; run it on the core's runtime, for
// example
//     auto fut = boost::asio::co_spawn(core->executor(), core->vault_status(),
//                                      boost::asio::use_future);
//     CoreResult<std::string> r = fut.get();
// or co_await it from another coroutine. The caller keeps its handle to the
// core for the whole call, and never drops the last handle from a thread of
// the core's own runtime (that would join the runtime from inside itself).
// Cancelling a call (the co_spawn's cancellation slot) unwinds it and
// releases every lock it held or waited for; method failures are values,
// never exceptions.
//
// Errors: CoreError (core_error.h) wraps the internal error::Error; see
// there how it is lowered to the application's MorvaError.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <unordered_map>
#include <vector>

#include "morva/attachments/attachments.h"
#include "morva/commands/version_history.h"
#include "morva/crypto/keychain.h"
#include "morva/ffi/note_catalog_host.h"
#include "morva/ffi/core_error.h"
#include "morva/relay/client/device_link.h"
#include "morva/relay/client/grants.h"
#include "morva/relay/client/notebook_sharing.h"
#include "morva/relay/client/schema_gates.h"
#include "morva/relay/client/sessions.h"
#include "morva/relay/relay_client.h"
#include "morva/row_store/migration.h"
#include "morva/row_store/query/runner.h"
#include "morva/row_store/query/saved.h"
#include "morva/row_store/window/page.h"
#include "morva/row_store/types.h"
#include "morva/sync/rooms.h"
#include "morva/storage/app_state.h"
#include "morva/storage/vault_records.h"
#include "support/clock.h"

namespace morva::ffi {

// Deployment settings and test seams of a core object.
struct CoreOptions {
  // Worker threads of the runtime; 0 means one per available processor.
  unsigned threads = 0;
  const support::Clock* clock = &support::SystemClock::instance();
  // The keychain backend; null means the Secret Service when one answers,
  // otherwise the disabled backend.
  std::shared_ptr<crypto::KeychainBackend> keychain;
  std::string keychain_service = "app.morva.desktop";
  std::string legacy_keychain_service = "app.morva.desktop.legacy";
  // Opens the row store; empty opens the row-store file (row_store::opener).
  storage::RowStoreOpener open_row_store;
  // The relay client; null answers relay requests with a `Relay` error.
  std::shared_ptr<relay::RelayClient> relay;
  // The relay side of version history; null uses the relay client above
  // (and answers with a `Relay` error without one).
  std::shared_ptr<commands::VersionRelay> version_relay;
  // How long one room flush may take while sync stops.
  std::chrono::milliseconds room_flush_timeout{10000};
  // Turns the stored vault structure document into the vault room's first
  // snapshot; empty refuses to register a vault that has one.
  relay::GenesisEncoder vault_genesis;
  // Structure lookups and note-room sealing for the note catalog; null
  // uses the unavailable host.
  std::shared_ptr<NoteCatalogHost> note_catalog;
  // Gives a notebook joined through an invite its structure document and a
  // placeholder entry in the root structure document (an existing entry
  // stays), then persists them; empty answers that the structure documents
  // are not bootstrapped.
  std::function<boost::asio::awaitable<CoreResult<void>>(std::string notebook_id)> place_joined_notebook;
};

// The local device's role in a notebook, for the note catalog.
enum class NoteNotebookRole { Owner, Editor, Viewer };

// An open text-edit session as far as the core object uses it: the page it
// is bound to and its optional live room. The edit-session module adds the
// body and its base version vector.
struct TextSession {
  std::string page_id;
  std::shared_ptr<sync::LiveRoom> live_room;
};

struct VaultIdentity {
  std::string vault_id;
};

class MorvaCore : public std::enable_shared_from_this<MorvaCore> {
 public:
  using Executor = boost::asio::thread_pool::executor_type;

  // Builds the runtime, opens the main store at `db_path` (created when
  // missing) and the shared state, locked. `relay_url` without a trailing
  // slash; empty falls back to MORVA_RELAY_URL read now, then to the relay
  // client's default. Blocks the calling thread, which must not be a
  // runtime thread.
  static CoreResult<std::shared_ptr<MorvaCore>> create(const std::string& db_path,
                                                       const std::string& relay_url,
                                                       CoreOptions options = {});
  ~MorvaCore();
  MorvaCore(const MorvaCore&) = delete;
  MorvaCore& operator=(const MorvaCore&) = delete;

  Executor executor() { return runtime_.get_executor(); }
  const std::shared_ptr<storage::AppState>& state() const { return state_; }
  // The relay base URL the core was configured with; empty means the relay
  // client's built-in default.
  const std::string& relay_url() const { return relay_url_; }

  // --- vault lifecycle and identity -----------------------------------
  // "uninitialized", "locked" or "unlocked"; unlocks silently from the
  // keychain copy when one is usable.
  boost::asio::awaitable<CoreResult<std::string>> vault_status();
  boost::asio::awaitable<CoreResult<void>> vault_setup(std::string passphrase);
  // Sets the vault up from a pairing code of another device: the relay
  // client fetches the sealed bundle, which brings the vault key, content
  // key, id and identity; the new passphrase wraps the vault key here. All
  // settings are written in one transaction, so a failure leaves the store
  // uninitialised and a later setup starts clean.
  boost::asio::awaitable<CoreResult<void>> vault_setup_from_pairing(std::string passphrase,
                                                                    std::string pair_code);
  boost::asio::awaitable<CoreResult<void>> vault_unlock(std::string passphrase);
  boost::asio::awaitable<CoreResult<void>> vault_lock();
  // 64 lower-case hexadecimal digits of the identity's Ed25519 public key.
  boost::asio::awaitable<CoreResult<std::string>> identity_pub_hex();
  // Works whether the vault is locked or not.
  boost::asio::awaitable<CoreResult<VaultIdentity>> get_vault_identity();

  // --- page bodies -----------------------------------------------------
  // Takes the page's body lock (waiting for other holders) and refuses pages
  // with a pending scope rekey or an unfinished owner key-epoch move. The
  // guard keeps the lock until it is destroyed; on failure nothing is held.
  boost::asio::awaitable<CoreResult<storage::PageBodyGuard>> ensure_page_body_not_suspended(
      std::string page_id);

  // Stores the page body given as JSON text (one value, white space may
  // follow) under the page body guard.
  boost::asio::awaitable<CoreResult<void>> save_page_doc(std::string id, std::string doc_json);
  // The stored body as compact JSON with object keys in byte order; absent
  // when the page has none.
  boost::asio::awaitable<CoreResult<std::optional<std::string>>> get_page_doc(std::string id);

  // --- relay: device linking ----------------------------------------------
  // Prepares a pair room on the relay with a single-use invite and the
  // sealed bundle of the vault's keys; the returned code is a secret shown
  // to the user only. Needs the unlocked vault with sync turned on.
  boost::asio::awaitable<CoreResult<relay::DeviceLinkResult>> relay_create_device_link();
  // Shreds the bundle of a pair room ("pair:" rooms only).
  boost::asio::awaitable<CoreResult<void>> relay_finish_device_link(std::string room_id);

  // --- relay: blobs ---------------------------------------------------------
  // One blob of a room with a fresh room token; a 404 is `NotFound`.
  boost::asio::awaitable<CoreResult<std::string>> relay_get_blob(std::string room_id, std::string blob_id);
  // Sends the text unchanged (no Base64 check).
  boost::asio::awaitable<CoreResult<void>> relay_put_blob(std::string room_id, std::string blob_id,
                                                          std::string data_b64);

  // --- relay: members and roles --------------------------------------------
  boost::asio::awaitable<CoreResult<std::vector<relay::RoomMember>>> relay_list_room_members(
      std::string room_id);
  // The role is "editor" for exactly that text and "viewer" otherwise; a
  // relay that answers "ok": false did not change anything and fails.
  boost::asio::awaitable<CoreResult<void>> relay_set_member_role(std::string room_id, std::string target_pub,
                                                                 std::string role);
  boost::asio::awaitable<CoreResult<void>> relay_remove_member(std::string room_id, std::string target_pub);

  // --- relay: sessions and vault registration -----------------------------
  // Each asks the relay for a fresh token; keys leave only in the result.
  boost::asio::awaitable<CoreResult<relay::VaultSession>> relay_vault_session();
  boost::asio::awaitable<CoreResult<relay::PageSession>> relay_page_session(std::string page_id);
  boost::asio::awaitable<CoreResult<relay::NoteSession>> relay_note_session(std::string page_id);
  boost::asio::awaitable<CoreResult<relay::PageRoomKey>> relay_page_key(std::string page_id);
  boost::asio::awaitable<CoreResult<std::map<std::string, relay::BatchToken>>> relay_batch_tokens(
      std::vector<std::string> room_ids);
  // Registers and seeds the vault room, then turns vault sync on; the room id.
  boost::asio::awaitable<CoreResult<std::string>> relay_register_vault();

  // --- relay: notebook key rolls -------------------------------------------
  // A new notebook key for the pages here, then sealed to every member.
  boost::asio::awaitable<CoreResult<void>> relay_rotate_notebook_key(std::string notebook_id);
  // Adopts a newer key roll of a shared notebook; registers the exchange key.
  boost::asio::awaitable<CoreResult<void>> relay_sync_notebook(std::string notebook_id);

  // --- relay: page-room grants ---------------------------------------------
  boost::asio::awaitable<CoreResult<void>> relay_grant_page_room(std::string page_id);
  // Best effort per page; fails only before the first page.
  boost::asio::awaitable<CoreResult<relay::GrantBackfillResult>> relay_grant_page_rooms(
      std::vector<std::string> page_ids);
  boost::asio::awaitable<CoreResult<void>> relay_share_page_under_notebook(std::string page_id,
                                                                           std::string notebook_id);

  // --- relay: notebook sharing ---------------------------------------------
  // A new invite link for the notebook room with the role ("editor" only
  // for exactly that text) and the stored notebook key row, Base64.
  boost::asio::awaitable<CoreResult<relay::NotebookShareResult>> relay_share_notebook(std::string notebook_id,
                                                                                      std::string role);
  // Claims the link's invite, keeps its key and records the notebook as
  // shared; then places it in the structure documents. A failure of that
  // last step leaves the claim and the local rows in place.
  boost::asio::awaitable<CoreResult<relay::AcceptedNotebookInvite>> relay_accept_notebook_invite(std::string link);
  boost::asio::awaitable<CoreResult<std::vector<std::string>>> relay_list_shared_notebooks();
  boost::asio::awaitable<CoreResult<std::vector<std::string>>> relay_list_shared_notes();
  // This device's role from the room's member list, written to an existing
  // sharing row; a notebook whose list the relay refuses (403) or that does
  // not list this device is "revoked" (nothing without a row). A note whose
  // list does not name this device gives nothing and keeps its row.
  boost::asio::awaitable<CoreResult<std::optional<std::string>>> relay_refresh_notebook_role(
      std::string notebook_id);
  boost::asio::awaitable<CoreResult<std::optional<std::string>>> relay_refresh_note_role(std::string page_id);

  // --- relay: schema gates -------------------------------------------------
  // Raises the relay's floor of an "nb:", "db:" or "notes:" room to this
  // client's schema version; evidence only when the answer proves it.
  boost::asio::awaitable<CoreResult<relay::SchemaGateEvidence>> relay_activate_structure_schema_v3_gate(
      std::string room_id);
  // The same for "notes:" and the notebook id, which must not be blank.
  boost::asio::awaitable<CoreResult<relay::SchemaGateEvidence>> relay_activate_note_catalog_schema_v4_gate(
      std::string notebook_id);
  // The task-schema floor of "nb:" and the notebook id.
  boost::asio::awaitable<CoreResult<relay::TaskSchemaGateEvidence>> relay_activate_task_schema_v2_gate(
      std::string notebook_id);

  // --- relay: attachment uploads -------------------------------------------
  // Uploads the page's local attachments; a failing one is logged and skipped.
  boost::asio::awaitable<CoreResult<void>> relay_sync_attachments(std::string page_id);
  // Every local attachment, oldest first; counts only those actually sent.
  boost::asio::awaitable<CoreResult<commands::AttachmentBackfillResult>> relay_sync_all_attachments();

  // --- attachments --------------------------------------------------------
  // `data` is canonical padded standard Base64 of at most 100 MiB.
  boost::asio::awaitable<CoreResult<attachments::AttachmentMeta>> save_attachment(
      std::optional<std::string> source_page_id, std::string name, std::string mime,
      std::string data);
  // The same for bytes already decoded and checked (decode_attachment_data).
  boost::asio::awaitable<CoreResult<attachments::AttachmentMeta>> save_attachment_bytes(
      std::optional<std::string> source_page_id, std::string name, std::string mime,
      support::Bytes plaintext);
  boost::asio::awaitable<CoreResult<void>> register_remote_attachment(
      std::string attachment_id, std::string name, std::string mime, int64_t size,
      std::string created_at, std::optional<std::string> folder_id);
  boost::asio::awaitable<CoreResult<attachments::AttachmentMeta>> get_attachment_meta(
      std::string attachment_id);
  boost::asio::awaitable<CoreResult<std::vector<attachments::AttachmentMeta>>>
  list_all_attachments();
  // The plaintext; fetched from the vault room and kept when not held locally.
  boost::asio::awaitable<CoreResult<support::Bytes>> get_attachment_data(
      std::string attachment_id);
  boost::asio::awaitable<CoreResult<std::vector<attachments::AttachmentMeta>>> list_attachments(
      std::string page_id);
  boost::asio::awaitable<CoreResult<void>> rename_attachment(std::string attachment_id,
                                                             std::string name);
  boost::asio::awaitable<CoreResult<void>> set_attachment_folder(
      std::string attachment_id, std::optional<std::string> folder_id);
  boost::asio::awaitable<CoreResult<void>> delete_attachment(std::string attachment_id);
  // Starts the upload as its own task; its outcome reaches nobody.
  void spawn_attachment_upload(std::string attachment_id);

  // --- resource keys and sharing -----------------------------------------
  boost::asio::awaitable<CoreResult<std::vector<std::string>>> list_page_resource_key_ids();
  // Only "pages": takes the body locks of the sorted, deduplicated ids and
  // deletes the keys nothing refers to; the number deleted.
  boost::asio::awaitable<CoreResult<uint32_t>> delete_resource_keys(std::string resource_type,
                                                                    std::vector<std::string> ids);
  // Adopts a key wrapped under this vault key by another device.
  boost::asio::awaitable<CoreResult<void>> upsert_resource_key(std::string resource_type,
                                                               std::string resource_id,
                                                               std::string wrapped_key_b64);
  boost::asio::awaitable<CoreResult<void>> upsert_shared_notebook(std::string notebook_id,
                                                                  std::string role);
  boost::asio::awaitable<CoreResult<void>> upsert_shared_note(std::string page_id,
                                                              std::string role);

  // --- vault-wide records ---------------------------------------------------
  boost::asio::awaitable<CoreResult<std::optional<std::string>>> local_extras();
  boost::asio::awaitable<CoreResult<void>> save_local_extras(std::string json);
  boost::asio::awaitable<CoreResult<std::optional<std::string>>> get_structure_doc();
  boost::asio::awaitable<CoreResult<void>> save_structure_doc(std::string update_b64);
  boost::asio::awaitable<CoreResult<std::optional<std::string>>> get_search_index();
  boost::asio::awaitable<CoreResult<void>> save_search_index(std::string snapshot);
  boost::asio::awaitable<CoreResult<void>> set_applied_body_rev(std::string room_id, int64_t rev);
  boost::asio::awaitable<CoreResult<std::unordered_map<std::string, int64_t>>>
  get_applied_body_revs();

  // --- version history ---------------------------------------------------
  // Stores one captured version payload sealed under its own key; the size
  // of the payload plaintext in bytes.
  boost::asio::awaitable<CoreResult<int64_t>> version_store(
      std::string page_id, std::string version_id, std::string key_b64, std::string update_b64,
      std::optional<std::string> meta_json, std::string kind, std::optional<std::string> label);
  // A version's payload from this device, else fetched from the page's room
  // and cached (still sealed).
  boost::asio::awaitable<CoreResult<commands::VersionPayload>> version_payload(
      std::string page_id, std::string version_id, std::string key_b64);
  // Uploads every version payload created offline that is due.
  boost::asio::awaitable<CoreResult<commands::AttachmentBackfillResult>> version_sync_all();
  // Drops the page's stored versions that `live_ids` no longer lists; the
  // number dropped.
  boost::asio::awaitable<CoreResult<uint32_t>> version_gc(std::string page_id,
                                                          std::vector<std::string> live_ids);

  // --- row store ----------------------------------------------------------
  // Applies a local row batch for an owner or editor: rows, registers and
  // the outbox entry in one transaction. VaultLocked while no row store is
  // open; a viewer or unknown role is refused before anything is locked.
  boost::asio::awaitable<CoreResult<row_store::RowApplyResult>> row_store_apply_local_batch(
      row_store::RowOpBatch batch, row_store::LocalRowWriteRole role);
  // The database's table and live columns for the SQL console.
  boost::asio::awaitable<CoreResult<row_store::SqlCatalog>> row_store_catalog(std::string database_id);
  // Moves the database's migration one phase forward when its proofs hold.
  boost::asio::awaitable<CoreResult<row_store::RowMigrationState>> row_store_migration_advance(
      std::string database_id, row_store::RowMigrationPhase target);
  // What the database's table holds now at the relay-confirmed horizon.
  boost::asio::awaitable<CoreResult<row_store::MigrationBackfillCheckpoint>>
  row_store_migration_projection_checkpoint(std::string database_id);
  // Evidence supplied by the caller proves nothing: this runs the checks
  // and always refuses; evidence enters through the relay attestation.
  boost::asio::awaitable<CoreResult<row_store::RowMigrationState>> row_store_migration_record_evidence(
      row_store::RowMigrationEvidence evidence);
  // Publishes this device's projection checkpoint to the database's room and
  // records parity evidence once another client has signed the same one.
  // No lock is held while the relay answers.
  boost::asio::awaitable<CoreResult<row_store::RowMigrationState>> row_store_migration_attest_projection(
      std::string database_id);
  // Copies one bounded batch of legacy rows and advances the checkpoint; a
  // batch sent again is answered from the stored state.
  boost::asio::awaitable<CoreResult<row_store::RowMigrationState>> row_store_migration_backfill(
      row_store::MigrationBackfillBatch batch);
  // Decides once whether a database may reach native storage; later calls
  // return the stored state.
  boost::asio::awaitable<CoreResult<row_store::RowMigrationState>> row_store_migration_preflight(
      row_store::MigrationPreflightInput input);
  // The database's migration state, loaded and validated; writes nothing.
  boost::asio::awaitable<CoreResult<row_store::RowMigrationState>> row_store_migration_state(
      std::string database_id);
  // Applies a shadowed database's schema and replaces its rows.
  boost::asio::awaitable<CoreResult<void>> row_store_reconcile_shadow(row_store::DatabaseSchema schema,
                                                                      std::vector<row_store::ShadowRow> rows);

  // --- row windows and read-only SQL -------------------------------------
  // One window of a native database from a JSON request; the reply is JSON.
  boost::asio::awaitable<CoreResult<std::string>> row_store_page_window_json(std::string request_json);
  // The default window: every column, "_sort_key" order, forward.
  boost::asio::awaitable<CoreResult<row_store::window::RowPage>> row_store_page_window(
      std::string database_id, std::optional<std::string> cursor, uint32_t limit,
      std::optional<uint64_t> expected_schema_revision);
  // The exact number of rows of a native database.
  boost::asio::awaitable<CoreResult<uint64_t>> row_store_page_count(std::string database_id,
                                                                    std::optional<uint64_t> expected_schema_revision);
  // Runs one read-only SELECT on a connection of its own under `query_id`;
  // blocks a runtime thread for at most the request's time limit.
  boost::asio::awaitable<CoreResult<row_store::query::SqlQueryResult>> row_store_sql_query(
      std::string query_id, row_store::query::SqlQueryRequest request);
  // Interrupts the query running under this id, if any. Runs on the
  // caller's thread.
  CoreResult<void> row_store_cancel_query(const std::string& query_id);
  boost::asio::awaitable<CoreResult<std::vector<std::string>>> row_store_explain_query_plan(std::string sql);
  boost::asio::awaitable<CoreResult<row_store::SavedSqlQuery>> row_store_save_query(
      row_store::query::SavedSqlQueryDraft draft);
  boost::asio::awaitable<CoreResult<std::vector<row_store::SavedSqlQuery>>> row_store_list_saved_queries(
      std::string database_id);
  boost::asio::awaitable<CoreResult<row_store::SavedSqlQuery>> row_store_rename_query(std::string id,
                                                                                     std::string name);
  boost::asio::awaitable<CoreResult<void>> row_store_delete_query(std::string id);
  // --- note catalog and derived index ---------------------------------------
  // Owner unless the notebook is a share held from someone else, then the
  // share's "editor" or "viewer". Records the notebook's note scope in the
  // row store (allowed only for a resolved role).
  boost::asio::awaitable<CoreResult<NoteNotebookRole>> note_catalog_notebook_role(std::string notebook_id);
  // Commits one note op made here: effect, sealed outbox copy and local
  // origin in one row-store transaction. Result: the apply result's JSON.
  boost::asio::awaitable<CoreResult<std::string>> note_catalog_apply_local_json(std::string note_op_json);
  // One bounded, read-only window of a notebook's catalog as JSON.
  boost::asio::awaitable<CoreResult<std::string>> note_catalog_window_json(std::string request_json);
  boost::asio::awaitable<CoreResult<std::string>> note_derived_backlinks_json(std::string notebook_id,
                                                                             std::string target_note_id,
                                                                             uint32_t limit);
  boost::asio::awaitable<CoreResult<std::string>> note_derived_references_json(std::string notebook_id,
                                                                              std::string kind,
                                                                              std::string target_id, uint32_t limit);
  boost::asio::awaitable<CoreResult<std::string>> note_derived_search_json(std::string notebook_id,
                                                                          std::string query, uint32_t limit);
  boost::asio::awaitable<CoreResult<void>> note_derived_upsert_json(std::string projection_json);
  boost::asio::awaitable<CoreResult<void>> note_derived_delete(std::string note_id, std::string notebook_id);
  boost::asio::awaitable<CoreResult<std::string>> note_derived_rebuild_batch_json(std::string batch_json);
  boost::asio::awaitable<CoreResult<std::string>> note_derived_rebuild_clear_json(std::string notebook_id);
  // The notebook's note migration: scanner facts, backfill batches, the
  // stored state, and one step of the phase machine (evidence only through
  // relay attestation, native only through the relay's cutover).
  boost::asio::awaitable<CoreResult<std::string>> note_catalog_migration_preflight_json(std::string input_json);
  boost::asio::awaitable<CoreResult<std::string>> note_catalog_migration_backfill_json(std::string batch_json);
  boost::asio::awaitable<CoreResult<std::string>> note_catalog_migration_state_json(std::string notebook_id);
  boost::asio::awaitable<CoreResult<std::string>> note_catalog_migration_advance_json(
      std::string notebook_id, std::string target_json, std::optional<std::string> evidence_json);
  // The bridge journal between the legacy page list and the catalog.
  boost::asio::awaitable<CoreResult<void>> note_bridge_upsert_json(std::string intent_json);
  boost::asio::awaitable<CoreResult<std::string>> note_bridge_apply_catalog_json(std::string request_json);
  boost::asio::awaitable<CoreResult<std::string>> note_bridge_claim_json(uint32_t limit);
  boost::asio::awaitable<CoreResult<void>> note_bridge_mark_legacy_done(std::string op_id);
  boost::asio::awaitable<CoreResult<bool>> note_bridge_complete(std::string op_id);
  // Cross-notebook moves: one move with its page body's key change, and the
  // start-up worker that finishes interrupted ones ("[]" on success).
  boost::asio::awaitable<CoreResult<std::string>> note_catalog_move_json(std::string move_json);
  boost::asio::awaitable<CoreResult<std::string>> note_catalog_resume_moves_json(uint32_t limit);

  // --- sync ---------------------------------------------------------------
  // Flushes and stops every live room in a fixed order, or refuses with
  // everything still running when a page room cannot be flushed.
  boost::asio::awaitable<CoreResult<void>> stop_sync();

  // --- rooms on demand and cached roles ------------------------------------
  // Closing stops one room's task and waits for it; every local record
  // stays. Without an engine there is nothing to close.
  boost::asio::awaitable<CoreResult<void>> close_database_row_room(std::string database_id);
  boost::asio::awaitable<CoreResult<void>> close_note_catalog_room(std::string notebook_id);
  // The cached role in a shared notebook or note; nothing when not shared.
  boost::asio::awaitable<CoreResult<std::optional<std::string>>> notebook_role_local(std::string notebook_id);
  boost::asio::awaitable<CoreResult<std::optional<std::string>>> note_role_local(std::string page_id);
  // The vault sync switch; disabling leaves a running engine running.
  boost::asio::awaitable<CoreResult<bool>> sync_enabled();
  boost::asio::awaitable<CoreResult<void>> sync_disable();
  // Takes every session's live room out of its slot and releases it.
  void destroy_sevo_text_sync_rooms();

  // Slots the sync and edit-session modules fill.
  void set_sync_engine(std::shared_ptr<sync::SyncEngine> engine);
  std::shared_ptr<sync::SyncEngine> sync_engine() const;
  // Runs `fn` on the text-session map under its mutex (never suspend inside).
  template <class Fn>
  auto with_text_sessions(Fn&& fn) {
    std::lock_guard lock(sessions_mu_);
    return fn(text_sessions_);
  }
  storage::AsyncMutex& room_lock() { return *room_lock_; }

 private:
  MorvaCore(unsigned threads, std::string relay_url, std::shared_ptr<storage::AppState> state,
            std::chrono::milliseconds flush_timeout, std::shared_ptr<relay::RelayClient> relay,
            std::shared_ptr<commands::VersionRelay> version_relay);

  // Setup and unlock: `under_lock` yields the vault key while the main-store
  // lock is held; then the row store opens and the key is installed.
  boost::asio::awaitable<CoreResult<void>> enter_vault(
      error::Result<crypto::Key> (*under_lock)(sqlite::Connection&, storage::AppState&,
                                               std::string_view),
      std::string passphrase);
  // Opens the row store with the vault key, keeps the keychain copy and
  // installs the key.
  boost::asio::awaitable<CoreResult<void>> hold_vault_key(const crypto::Key& vault_key);
  boost::asio::awaitable<CoreResult<std::optional<std::string>>> read_vault_text(
      const storage::VaultTextRecord& record);
  boost::asio::awaitable<CoreResult<void>> save_vault_text(const storage::VaultTextRecord& record,
                                                           std::string text);

  boost::asio::thread_pool runtime_;
  const std::string relay_url_;
  const std::chrono::milliseconds flush_timeout_;
  std::shared_ptr<storage::AppState> state_;
  std::shared_ptr<relay::RelayClient> relay_;
  relay::GenesisEncoder vault_genesis_;
  std::function<boost::asio::awaitable<CoreResult<void>>(std::string)> place_joined_notebook_;
  std::shared_ptr<commands::VersionHistory> versions_;
  // Serialises the vault lifecycle (status, setup, unlock, lock), so a status
  // call can never reinstall a key from the keychain while a lock is
  // emptying the slots, and a lock never runs while a setup or unlock is
  // between filling the identity and the vault-key slots.
  std::shared_ptr<storage::AsyncMutex> lifecycle_lock_ = storage::AsyncMutex::create();

  mutable std::mutex engine_mu_;
  std::shared_ptr<sync::SyncEngine> engine_;  // guarded by engine_mu_
  std::mutex sessions_mu_;
  std::unordered_map<std::string, TextSession> text_sessions_;  // guarded by sessions_mu_
  std::shared_ptr<storage::AsyncMutex> room_lock_ = storage::AsyncMutex::create();
  std::shared_ptr<NoteCatalogHost> note_host_;  // set once by create()

  // One cross-notebook move from its ledger phase on: the flow behind
  // note_catalog_move_json and each move of the resume worker.
  boost::asio::awaitable<CoreResult<std::string>> run_note_move(codecs::NoteMove move);
};

}  // namespace morva::ffi
