#include "morva/note_catalog/bridge.h"

#include <limits>

#include "morva/codecs/sync/json_io.h"
#include "morva/note_catalog/local_commit.h"
#include "morva/row_store/clock.h"
#include "support/encoding.h"
#include "support/sha256.h"
#include "try.h"

namespace morva::row_store::note_catalog {

namespace {

std::string payload_hash(support::ByteView payload) { return support::sha256_hex(payload); }

RowStoreError write_denied() { return RowStoreError(RowStoreError::Kind::NativeWriteDenied); }

}  // namespace

Result<void> validate_bridge_intent(const NoteBridgeIntent& intent) {
  RS_TRY(validate_id(intent.opId, "bridge op id"));
  RS_TRY(validate_id(intent.notebookId, "bridge notebook id"));
  RS_TRY(validate_id(intent.noteId, "bridge note id"));
  if (intent.payload.empty() || intent.payload.size() > kMaxBridgePayloadBytes ||
      intent.payloadHash != payload_hash(intent.payload)) {
    return support::fail(schema_error("bridge payload or hash is invalid"));
  }
  return {};
}

Result<void> upsert_bridge_intent(Db& db, const NoteBridgeIntent& intent, const support::Clock& clock) {
  RS_TRY(validate_bridge_intent(intent));
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  auto st = db.prepare(
      "SELECT notebook_id,note_id,direction,payload_hash FROM _morva_note_bridge_intents WHERE op_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, intent.opId));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (*row) {
    std::string stored[4];
    for (int i = 0; i < 4; ++i) {
      auto t = st->get_text(i);
      if (!t) return support::fail(t.error());
      stored[i] = std::move(*t);
    }
    const auto& [notebook, note, direction, hash] = stored;
    if (notebook != intent.notebookId || note != intent.noteId ||
        direction != codecs::note_bridge_direction_name(intent.direction) || hash != intent.payloadHash) {
      return support::fail(schema_error("bridge op id is bound to different intent data"));
    }
    return tx->commit();
  }
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  auto ins = db.prepare(
      "INSERT INTO _morva_note_bridge_intents(op_id,notebook_id,note_id,direction,payload,payload_hash,legacy_done,"
      "catalog_done,lease_until,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,0,?9)");
  if (!ins) return support::fail(ins.error());
  RS_TRY(ins->bind_text(1, intent.opId));
  RS_TRY(ins->bind_text(2, intent.notebookId));
  RS_TRY(ins->bind_text(3, intent.noteId));
  RS_TRY(ins->bind_text(4, codecs::note_bridge_direction_name(intent.direction)));
  RS_TRY(ins->bind(5, SqlValue(intent.payload)));
  RS_TRY(ins->bind_text(6, intent.payloadHash));
  RS_TRY(ins->bind_int(7, intent.legacyDone ? 1 : 0));
  RS_TRY(ins->bind_int(8, intent.catalogDone ? 1 : 0));
  RS_TRY(ins->bind_int(9, *now));
  RS_TRY(ins->run());
  return tx->commit();
}

Result<NoteApplyResult> apply_bridge_catalog(Db& db, const NoteBridgeIntent& intent, const NoteOp& op,
                                             bool writer_allowed, support::ByteView sealed,
                                             const support::Clock& clock) {
  RS_TRY(validate_bridge_intent(intent));
  RS_TRY(validate_op(op));
  if (!writer_allowed || intent.direction == NoteBridgeDirection::kCatalogToLegacy ||
      op.notebookId != intent.notebookId || op.noteId != intent.noteId) {
    return support::fail(write_denied());
  }
  // The room sends nothing larger, so the outbox takes nothing larger.
  if (sealed.empty() || sealed.size() > kMaxOutboxCiphertextBytes) {
    return support::fail(schema_error("bridge catalog ciphertext is invalid"));
  }
  const std::string replay = codecs::to_json(op);
  if (replay.size() > kMaxRoomPlaintextBytes) {
    return support::fail(schema_error("local note operation replay payload exceeds its bound"));
  }
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  {
    auto st = db.prepare("SELECT payload,payload_hash FROM _morva_note_bridge_intents WHERE op_id=?1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, intent.opId));
    auto row = st->step();
    if (!row) return support::fail(row.error());
    if (!*row) return support::fail(schema_error("bridge intent is missing"));
    auto payload = st->get_bytes(0);
    auto hash = st->get_text(1);
    if (!payload) return support::fail(payload.error());
    if (!hash) return support::fail(hash.error());
    if (*payload != intent.payload || *hash != intent.payloadHash || *hash != payload_hash(*payload)) {
      return support::fail(schema_error("bridge intent payload hash mismatch"));
    }
    auto stored_op = codecs::from_json_bytes<NoteOp>(*payload);
    if (!stored_op) {
      return support::fail(RowStoreError(RowStoreError::Kind::Serialization, stored_op.error().text()));
    }
    if (*stored_op != op) return support::fail(schema_error("bridge catalog operation does not match intent payload"));
  }
  auto result = apply_note_op(db, op);
  if (!result) return support::fail(result.error());
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  {
    auto st = db.prepare(
        "INSERT OR IGNORE INTO morva_note_outbox(op_id,notebook_id,note_id,ciphertext,local_op,created_at) "
        "VALUES(?1,?2,?3,?4,?5,?6)");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, op.opId));
    RS_TRY(st->bind_text(2, op.notebookId));
    RS_TRY(st->bind_text(3, op.noteId));
    RS_TRY(st->bind(4, SqlValue(support::Bytes(sealed.begin(), sealed.end()))));
    const auto bytes = support::as_bytes(replay);
    RS_TRY(st->bind(5, SqlValue(support::Bytes(bytes.begin(), bytes.end()))));
    RS_TRY(st->bind_int(6, *now));
    RS_TRY(st->run());
    if (db.changes() == 0) result->duplicate = true;
  }
  {
    auto st = db.prepare(
        "INSERT OR IGNORE INTO _morva_note_local_op_origins(op_id,notebook_id,created_at) VALUES(?1,?2,?3)");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, op.opId));
    RS_TRY(st->bind_text(2, op.notebookId));
    RS_TRY(st->bind_int(3, *now));
    RS_TRY(st->run());
  }
  {
    auto st = db.prepare("UPDATE _morva_note_bridge_intents SET catalog_done=1,lease_until=0,updated_at=?2 WHERE op_id=?1");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_text(1, intent.opId));
    RS_TRY(st->bind_int(2, *now));
    RS_TRY(st->run());
  }
  RS_TRY(tx->commit());
  return std::move(*result);
}

Result<std::vector<NoteBridgeIntent>> claim_bridge_intents(Db& db, uint32_t limit, const support::Clock& clock) {
  const int64_t bounded = limit == 0 ? 1 : (limit > 1000 ? 1000 : static_cast<int64_t>(limit));
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  if (*now > std::numeric_limits<int64_t>::max() - kBridgeLeaseMs) {
    return support::fail(RowStoreError(RowStoreError::Kind::ClockBeforeEpoch));
  }
  const int64_t lease_end = *now + kBridgeLeaseMs;
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  std::vector<NoteBridgeIntent> claimed;
  {
    auto st = db.prepare(
        "SELECT op_id,notebook_id,note_id,direction,payload,payload_hash,legacy_done,catalog_done FROM "
        "_morva_note_bridge_intents WHERE (legacy_done=0 OR catalog_done=0) AND lease_until<=?1 ORDER BY "
        "updated_at,op_id LIMIT ?2");
    if (!st) return support::fail(st.error());
    RS_TRY(st->bind_int(1, *now));
    RS_TRY(st->bind_int(2, bounded));
    for (;;) {
      auto row = st->step();
      if (!row) return support::fail(row.error());
      if (!*row) break;
      NoteBridgeIntent intent;
      std::string* texts[] = {&intent.opId, &intent.notebookId, &intent.noteId};
      for (int i = 0; i < 3; ++i) {
        auto t = st->get_text(i);
        if (!t) return support::fail(t.error());
        *texts[i] = std::move(*t);
      }
      auto direction = st->get_text(3);
      if (!direction) return support::fail(direction.error());
      auto parsed = codecs::parse_note_bridge_direction(*direction);
      if (!parsed) return support::fail(schema_error("bridge direction is invalid"));
      intent.direction = *parsed;
      auto payload = st->get_bytes(4);
      auto hash = st->get_text(5);
      auto legacy = st->get_int(6);
      auto catalog = st->get_int(7);
      if (!payload) return support::fail(payload.error());
      if (!hash) return support::fail(hash.error());
      if (!legacy) return support::fail(legacy.error());
      if (!catalog) return support::fail(catalog.error());
      intent.payload = std::move(*payload);
      intent.payloadHash = std::move(*hash);
      intent.legacyDone = *legacy != 0;
      intent.catalogDone = *catalog != 0;
      RS_TRY(validate_bridge_intent(intent));
      claimed.push_back(std::move(intent));
    }
  }
  auto lease = db.prepare("UPDATE _morva_note_bridge_intents SET lease_until=?2,updated_at=?3 WHERE op_id=?1");
  if (!lease) return support::fail(lease.error());
  for (const auto& intent : claimed) {
    RS_TRY(lease->reset());
    RS_TRY(lease->bind_text(1, intent.opId));
    RS_TRY(lease->bind_int(2, lease_end));
    RS_TRY(lease->bind_int(3, *now));
    RS_TRY(lease->run());
  }
  RS_TRY(tx->commit());
  return claimed;
}

Result<void> mark_bridge_legacy_done(Db& db, std::string_view op_id, const support::Clock& clock) {
  RS_TRY(validate_id(op_id, "bridge op id"));
  auto now = now_millis(clock);
  if (!now) return support::fail(now.error());
  auto st = db.prepare("UPDATE _morva_note_bridge_intents SET legacy_done=1,lease_until=0,updated_at=?2 WHERE op_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, op_id));
  RS_TRY(st->bind_int(2, *now));
  return st->run();
}

Result<bool> complete_bridge_intent(Db& db, std::string_view op_id) {
  RS_TRY(validate_id(op_id, "bridge op id"));
  auto st = db.prepare("DELETE FROM _morva_note_bridge_intents WHERE op_id=?1 AND legacy_done=1 AND catalog_done=1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, op_id));
  RS_TRY(st->run());
  return db.changes() > 0;
}

}  // namespace morva::row_store::note_catalog
