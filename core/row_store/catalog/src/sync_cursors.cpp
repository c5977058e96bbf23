#include "morva/note_catalog/sync_cursors.h"

#include "try.h"

namespace morva::row_store {

Result<std::optional<SyncCursor>> load_sync_cursor(Db& db, std::string_view room_id) {
  auto st = db.prepare("SELECT room_id,last_seq,snapshot_blob_id,snapshot_upto_seq FROM _morva_sync_cursors WHERE room_id=?1");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, room_id));
  auto row = st->step();
  if (!row) return support::fail(row.error());
  if (!*row) return std::optional<SyncCursor>();
  SyncCursor c;
  auto room = st->get_text(0);
  auto last = st->get_int(1);
  auto blob = st->get_optional_text(2);
  if (!room) return support::fail(room.error());
  if (!last) return support::fail(last.error());
  if (!blob) return support::fail(blob.error());
  c.room_id = std::move(*room);
  c.last_seq = *last;
  c.snapshot_blob_id = std::move(*blob);
  if (!st->is_null(3)) {
    auto upto = st->get_int(3);
    if (!upto) return support::fail(upto.error());
    c.snapshot_upto_seq = *upto;
  }
  return std::optional<SyncCursor>(std::move(c));
}

Result<void> save_sync_cursor(Db& db, const SyncCursor& c) {
  auto st = db.prepare(
      "INSERT INTO _morva_sync_cursors(room_id,last_seq,snapshot_blob_id,snapshot_upto_seq) VALUES(?1,?2,?3,?4) ON "
      "CONFLICT(room_id) DO UPDATE SET last_seq=excluded.last_seq,snapshot_blob_id=excluded.snapshot_blob_id,"
      "snapshot_upto_seq=excluded.snapshot_upto_seq");
  if (!st) return support::fail(st.error());
  RS_TRY(st->bind_text(1, c.room_id));
  RS_TRY(st->bind_int(2, c.last_seq));
  RS_TRY(st->bind(3, c.snapshot_blob_id ? SqlValue(*c.snapshot_blob_id) : SqlValue(SqlNull{})));
  RS_TRY(st->bind(4, c.snapshot_upto_seq ? SqlValue(*c.snapshot_upto_seq) : SqlValue(SqlNull{})));
  return st->run();
}

}  // namespace morva::row_store
