#include "morva/note_catalog/migration.h"

#include <unicode/utf8.h>

#include <limits>

#include "morva/codecs/sync/json_io.h"
#include "morva/note_catalog/ops.h"
#include "morva/note_catalog/registers.h"
#include "morva/row_store/clock.h"
#include "support/encoding.h"
#include "support/sha256.h"
#include "support/utf8.h"
#include "try.h"

namespace morva::row_store::note_migration {

namespace {

RowStoreError serialization_error(const support::json::Error& e) {
  return RowStoreError(RowStoreError::Kind::Serialization, e.text());
}

template <class T>
Result<std::optional<T>> read_blob(const Stmt& st, int col) {
  auto blob = st.get_optional_blob(col);
  if (!blob) return support::fail(blob.error());
  if (!*blob) return std::optional<T>();
  auto v = codecs::from_json_bytes<T>(**blob);
  if (!v) return support::fail(serialization_error(v.error()));
  return std::optional<T>(std::move(*v));
}

SqlValue json_blob(const std::string& json) {
  const auto bytes = support::as_bytes(json);
  return SqlValue(support::Bytes(bytes.begin(), bytes.end()));
}

bool is_lower_sha256(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<int64_t> count_to_i64(uint64_t v, std::string_view message) {
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return support::fail(schema_error(std::string(message)));
  }
  return static_cast<int64_t>(v);
}

// Runs `work` in one IMMEDIATE transaction; on success commits and reads
// the state back.
template <class Fn>
Result<NoteMigrationState> transact_state(Db& db, std::string_view notebook_id, Fn&& work) {
  {
    auto tx = ImmediateTx::begin(db);
    if (!tx) return support::fail(tx.error());
    if (auto r = work(); !r) return support::fail(r.error());
    RS_TRY(tx->commit());
  }
  return load_state(db, notebook_id);
}

Result<void> run_text(Db& db, std::string_view sql, std::string_view a) {
  auto st = db.prepare(sql);
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, a));
  return st->run();
}

}  // namespace

Result<void> validate_id(std::string_view value, std::string_view label) {
  bool ok = value.size() <= 512 && !support::trim_unicode_space(value).empty();
  const auto* p = reinterpret_cast<const uint8_t*>(value.data());
  const int32_t n = static_cast<int32_t>(value.size());
  for (int32_t i = 0; ok && i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c >= 0 && (c < 0x20 || (c >= 0x7F && c <= 0x9F))) ok = false;
  }
  if (!ok) return support::fail(schema_error("invalid " + std::string(label)));
  return {};
}


Result<std::optional<NoteMigrationBackfillCheckpoint>> load_backfill_checkpoint(Db& db, std::string_view notebook_id) {
  auto st = db.prepare(
      "SELECT last_note_id,note_count,canonical_hash,complete FROM _morva_note_backfill_checkpoints WHERE "
      "notebook_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, notebook_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return std::optional<NoteMigrationBackfillCheckpoint>();
  NoteMigrationBackfillCheckpoint c;
  auto last = st->get_optional_text(0);
  auto count = st->get_int(1);
  auto hash = st->get_text(2);
  auto complete = st->get_int(3);
  if (!last) return support::fail(last.error());
  if (!count) return support::fail(count.error());
  if (!hash) return support::fail(hash.error());
  if (!complete) return support::fail(complete.error());
  if (*count < 0) return support::fail(schema_error("negative note backfill count"));
  c.lastNoteId = std::move(*last);
  c.noteCount = static_cast<uint64_t>(*count);
  c.canonicalHash = std::move(*hash);
  c.complete = *complete == 1;
  return std::optional<NoteMigrationBackfillCheckpoint>(std::move(c));
}

Result<NoteMigrationState> load_state(Db& db, std::string_view notebook_id) {
  RS_TRY(validate_id(notebook_id, "notebook id"));
  NoteMigrationState state;
  state.notebookId = std::string(notebook_id);
  {
    auto st = db.prepare("SELECT phase,preflight,blocker_reason,evidence FROM _morva_note_migrations WHERE notebook_id=?1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, notebook_id));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (*row) {
      auto phase_text = st->get_text(0);
      if (!phase_text) return support::fail(phase_text.error());
      auto phase = codecs::parse_note_migration_phase(*phase_text);
      if (!phase) return support::fail(schema_error("unknown persisted note migration phase"));
      state.phase = *phase;
      auto preflight = read_blob<NoteMigrationPreflightReport>(*st, 1);
      if (!preflight) return support::fail(preflight.error());
      state.preflight = std::move(*preflight);
      auto blocker = st->get_optional_text(2);
      if (!blocker) return support::fail(blocker.error());
      state.blockerReason = std::move(*blocker);
      auto evidence = read_blob<NoteMigrationEvidence>(*st, 3);
      if (!evidence) return support::fail(evidence.error());
      state.evidence = std::move(*evidence);
    }
  }
  auto checkpoint = load_backfill_checkpoint(db, notebook_id);
  if (!checkpoint) return support::fail(checkpoint.error());
  state.checkpoint = std::move(*checkpoint);
  return state;
}

Result<void> validate_evidence(std::string_view notebook_id, const NoteMigrationEvidence& e,
                               const std::optional<NoteMigrationBackfillCheckpoint>& checkpoint) {
  const bool parity = e.notebookId == notebook_id && !e.localClientId.empty() && !e.peerClientId.empty() &&
                      e.localClientId != e.peerClientId && e.localCount == e.peerCount &&
                      e.localCanonicalHash == e.peerCanonicalHash && e.localParentGraphHash == e.peerParentGraphHash &&
                      e.localOrderHash == e.peerOrderHash && e.localTombstoneHash == e.peerTombstoneHash &&
                      e.localSnapshotUptoSeq >= 0 && e.localSnapshotUptoSeq == e.peerSnapshotUptoSeq &&
                      e.lateJoinVerified && e.notebookSchemaGateObserved && e.noteCatalogSchemaGateObserved;
  if (!parity) return support::fail(schema_error("note migration parity evidence is incomplete or divergent"));
  for (const std::string* h : {&e.localCanonicalHash, &e.localParentGraphHash, &e.localOrderHash, &e.localTombstoneHash}) {
    if (!is_lower_sha256(*h)) return support::fail(schema_error("note migration evidence hashes must be lowercase SHA-256"));
  }
  if (!checkpoint || !checkpoint->complete || checkpoint->noteCount != e.localCount) {
    return support::fail(schema_error("note migration evidence does not match the completed backfill"));
  }
  return {};
}

Result<NoteMigrationState> record_preflight(Db& db, const NoteMigrationPreflightInput& input,
                                            const support::Clock& clock) {
  RS_TRY(validate_id(input.notebookId, "notebook id"));
  NoteMigrationPreflightReport report{input.notebookId, input.noteCount, true, {}};
  const std::pair<uint64_t, const char*> blockers[] = {
      {input.ambiguousScopeCount, " notes have an ambiguous notebook scope"},
      {input.invalidParentCount, " notes have an invalid or cross-notebook parent"},
      {input.missingBodyKeyCount, " notes are missing a body key"},
      {input.unsupportedLegacyCount, " notes use an unsupported legacy format"}};
  for (const auto& [count, text] : blockers) {
    if (count != 0) report.reasons.push_back(std::to_string(count) + text);
  }
  report.nativeEligible = report.reasons.empty();
  return transact_state(db, input.notebookId, [&]() -> Result<void> {
    auto state = load_state(db, input.notebookId);
    if (!state) return support::fail(state.error());
    if (state->phase != NoteMigrationPhase::kLegacy) {
      return support::fail(schema_error("note migration preflight is immutable after shadow begins"));
    }
    auto now = now_millis(clock);
    if (!now) return support::fail(now.error());
    auto st = db.prepare(
        "INSERT INTO _morva_note_migrations(notebook_id,phase,preflight,blocker_reason,evidence,updated_at) "
        "VALUES(?1,'legacy',?2,?3,NULL,?4) ON CONFLICT(notebook_id) DO UPDATE SET preflight=excluded.preflight,"
        "blocker_reason=excluded.blocker_reason,updated_at=excluded.updated_at");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, input.notebookId));
    RS_TRY(st->bind(2, json_blob(codecs::to_json(report))));
    std::string reasons;
    for (const auto& r : report.reasons) reasons += (reasons.empty() ? "" : "; ") + r;
    RS_TRY(st->bind(3, report.nativeEligible ? SqlValue(SqlNull{}) : SqlValue(reasons)));
    RS_TRY(st->bind_int(4, *now));
    return st->run();
  });
}

Result<NoteMigrationState> advance(Db& db, std::string_view notebook_id, NoteMigrationPhase target,
                                   const std::optional<NoteMigrationEvidence>& evidence, const support::Clock& clock) {
  RS_TRY(validate_id(notebook_id, "notebook id"));
  return transact_state(db, notebook_id, [&]() -> Result<void> {
    auto state = load_state(db, notebook_id);
    if (!state) return support::fail(state.error());
    const auto name = [](NoteMigrationPhase p) { return std::string(codecs::note_migration_phase_name(p)); };
    if (state->phase == target) {
      if (evidence && state->evidence && *evidence != *state->evidence) {
        return support::fail(schema_error("note migration evidence changed after verification"));
      }
      return {};
    }
    if (state->phase == NoteMigrationPhase::kNative) return support::fail(schema_error("native note migration is terminal"));
    auto now = now_millis(clock);
    if (!now) return support::fail(now.error());
    if (target == NoteMigrationPhase::kLegacy) {
      auto st = db.prepare(
          "UPDATE _morva_note_migrations SET phase='legacy',blocker_reason=NULL,evidence=NULL,updated_at=?2 WHERE "
          "notebook_id=?1");
      if (!st) return support::fail(st.error());
      RS_TRY(st->bind_text(1, notebook_id));
      RS_TRY(st->bind_int(2, *now));
      RS_TRY(st->run());
      // A completed checkpoint or used batch ids would refuse the next
      // backfill; a reset starts the notebook over.
      RS_TRY(run_text(db, "DELETE FROM _morva_note_backfill_checkpoints WHERE notebook_id=?1", notebook_id));
      RS_TRY(run_text(db, "DELETE FROM _morva_note_backfill_batches WHERE notebook_id=?1", notebook_id));
      return {};
    }
    if (static_cast<int>(target) != static_cast<int>(state->phase) + 1) {
      return support::fail(
          schema_error("invalid note migration transition " + name(state->phase) + " -> " + name(target)));
    }
    std::optional<std::string> stored = state->evidence ? std::optional(codecs::to_json(*state->evidence)) : std::nullopt;
    switch (target) {
      case NoteMigrationPhase::kShadow: {
        if (!state->preflight) return support::fail(schema_error("note migration preflight is required"));
        if (!state->preflight->nativeEligible) {
          std::string reasons;
          for (const auto& r : state->preflight->reasons) reasons += (reasons.empty() ? "" : "; ") + r;
          return support::fail(schema_error("note migration preflight is blocked: " + reasons));
        }
        break;
      }
      case NoteMigrationPhase::kDual:
        if (!state->checkpoint || !state->checkpoint->complete) {
          return support::fail(schema_error("note backfill must be complete before dual-write"));
        }
        if (!state->preflight) return support::fail(schema_error("note migration preflight is missing"));
        if (state->checkpoint->noteCount != state->preflight->noteCount) {
          return support::fail(schema_error("completed note backfill count does not match preflight"));
        }
        break;
      case NoteMigrationPhase::kVerified:
        if (!evidence) return support::fail(schema_error("two-client note parity evidence is required"));
        RS_TRY(validate_evidence(notebook_id, *evidence, state->checkpoint));
        stored = codecs::to_json(*evidence);
        break;
      case NoteMigrationPhase::kNative:
        // Native is written only together with the relay's cutover receipt.
        return support::fail(schema_error("native migration is missing its cutover receipt"));
      case NoteMigrationPhase::kLegacy:
        break;
    }
    auto st = db.prepare(
        "UPDATE _morva_note_migrations SET phase=?2,blocker_reason=NULL,evidence=?3,updated_at=?4 WHERE notebook_id=?1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, notebook_id));
    RS_TRY(st->bind_text(2, name(target)));
    RS_TRY(st->bind(3, stored ? json_blob(*stored) : SqlValue(SqlNull{})));
    RS_TRY(st->bind_int(4, *now));
    return st->run();
  });
}

Result<void> validate_batch(const NoteMigrationBackfillBatch& b) {
  RS_TRY(validate_id(b.notebookId, "notebook id"));
  RS_TRY(validate_id(b.batchId, "backfill batch id"));
  if (b.ops.size() > kMaxBackfillOps) {
    return support::fail(schema_error("note backfill batch exceeds " + std::to_string(kMaxBackfillOps) + " notes"));
  }
  if (b.ops.empty() && !b.complete) return support::fail(schema_error("an empty note backfill batch must complete the scan"));
  const std::string* previous = nullptr;
  for (const auto& op : b.ops) {
    if (op.notebookId != b.notebookId) {
      return support::fail(schema_error("note backfill op notebook scope does not match its batch"));
    }
    if (previous && !(*previous < op.noteId)) {
      return support::fail(schema_error("note backfill ops must contain unique, strictly sorted note ids"));
    }
    previous = &op.noteId;
  }
  return {};
}

std::string input_hash(const NoteMigrationBackfillBatch& batch) {
  return support::sha256_hex(support::as_bytes(codecs::to_json(batch)));
}

Result<NoteMigrationBackfillCheckpoint> apply_backfill_batch(Db& db, const NoteMigrationBackfillBatch& b,
                                                             const support::Clock& clock) {
  RS_TRY(validate_batch(b));
  const std::string hash = input_hash(b);
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  {
    auto st = db.prepare("SELECT input_hash FROM _morva_note_backfill_batches WHERE notebook_id=?1 AND batch_id=?2");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, b.notebookId));
    RS_TRY(st->bind_text(2, b.batchId));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (*row) {
      auto stored = st->get_text(0);
      if (!stored) return support::fail(stored.error());
      if (*stored != hash) return support::fail(schema_error("note backfill batch id was reused with different input"));
      auto checkpoint = load_backfill_checkpoint(db, b.notebookId);
      if (!checkpoint) return support::fail(checkpoint.error());
      if (!*checkpoint) return support::fail(schema_error("note backfill checkpoint is missing"));
      return std::move(**checkpoint);
    }
  }
  auto state = load_state(db, b.notebookId);
  if (!state) return support::fail(state.error());
  if (state->phase != NoteMigrationPhase::kShadow) return support::fail(schema_error("note backfill requires shadow phase"));
  const auto& previous = state->checkpoint;
  if (previous && previous->complete) return support::fail(schema_error("note backfill is already complete"));
  if (previous && previous->lastNoteId && !b.ops.empty() && !(*previous->lastNoteId < b.ops.front().noteId)) {
    return support::fail(schema_error("note backfill batches must advance in note-id order"));
  }
  for (const auto& op : b.ops) {
    RS_TRY(note_catalog::validate_op(op));
    auto applied = note_catalog::apply_note_op(db, op);
    if (!applied) return support::fail(applied.error());
  }
  NoteMigrationBackfillCheckpoint next;
  const uint64_t before = previous ? previous->noteCount : 0;
  if (b.ops.size() > std::numeric_limits<uint64_t>::max() - before) {
    return support::fail(schema_error("note backfill count overflow"));
  }
  next.noteCount = before + b.ops.size();
  const std::string chain = std::string("morva.note-backfill.chain.v1") +
                            (previous ? previous->canonicalHash : std::string("morva.note-backfill.initial.v1")) + hash;
  next.canonicalHash = support::sha256_hex(support::as_bytes(chain));
  next.lastNoteId = b.ops.empty() ? (previous ? previous->lastNoteId : std::nullopt) : std::optional(b.ops.back().noteId);
  next.complete = b.complete;
  auto applied_at = now_millis(clock);
  if (!applied_at) return support::fail(applied_at.error());
  auto count = count_to_i64(next.noteCount, "note backfill count exceeds SQLite");
  if (!count) return support::fail(count.error());
  {
    auto st = db.prepare(
        "INSERT INTO _morva_note_backfill_batches(notebook_id,batch_id,input_hash,first_note_id,last_note_id,"
        "note_count,complete,applied_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, b.notebookId));
    RS_TRY(st->bind_text(2, b.batchId));
    RS_TRY(st->bind_text(3, hash));
    RS_TRY(st->bind(4, b.ops.empty() ? SqlValue(SqlNull{}) : SqlValue(b.ops.front().noteId)));
    RS_TRY(st->bind(5, b.ops.empty() ? SqlValue(SqlNull{}) : SqlValue(b.ops.back().noteId)));
    RS_TRY(st->bind_int(6, static_cast<int64_t>(b.ops.size())));
    RS_TRY(st->bind_int(7, b.complete ? 1 : 0));
    RS_TRY(st->bind_int(8, *applied_at));
    RS_TRY(st->run());
  }
  {
    auto st = db.prepare(
        "INSERT INTO _morva_note_backfill_checkpoints(notebook_id,last_note_id,note_count,canonical_hash,complete,"
        "updated_at) VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(notebook_id) DO UPDATE SET last_note_id=excluded."
        "last_note_id,note_count=excluded.note_count,canonical_hash=excluded.canonical_hash,complete=excluded."
        "complete,updated_at=excluded.updated_at");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, b.notebookId));
    RS_TRY(st->bind(2, next.lastNoteId ? SqlValue(*next.lastNoteId) : SqlValue(SqlNull{})));
    RS_TRY(st->bind_int(3, *count));
    RS_TRY(st->bind_text(4, next.canonicalHash));
    RS_TRY(st->bind_int(5, next.complete ? 1 : 0));
    RS_TRY(st->bind_int(6, *applied_at));
    RS_TRY(st->run());
  }
  RS_TRY(tx->commit());
  return next;
}

Result<NoteMigrationState> commit_native_cutover(Db& db, std::string_view notebook_id,
                                                 const NoteMigrationEvidence& evidence, support::ByteView receipt,
                                                 int64_t marker_upto_seq, const support::Clock& clock) {
  RS_TRY(validate_id(notebook_id, "notebook id"));
  if (marker_upto_seq < 0 || receipt.empty()) return support::fail(schema_error("native cutover receipt is invalid"));
  if (evidence.notebookId != notebook_id) {
    return support::fail(schema_error("native cutover evidence crossed notebook scope"));
  }
  return transact_state(db, notebook_id, [&]() -> Result<void> {
    auto state = load_state(db, notebook_id);
    if (!state) return support::fail(state.error());
    if (state->phase == NoteMigrationPhase::kNative) {
      auto st = db.prepare("SELECT marker_upto_seq,receipt FROM _morva_note_native_cutovers WHERE notebook_id=?1");
      if (!st) return support::fail(st.error());
      RS_TRY(st->bind_text(1, notebook_id));
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) return support::fail(schema_error("native migration is missing its cutover receipt"));
      auto marker = st->get_int(0);
      auto stored = st->get_bytes(1);
      if (!marker) return support::fail(marker.error());
      if (!stored) return support::fail(stored.error());
      if (*marker != marker_upto_seq || !std::equal(stored->begin(), stored->end(), receipt.begin(), receipt.end())) {
        return support::fail(schema_error("native cutover receipt changed after commit"));
      }
      return {};
    }
    if (state->phase != NoteMigrationPhase::kDual && state->phase != NoteMigrationPhase::kVerified) {
      return support::fail(schema_error("native cutover requires dual or verified migration state"));
    }
    if (!state->preflight) return support::fail(schema_error("note migration preflight is required"));
    if (!state->preflight->nativeEligible) return support::fail(schema_error("native cutover preflight is blocked"));
    if (!state->checkpoint || !state->checkpoint->complete) {
      return support::fail(schema_error("native cutover requires completed backfill"));
    }
    if (state->checkpoint->noteCount != state->preflight->noteCount) {
      return support::fail(schema_error("native cutover backfill count does not match preflight"));
    }
    // The receipt's evidence replaces what is stored only once it holds up
    // against this device's own backfill.
    RS_TRY(validate_evidence(notebook_id, evidence, state->checkpoint));
    {
      auto st = db.prepare("SELECT allowed FROM _morva_note_scopes WHERE notebook_id=?1");
      if (!st) return support::fail(st.error());
      RS_TRY(st->bind_text(1, notebook_id));
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row || st->is_null(0) || st->get_int(0).value_or(0) != 1) {
        return support::fail(schema_error("native cutover lacks an authorized note catalog scope"));
      }
    }
    {
      auto st = db.prepare("SELECT last_seq FROM _morva_sync_cursors WHERE room_id=?1");
      if (!st) return support::fail(st.error());
      RS_TRY(st->bind_text(1, "notes:" + std::string(notebook_id)));
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row || st->is_null(0)) return support::fail(schema_error("native cutover lacks a catalog relay cursor"));
      auto last = st->get_int(0);
      if (!last) return support::fail(last.error());
      if (*last < marker_upto_seq) return support::fail(schema_error("native cutover marker has not been synchronized"));
    }
    auto now = now_millis(clock);
    if (!now) return support::fail(now.error());
    {
      auto st = db.prepare(
          "INSERT INTO _morva_note_native_cutovers(notebook_id,marker_upto_seq,receipt,created_at) VALUES(?1,?2,?3,?4)");
      if (!st) return support::fail(st.error());
      RS_TRY(st->bind_text(1, notebook_id));
      RS_TRY(st->bind_int(2, marker_upto_seq));
      RS_TRY(st->bind(3, SqlValue(support::Bytes(receipt.begin(), receipt.end()))));
      RS_TRY(st->bind_int(4, *now));
      RS_TRY(st->run());
    }
    auto st = db.prepare(
        "UPDATE _morva_note_migrations SET phase='native',blocker_reason=NULL,evidence=?2,updated_at=?3 WHERE "
        "notebook_id=?1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, notebook_id));
    RS_TRY(st->bind(2, json_blob(codecs::to_json(evidence))));
    RS_TRY(st->bind_int(3, *now));
    return st->run();
  });
}

Result<std::optional<std::string>> native_notebook_for_note(Db& db, std::string_view note_id) {
  RS_TRY(validate_id(note_id, "note id"));
  auto st = db.prepare(
      "SELECT b.notebook_id,m.phase FROM _morva_note_bindings b LEFT JOIN _morva_note_migrations m USING(notebook_id) "
      "WHERE b.note_id=?1 LIMIT 1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, note_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row || st->is_null(1)) return std::optional<std::string>();
  auto phase = st->get_text(1);
  if (!phase) return support::fail(phase.error());
  auto parsed = codecs::parse_note_migration_phase(*phase);
  if (!parsed) return support::fail(schema_error("unknown persisted note migration phase"));
  if (*parsed != NoteMigrationPhase::kNative) return std::optional<std::string>();
  auto notebook = st->get_text(0);
  if (!notebook) return support::fail(notebook.error());
  return std::optional<std::string>(std::move(*notebook));
}

}  // namespace morva::row_store::note_migration
