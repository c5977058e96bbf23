#include "morva/sync/row_live/room.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <limits>
#include <random>

#include "morva/row_store/apply.h"
#include "morva/row_store/batch_json.h"
#include "morva/row_store/clock.h"
#include "morva/row_store/room_ops.h"
#include "morva/row_store/snapshot.h"
#include "morva/sync/frames.h"
#include "morva/sync/row_live/wire.h"
#include "support/encoding.h"
#include "support/uuid.h"

namespace morva::sync::row_live {

namespace asio = boost::asio;
using asio::awaitable;

namespace {

error::Error row_store_failure(const row_store::RowStoreError& e) {
  return error::Error::relay("row store sync failed: " + e.text());
}

error::Error ws_failure(const error::Error& e) { return error::Error::relay("row-room websocket failed: " + e.text()); }

void log_line(const RowLiveRoomConfig& room, const std::string& line) {
  if (room.log) room.log(line);
}

void status(const RowLiveRoomConfig& room, const char* s) {
  if (room.observer) room.observer->on_room_status(room.room_id, s);
}

// A payload that can never be applied or sent is reported, so the
// application can show it, instead of stalling the room.
void report_poison(const RowLiveRoomConfig& room, const std::string& what) {
  log_line(room, "morva row sync: " + room.room_id + " (" + what + ")");
  status(room, "poison");
}

awaitable<error::Result<void>> save_cursor(const RowLiveRoomConfig& room, const row_store::SyncCursor& cursor) {
  auto guard = co_await room.store->lock();
  if (auto saved = row_store::save_sync_cursor(room.store->main(), cursor); !saved) {
    co_return support::fail(row_store_failure(saved.error()));
  }
  co_return error::Result<void>{};
}

// The update's payload text: exactly one of inline text and blob.
awaitable<error::Result<std::string>> update_payload(const RowLiveRoomConfig& room, std::optional<std::string> u,
                                                     std::optional<std::string> r) {
  if (u.has_value() == r.has_value()) {
    co_return support::fail(error::Error::relay("row-room update must contain exactly one inline or blob payload"));
  }
  if (u) co_return std::move(*u);
  co_return co_await room.relay->get_blob(room.room_id, std::move(*r));
}

bool payload_fault(const error::Error& e) {
  // Faults of the payload itself, which no retry can mend; a failed blob
  // fetch or store write may pass on the next attempt.
  using K = error::Error::Kind;
  return e.kind() == K::Crypto || e.kind() == K::Base64 || e.kind() == K::Serialization ||
         e.text() == "relay error: row-room update must contain exactly one inline or blob payload";
}

}  // namespace

bool RowTransportState::record_applied(int64_t seq) {
  if (seq <= last_seq) return true;
  if (seq != last_seq + 1) return false;
  last_seq = seq;
  while (!acked_ahead.empty() && *acked_ahead.begin() <= last_seq + 1) {
    last_seq = std::max(last_seq, *acked_ahead.begin());
    acked_ahead.erase(acked_ahead.begin());
  }
  return true;
}

void RowTransportState::record_acked(int64_t seq) {
  if (seq <= last_seq) return;
  acked_ahead.insert(seq);
  (void)record_applied(last_seq);  // drains what became contiguous
  while (!acked_ahead.empty() && *acked_ahead.begin() == last_seq + 1) {
    last_seq = *acked_ahead.begin();
    acked_ahead.erase(acked_ahead.begin());
  }
}

void notify_rows_changed(RemoteUpdateObserver& observer, const row_store::RowApplyResult& result) {
  if (result.duplicate || result.changed_row_ids.empty()) return;
  if (result.changed_row_ids.size() <= 500) {
    observer.on_database_rows_changed(result.database_id, result.changed_row_ids, result.generation);
  } else {
    observer.on_database_rows_changed(result.database_id, {}, result.generation);
  }
}

awaitable<error::Result<UpdateOutcome>> apply_remote_update(const RowLiveRoomConfig& room, RowRoomTaskState& task,
                                                            RowTransportState& transport,
                                                            row_store::SyncCursor& cursor, int64_t seq,
                                                            std::optional<std::string> u,
                                                            std::optional<std::string> r) {
  if (seq <= transport.last_seq) co_return UpdateOutcome::kSkipped;
  if (seq != transport.last_seq + 1) co_return UpdateOutcome::kGap;

  auto opened = co_await [&]() -> awaitable<error::Result<row_store::RowOpBatch>> {
    auto payload = co_await update_payload(room, std::move(u), std::move(r));
    if (!payload) co_return support::fail(std::move(payload).error());
    uint64_t len = payload->size();
    task.bytes_since_snapshot = task.bytes_since_snapshot > std::numeric_limits<uint64_t>::max() - len
                                    ? std::numeric_limits<uint64_t>::max()
                                    : task.bytes_since_snapshot + len;
    co_return decode_row_batch_from_relay(room.room_id, *payload, room.wire_key);
  }();
  if (!opened) {
    if (!payload_fault(opened.error()) || ++task.failed_updates[seq] < kPoisonUpdateAttempts) {
      co_return support::fail(std::move(opened).error());
    }
    // Set aside: the room goes past the sequence so later updates flow.
    report_poison(room, "relay update " + std::to_string(seq) + " set aside: " + opened.error().text());
    task.failed_updates.erase(seq);
    transport.record_applied(seq);
    cursor.last_seq = transport.last_seq;
    auto saved = co_await save_cursor(room, cursor);
    if (!saved) co_return support::fail(std::move(saved).error());
    co_return UpdateOutcome::kSkipped;
  }

  row_store::RowApplyResult applied;
  {
    auto guard = co_await room.store->lock();
    auto result = row_store::apply_row_batch(seq, room.store->main(), *opened, false);
    if (!result) co_return support::fail(row_store_failure(result.error()));
    applied = std::move(*result);
  }
  task.failed_updates.erase(seq);
  transport.record_applied(seq);
  cursor.last_seq = transport.last_seq;
  auto saved = co_await save_cursor(room, cursor);
  if (!saved) co_return support::fail(std::move(saved).error());
  if (room.observer) notify_rows_changed(*room.observer, applied);
  co_return UpdateOutcome::kApplied;
}

namespace {

// Sends the oldest outbox entry not set aside, if any.
awaitable<error::Result<void>> send_next_outbox(const RowLiveRoomConfig& room, RowRoomTaskState& task,
                                                RowTransportState& transport, RoomSocket& socket) {
  std::vector<row_store::OutboxEntry> entries;
  {
    auto guard = co_await room.store->lock();
    auto limit = static_cast<uint32_t>(std::min<size_t>(task.outbox_set_aside.size() + 1, 100));
    auto claimed = row_store::claim_outbox_entries(room.store->main(), room.database_id, limit);
    if (!claimed) co_return support::fail(row_store_failure(claimed.error()));
    entries = std::move(*claimed);
  }
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const auto& e) { return !task.outbox_set_aside.contains(e.op_id); });
  if (it == entries.end()) co_return error::Result<void>{};
  const row_store::OutboxEntry& entry = *it;

  auto set_aside = [&](const std::string& why) {
    task.outbox_set_aside.insert(entry.op_id);
    report_poison(room, "outbox entry " + entry.op_id + " set aside: " + why);
  };
  if (++task.outbox_picks[entry.op_id] > kPoisonOutboxAttempts) {
    set_aside("no acknowledgement after " + std::to_string(kPoisonOutboxAttempts) + " attempts");
    co_return error::Result<void>{};
  }
  auto bytes = support::base64_decode(entry.payload_b64);
  if (!bytes) {
    set_aside("payload is not Base64");
    co_return error::Result<void>{};
  }
  auto batch = row_store::batch_from_json(support::as_chars(*bytes));
  if (!batch) {
    set_aside(batch.error().text());
    co_return error::Result<void>{};
  }
  if (batch->opId != entry.op_id || batch->databaseId != entry.database_id) {
    set_aside("row outbox metadata does not match its batch");
    co_return error::Result<void>{};
  }
  auto payload = encode_row_batch_for_relay(room.room_id, *batch, room.wire_key);
  if (!payload) {
    set_aside(payload.error().text());
    co_return error::Result<void>{};
  }
  std::optional<frames::ClientFrame> frame;
  if (payload->size() <= kMaxInlinePayload) {
    frame = frames::ClientFrame{frames::ClientFrame::Update{std::move(*payload)}};
  } else {
    std::string blob_id = support::Uuid::v7().to_string();
    auto put = co_await room.relay->put_blob(room.room_id, blob_id, std::move(*payload));
    if (!put) co_return support::fail(std::move(put).error());
    frame = frames::ClientFrame{frames::ClientFrame::UpdateRef{std::move(blob_id)}};
  }
  auto text = frame->to_json();
  if (!text) co_return support::fail(error::Error::serialization(text.error().text()));
  auto sent = co_await socket.send_text(std::move(*text));
  if (!sent) co_return support::fail(ws_failure(sent.error()));
  transport.mark_sent(entry.op_id);
  co_return error::Result<void>{};
}

awaitable<error::Result<int64_t>> download_all(const RowLiveRoomConfig& room,
                                               const row_store::snapshot::RowSnapshotManifest& manifest,
                                               std::map<std::string, std::string>& blobs) {
  for (const auto& d : manifest.chunks) {
    std::string id = d.blobId.value_or("");
    auto blob = co_await room.relay->get_blob(room.room_id, id);
    if (!blob) co_return support::fail(std::move(blob).error());
    // Only what the sealed manifest declares is held, each chunk within the
    // chunk blob bound.
    if (blob->size() > row_store::snapshot::kMaxChunkBlobText) {
      co_return support::fail(
          row_store_failure(row_store::snapshot::snapshot_error("snapshot chunk blob exceeds its bound")));
    }
    blobs.emplace(std::move(id), std::move(*blob));
  }
  co_return static_cast<int64_t>(blobs.size());
}

// Replaces the database's rows with the relay's snapshot.
awaitable<error::Result<void>> install_snapshot(const RowLiveRoomConfig& room, RowRoomTaskState& task,
                                                RowTransportState& transport, row_store::SyncCursor& cursor,
                                                const frames::ServerFrame::Snapshot& frame) {
  if (frame.upto < 0 || frame.upto < cursor.last_seq) {
    co_return support::fail(error::Error::relay("row-room snapshot has a stale sequence horizon"));
  }
  auto text = co_await room.relay->get_blob(room.room_id, frame.blob_id);
  if (!text) co_return support::fail(std::move(text).error());
  auto sealed = decode_snapshot_manifest_blob(*text);
  if (!sealed) co_return support::fail(std::move(sealed).error());
  auto manifest = row_store::snapshot::open_manifest(room.database_id, *sealed, room.wire_key);
  if (!manifest) co_return support::fail(row_store_failure(manifest.error()));
  if (manifest->uptoSeq != frame.upto) {
    co_return support::fail(error::Error::relay("row-room snapshot frame and manifest sequence disagree"));
  }
  if (auto shape = row_store::snapshot::validate_manifest_shape(*manifest); !shape) {
    co_return support::fail(row_store_failure(shape.error()));
  }
  // The chunks are fetched before the store is locked: the import reads
  // them synchronously, and other users of the row store should not wait
  // on the network.
  std::map<std::string, std::string> blobs;
  auto fetched = co_await download_all(room, *manifest, blobs);
  if (!fetched) co_return support::fail(std::move(fetched).error());
  {
    auto guard = co_await room.store->lock();
    auto& db = room.store->main();
    auto source = row_store::snapshot::load_snapshot_source(db, room.database_id, manifest->schemaRevision);
    if (!source) co_return support::fail(row_store_failure(source.error()));
    row_store::snapshot::DownloadStep download =
        [&](const std::string& id) -> support::Result<std::string, std::string> {
      auto found = blobs.find(id);
      if (found == blobs.end()) return support::fail(std::string("snapshot chunk was not fetched"));
      return found->second;
    };
    auto imported = row_store::snapshot::import_snapshot(db, *source, *manifest, room.wire_key, download,
                                                         {room.room_id, frame.blob_id});
    if (!imported) co_return support::fail(row_store_failure(imported.error()));
  }
  cursor.last_seq = frame.upto;
  cursor.snapshot_blob_id = frame.blob_id;
  cursor.snapshot_upto_seq = frame.upto;
  auto saved = co_await save_cursor(room, cursor);
  if (!saved) co_return support::fail(std::move(saved).error());
  transport.last_seq = std::max(transport.last_seq, frame.upto);
  std::erase_if(transport.acked_ahead, [&](int64_t s) { return s <= transport.last_seq; });
  task.last_snapshot_seq = std::max(task.last_snapshot_seq, frame.upto);
  task.bytes_since_snapshot = 0;
  if (room.observer) room.observer->on_database_rows_changed(room.database_id, {}, static_cast<uint64_t>(frame.upto));
  co_return error::Result<void>{};
}

awaitable<error::Result<void>> record_horizon(const RowLiveRoomConfig& room, int64_t seq) {
  auto now = row_store::now_millis();
  if (!now) co_return support::fail(row_store_failure(now.error()));
  auto guard = co_await room.store->lock();
  if (auto r = row_store::record_migration_horizon(room.store->main(), room.database_id, seq, *now); !r) {
    co_return support::fail(row_store_failure(r.error()));
  }
  co_return error::Result<void>{};
}

}  // namespace

awaitable<error::Result<void>> publish_row_snapshot(const RowLiveRoomConfig& room, int64_t seq) {
  // The chunks are sealed under the store lock in one ordered scan and
  // uploaded after it is released, so other users of the row store never
  // wait on the network; nothing refers to them until the manifest exists.
  std::vector<std::pair<std::string, std::string>> chunks;
  row_store::snapshot::ExportedSnapshot exported;
  {
    auto guard = co_await room.store->lock();
    row_store::snapshot::UploadStep stash = [&](const row_store::snapshot::SealedChunk& sealed)
        -> row_store::Result<std::string> {
      std::string id = "row-snap-chunk-" + support::Uuid::v7().to_string();
      chunks.emplace_back(id, encode_snapshot_chunk_blob(sealed.chunk));
      return id;
    };
    auto done = row_store::snapshot::export_snapshot(room.store->main(), room.database_id, seq, room.wire_key, stash);
    if (!done) co_return support::fail(row_store_failure(done.error()));
    exported = std::move(*done);
  }
  for (auto& [id, text] : chunks) {
    auto put = co_await room.relay->put_blob(room.room_id, id, std::move(text));
    if (!put) {
      co_return support::fail(row_store_failure(
          row_store::snapshot::snapshot_error("snapshot chunk upload failed: " + put.error().text())));
    }
  }
  std::string manifest_id = "row-snapshot-" + support::Uuid::v7().to_string();
  auto put = co_await room.relay->put_blob(room.room_id, manifest_id, encode_snapshot_manifest_blob(exported.sealed));
  if (!put) co_return support::fail(std::move(put).error());
  co_return co_await room.relay->compact(room.room_id, manifest_id, seq);
}

awaitable<void> maybe_publish_snapshot(const RowLiveRoomConfig& room, RowRoomTaskState& task, int64_t seq) {
  if (seq < 0 || !room.owns_room) co_return;
  if (task.last_snapshot_attempt && seq <= *task.last_snapshot_attempt) co_return;
  int64_t since = seq - task.last_snapshot_seq;
  if (task.bytes_since_snapshot <= 4194304 && since < 1001) co_return;
  task.last_snapshot_attempt = seq;
  auto published = co_await publish_row_snapshot(room, seq);
  if (!published) {
    log_line(room, "morva row sync: snapshot compaction failed (" + published.error().text() + ")");
    co_return;
  }
  task.last_snapshot_seq = std::max(task.last_snapshot_seq, seq);
  task.bytes_since_snapshot = 0;
}

awaitable<error::Result<ConnectionEnd>> run_row_connection(const RowLiveRoomConfig& room, RowRoomTaskState& task,
                                                           RoomSocket& socket, row_store::SyncCursor cursor) {
  RowTransportState transport;
  transport.last_seq = cursor.last_seq;
  for (;;) {
    bool idle = transport.synced && !transport.in_flight_op_id;
    auto item = co_await socket.read(idle ? std::optional(std::chrono::milliseconds(200)) : std::nullopt);
    if (!item) co_return ConnectionEnd::kClosed;
    switch (item->kind) {
      case SocketItem::Kind::kIdle: {
        if (!idle) continue;
        auto sent = co_await send_next_outbox(room, task, transport, socket);
        if (!sent) co_return support::fail(std::move(sent).error());
        continue;
      }
      case SocketItem::Kind::kPing: {
        auto pong = co_await socket.send_pong(std::move(item->data));
        if (!pong) co_return support::fail(ws_failure(pong.error()));
        continue;
      }
      case SocketItem::Kind::kOther:
        continue;
      case SocketItem::Kind::kText:
        break;
    }
    auto frame = frames::ServerFrame::parse(item->data);
    if (!frame) continue;
    using F = frames::ServerFrame;
    if (auto* u = std::get_if<F::Update>(&frame->frame)) {
      auto done = co_await apply_remote_update(room, task, transport, cursor, u->seq, std::move(u->u), std::move(u->r));
      if (!done) co_return support::fail(std::move(done).error());
      if (*done == UpdateOutcome::kGap) co_return ConnectionEnd::kGap;
    } else if (auto* b = std::get_if<F::Batch>(&frame->frame)) {
      for (auto& row : b->updates) {
        auto done = co_await apply_remote_update(room, task, transport, cursor, row.seq, std::move(row.u),
                                                 std::move(row.r));
        if (!done) co_return support::fail(std::move(done).error());
        if (*done == UpdateOutcome::kGap) co_return ConnectionEnd::kGap;
      }
    } else if (auto* ack = std::get_if<F::Ack>(&frame->frame)) {
      if (!transport.in_flight_op_id) continue;
      std::string op_id = std::move(*transport.in_flight_op_id);
      transport.in_flight_op_id.reset();
      {
        auto guard = co_await room.store->lock();
        if (auto gone = row_store::delete_outbox_entry(room.store->main(), op_id); !gone) {
          co_return support::fail(row_store_failure(gone.error()));
        }
      }
      task.outbox_picks.erase(op_id);
      transport.record_acked(ack->seq);
      if (transport.last_seq != cursor.last_seq) {
        cursor.last_seq = transport.last_seq;
        auto saved = co_await save_cursor(room, cursor);
        if (!saved) co_return support::fail(std::move(saved).error());
      }
      // Only a sequence the cursor has reached: a snapshot must cover every
      // update below it.
      if (transport.last_seq == ack->seq) co_await maybe_publish_snapshot(room, task, ack->seq);
    } else if (auto* synced = std::get_if<F::Synced>(&frame->frame)) {
      // The relay says it delivered everything up to `upto`; anything
      // missing below it was lost on the way.
      if (synced->upto > transport.last_seq) co_return ConnectionEnd::kGap;
      transport.synced = true;
      cursor.last_seq = transport.last_seq;
      auto saved = co_await save_cursor(room, cursor);
      if (!saved) co_return support::fail(std::move(saved).error());
      auto horizon = co_await record_horizon(room, transport.last_seq);
      if (!horizon) co_return support::fail(std::move(horizon).error());
      if (!task.was_live) {
        task.was_live = true;
        if (room.on_first_live) room.on_first_live();
      }
      status(room, "live");
      co_await maybe_publish_snapshot(room, task, transport.last_seq);
    } else if (auto* snapshot = std::get_if<F::Snapshot>(&frame->frame)) {
      auto installed = co_await install_snapshot(room, task, transport, cursor, *snapshot);
      if (!installed) co_return support::fail(std::move(installed).error());
    } else if (auto* error = std::get_if<F::Error>(&frame->frame)) {
      co_return support::fail(error::Error::relay("relay row-room error: " + error->message));
    }
    // Awareness frames are for page rooms.
  }
}

// ---- the room task ----------------------------------------------------------------------------

class RowLiveRoom : public std::enable_shared_from_this<RowLiveRoom> {
 public:
  using Done = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  RowLiveRoom(RowLiveRoomConfig config, asio::any_io_executor executor)
      : config_(std::move(config)), strand_(asio::make_strand(executor)), done_(strand_, 1) {}

  void start() {
    task_.reconnect_pause_ms = first_pause();
    asio::co_spawn(strand_, run(), asio::bind_cancellation_slot(cancel_.slot(), [self = shared_from_this()](
                                                                                   std::exception_ptr) {
                     self->done_.try_send(boost::system::error_code{});
                   }));
  }

  // Sets the stop flag and cuts the task at its current waiting point.
  void stop() {
    stop_ = true;
    asio::post(strand_, [self = shared_from_this()] { self->cancel_.emit(asio::cancellation_type::terminal); });
  }

  awaitable<void> wait() {
    boost::system::error_code ec;
    co_await done_.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    done_.try_send(boost::system::error_code{});  // later waiters pass too
  }

 private:
  uint64_t first_pause() const { return config_.first_pause_ms.value_or(1000); }
  uint64_t max_pause() const { return config_.max_pause_ms.value_or(15000); }

  // Sleeps the current pause with up to a fifth of it added at random, so
  // that rooms cut off together do not come back in step.
  awaitable<void> pause() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t jitter = std::uniform_int_distribution<uint64_t>(0, task_.reconnect_pause_ms / 5)(rng);
    asio::steady_timer timer(strand_, std::chrono::milliseconds(task_.reconnect_pause_ms + jitter));
    co_await timer.async_wait(asio::use_awaitable);
  }

  void double_pause() { task_.reconnect_pause_ms = std::min(max_pause(), task_.reconnect_pause_ms * 2); }

  awaitable<void> run() {
    const auto& room = config_;
    while (!stop_) {
      status(room, "connecting");
      auto token = co_await room.relay->room_token(room.room_id);
      std::unique_ptr<RoomSocket> socket;
      if (token) {
        auto opened = co_await room.relay->connect(room.room_id, std::move(*token));
        if (opened) socket = std::move(*opened);
      }
      if (!socket) {
        status(room, "disconnected");
        co_await pause();
        double_pause();
        continue;
      }
      std::optional<row_store::SyncCursor> cursor;
      {
        auto guard = co_await room.store->lock();
        auto loaded = row_store::load_sync_cursor(room.store->main(), room.room_id);
        if (!loaded) {
          log_line(room, "morva row sync: load cursor failed (" + loaded.error().text() + ")");
        } else {
          cursor = loaded->value_or(row_store::SyncCursor{room.room_id, 0, std::nullopt, std::nullopt});
        }
      }
      if (!cursor) {
        status(room, "disconnected");
        co_await pause();
        continue;
      }
      status(room, "syncing");
      auto hello = frames::ClientFrame{frames::ClientFrame::Sync{cursor->last_seq}}.to_json();
      if (!hello || !co_await socket->send_text(std::move(*hello))) {
        // A relay that drops every socket at once must not make the room
        // spin: the failed start waits like any other.
        status(room, "disconnected");
        co_await pause();
        double_pause();
        continue;
      }
      task_.reconnect_pause_ms = first_pause();
      auto end = co_await run_row_connection(room, task_, *socket, std::move(*cursor));
      if (!end) {
        log_line(room, "morva row sync: " + room.room_id + " (" + end.error().text() + ")");
      } else if (*end == ConnectionEnd::kGap) {
        log_line(room, "morva row sync: " + room.room_id + " (relay sequence gap; catching up from the cursor)");
      }
      socket.reset();
      if (stop_) break;
      status(room, "disconnected");
      co_await pause();
      double_pause();
    }
  }

  RowLiveRoomConfig config_;
  asio::strand<asio::any_io_executor> strand_;
  asio::cancellation_signal cancel_;  // used on the strand only
  Done done_;
  std::atomic<bool> stop_{false};
  RowRoomTaskState task_;  // the task's own
};

error::Result<std::shared_ptr<RowLiveRoomHandle>> RowLiveRoomHandle::spawn(RowLiveRoomConfig config,
                                                                           asio::any_io_executor executor) {
  if (config.room_id != "db:" + config.database_id) {
    return support::fail(error::Error::relay("database row live room does not match database id"));
  }
  auto room = std::make_shared<RowLiveRoom>(std::move(config), std::move(executor));
  room->start();
  return std::shared_ptr<RowLiveRoomHandle>(new RowLiveRoomHandle(std::move(room)));
}

RowLiveRoomHandle::~RowLiveRoomHandle() {
  if (room_) room_->stop();
}

awaitable<void> RowLiveRoomHandle::stop_and_wait() {
  room_->stop();
  co_await room_->wait();
}

}  // namespace morva::sync::row_live
