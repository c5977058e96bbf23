#include "morva/commands/sync_state.h"

#include "morva/storage/store_time.h"
#include "support/encoding.h"

namespace morva::commands {

using error::Error;

Task<std::optional<SyncStateResp>> get_sync_state(storage::AppState& state, std::string room_id) {
  auto store = co_await state.lock_store();
  auto st = store->prepare("SELECT last_seq, sv_acked FROM sync_state WHERE room_id = ?1");
  if (!st) co_return support::fail(std::move(st.error()));
  st->bind(1, room_id);
  auto row = st->step();
  if (!row) co_return support::fail(std::move(row.error()));
  if (!*row) co_return std::optional<SyncStateResp>();
  auto seq = st->get_int64(0);
  if (!seq) co_return support::fail(std::move(seq.error()));
  auto sv = st->get_optional_blob(1);
  if (!sv) co_return support::fail(std::move(sv.error()));
  SyncStateResp out{*seq, std::nullopt};
  if (*sv) out.sv_acked_b64 = support::base64_encode(**sv);
  co_return std::optional<SyncStateResp>(std::move(out));
}

Task<void> set_sync_state(storage::AppState& state, std::string room_id, int64_t last_seq,
                          std::optional<std::string> sv_acked_b64) {
  std::optional<support::Bytes> sv;
  if (sv_acked_b64) {
    sv = support::base64_decode(*sv_acked_b64);
    if (!sv) co_return support::fail(Error::base64("invalid or non-canonical Base64 text"));
  }
  auto store = co_await state.lock_store();
  auto st = store->prepare(
      "INSERT INTO sync_state (room_id, last_seq, sv_acked, updated_at) VALUES (?1, ?2, ?3, ?4)\n"
      "ON CONFLICT(room_id) DO UPDATE SET last_seq = excluded.last_seq,\n"
      "sv_acked = excluded.sv_acked, updated_at = excluded.updated_at");
  if (!st) co_return support::fail(std::move(st.error()));
  st->bind(1, room_id).bind(2, last_seq).bind(4, storage::now_ms(state.clock()));
  if (sv) st->bind_blob(3, *sv); else st->bind_null(3);
  co_return st->run();
}

}  // namespace morva::commands
