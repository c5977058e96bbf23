#include "morva/note_catalog/local_commit.h"

#include "morva/codecs/sync/json_io.h"
#include "morva/row_store/clock.h"
#include "try.h"

namespace morva::row_store::note_catalog {

Result<NoteApplyResult> commit_local_note_op(Db& db, const NoteOp& op, support::ByteView sealed,
                                             const support::Clock& clock) {
  RS_TRY(validate_op(op));
  if (sealed.empty() || sealed.size() > kMaxOutboxCiphertextBytes) {
    return support::fail(schema_error("note outbox ciphertext is empty or exceeds its bound"));
  }
  const std::string replay = codecs::to_json(op);
  if (replay.size() > kMaxRoomPlaintextBytes) {
    return support::fail(schema_error("local note operation replay payload exceeds its bound"));
  }
  auto tx = ImmediateTx::begin(db);
  if (!tx) return support::fail(tx.error());
  auto result = apply_note_op(db, op);
  if (!result) return support::fail(result.error());

  auto created = now_millis(clock);
  if (!created) return support::fail(created.error());
  auto outbox = db.prepare(
      "INSERT OR IGNORE INTO morva_note_outbox(op_id,notebook_id,note_id,ciphertext,local_op,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6)");
  if (!outbox) return support::fail(outbox.error());
  RS_TRY(outbox->bind_text(1, op.opId));
  RS_TRY(outbox->bind_text(2, op.notebookId));
  RS_TRY(outbox->bind_text(3, op.noteId));
  RS_TRY(outbox->bind(4, SqlValue(support::Bytes(sealed.begin(), sealed.end()))));
  const auto replay_bytes = support::as_bytes(replay);
  RS_TRY(outbox->bind(5, SqlValue(support::Bytes(replay_bytes.begin(), replay_bytes.end()))));
  RS_TRY(outbox->bind_int(6, *created));
  RS_TRY(outbox->run());
  if (db.changes() == 0 && !result->duplicate) {
    return support::fail(schema_error("note op id is already bound to another outbox entry"));
  }

  auto origin_time = now_millis(clock);
  if (!origin_time) return support::fail(origin_time.error());
  auto origin =
      db.prepare("INSERT OR IGNORE INTO _morva_note_local_op_origins(op_id,notebook_id,created_at) VALUES(?1,?2,?3)");
  if (!origin) return support::fail(origin.error());
  RS_TRY(origin->bind_text(1, op.opId));
  RS_TRY(origin->bind_text(2, op.notebookId));
  RS_TRY(origin->bind_int(3, *origin_time));
  RS_TRY(origin->run());
  RS_TRY(tx->commit());
  return std::move(*result);
}

}  // namespace morva::row_store::note_catalog
