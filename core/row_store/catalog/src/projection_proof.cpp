#include "morva/note_catalog/projection_proof.h"

#include <algorithm>

#include "morva/note_catalog/migration.h"
#include "morva/note_catalog/sync_cursors.h"
#include "morva/row_store/note_export.h"

namespace morva::row_store::note_migration {

namespace {

bool is_lower_hex_digest(std::string_view s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Reads inside one deferred transaction and always ends it with ROLLBACK:
// nothing here writes, and every value must come from one state.
class ReadTx {
 public:
  explicit ReadTx(Db& db) : db_(db), open_(db.exec("BEGIN").has_value()) {}
  ReadTx(const ReadTx&) = delete;
  ReadTx& operator=(const ReadTx&) = delete;
  ~ReadTx() {
    if (open_) (void)db_.exec("ROLLBACK");
  }
  bool open() const { return open_; }

 private:
  Db& db_;
  bool open_;
};

}  // namespace

support::Result<NoteMigrationRelayCheckpoint, std::string> projection_checkpoint(Db& db,
                                                                                 std::string_view notebook_id) {
  using support::fail;
  if (!validate_id(notebook_id, "notebook id")) return fail(std::string("note migration notebook id is invalid"));
  ReadTx tx(db);
  if (!tx.open()) return fail(std::string("note migration state unavailable: could not begin a read transaction"));

  auto state = load_state(db, notebook_id);
  if (!state) return fail("note migration state unavailable: " + state.error().text());
  if (state->phase != codecs::NoteMigrationPhase::kDual && state->phase != codecs::NoteMigrationPhase::kVerified &&
      state->phase != codecs::NoteMigrationPhase::kNative) {
    return fail(std::string("note migration must reach dual before attestation"));
  }
  auto backfill = load_backfill_checkpoint(db, notebook_id);
  if (!backfill) return fail("note migration state unavailable: " + backfill.error().text());
  if (!*backfill || !(*backfill)->complete) return fail(std::string("note migration backfill is incomplete"));

  const std::string room = "notes:" + std::string(notebook_id);
  auto cursor = load_sync_cursor(db, room);
  if (!cursor) return fail("note catalog relay cursor unavailable: " + cursor.error().text());
  if (!*cursor) return fail(std::string("note catalog has no relay-confirmed horizon"));
  const SyncCursor& c = **cursor;
  if (c.room_id != room || c.last_seq < 0) {
    return fail(std::string("note catalog relay cursor does not match canonical room"));
  }
  // The projection counts only when this device has adopted a snapshot
  // that its confirmed horizon covers (a device that joined late).
  if (!c.snapshot_blob_id || !c.snapshot_upto_seq || *c.snapshot_upto_seq > c.last_seq) {
    return fail(std::string("note migration requires a persisted snapshot/late-join receipt"));
  }

  auto digest = note_projection_digest(db, notebook_id, c.last_seq);
  if (!digest) return fail("note projection snapshot unavailable: " + digest.error().text());
  NoteMigrationRelayCheckpoint checkpoint;
  checkpoint.count = digest->note_count;
  checkpoint.canonicalHash = digest->canonical_hash;
  std::string* components[] = {&checkpoint.parentGraphHash, &checkpoint.orderHash, &checkpoint.tombstoneHash};
  const std::string_view fields[] = {"parent_id", "sort_key", "trashed"};
  for (size_t i = 0; i < 3; ++i) {
    auto h = note_projection_component_hash(db, notebook_id, fields[i]);
    if (!h) return fail("note projection snapshot unavailable: " + h.error().text());
    *components[i] = std::move(*h);
  }
  if (!is_lower_hex_digest(checkpoint.canonicalHash)) {
    return fail(std::string("note projection snapshot is not canonical"));
  }
  if (checkpoint.count != (*backfill)->noteCount) {
    return fail(std::string("note projection count differs from completed backfill"));
  }
  checkpoint.snapshotUptoSeq = c.last_seq;
  checkpoint.lateJoinVerified = true;
  return checkpoint;
}

codecs::NoteMigrationEvidence evidence_from_checkpoints(std::string_view notebook_id, std::string_view local_client,
                                                        const NoteMigrationRelayCheckpoint& local,
                                                        std::string_view peer_client,
                                                        const NoteMigrationRelayCheckpoint& peer) {
  codecs::NoteMigrationEvidence e;
  e.notebookId = std::string(notebook_id);
  e.localClientId = std::string(local_client);
  e.peerClientId = std::string(peer_client);
  e.localCount = local.count;
  e.peerCount = peer.count;
  e.localCanonicalHash = local.canonicalHash;
  e.peerCanonicalHash = peer.canonicalHash;
  e.localParentGraphHash = local.parentGraphHash;
  e.peerParentGraphHash = peer.parentGraphHash;
  e.localOrderHash = local.orderHash;
  e.peerOrderHash = peer.orderHash;
  e.localTombstoneHash = local.tombstoneHash;
  e.peerTombstoneHash = peer.tombstoneHash;
  e.localSnapshotUptoSeq = local.snapshotUptoSeq;
  e.peerSnapshotUptoSeq = peer.snapshotUptoSeq;
  e.lateJoinVerified = local.lateJoinVerified && peer.lateJoinVerified;
  e.notebookSchemaGateObserved = true;
  e.noteCatalogSchemaGateObserved = true;
  return e;
}

}  // namespace morva::row_store::note_migration
