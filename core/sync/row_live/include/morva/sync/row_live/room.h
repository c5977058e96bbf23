#pragma once
// The live room of one database's rows: one task that keeps a socket to the
// relay, catches up from the room's durable cursor, applies what other
// devices wrote, sends the outbox one entry at a time and reconnects with a
// doubling pause until it is closed.
//
// The room never moves its cursor past a sequence it has not taken into
// account: relay sequences of a room are consecutive, so an update that
// skips one, or a "synced" beyond what was delivered, means frames were
// lost, and the room reconnects to have them sent again. An acknowledgement
// of its own update that arrives ahead of other devices' updates is held
// until the updates before it are applied.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "morva/error/error.h"
#include "morva/note_catalog/sync_cursors.h"
#include "morva/row_store/row_store.h"
#include "morva/sync/observer.h"
#include "morva/sync/rooms.h"

namespace morva::sync::row_live {

// One item read from a room's socket; kIdle when a read with a wait found
// nothing within it.
struct SocketItem {
  enum class Kind : uint8_t { kText, kPing, kOther, kIdle };
  Kind kind = Kind::kText;
  std::string data;
};

// An open socket of one room. read() gives nothing once the stream ended
// (closed, failed or at its end); with a wait it gives kIdle when no item
// came within it.
class RoomSocket {
 public:
  virtual ~RoomSocket() = default;
  virtual boost::asio::awaitable<std::optional<SocketItem>> read(std::optional<std::chrono::milliseconds> wait) = 0;
  virtual boost::asio::awaitable<error::Result<void>> send_text(std::string text) = 0;
  virtual boost::asio::awaitable<error::Result<void>> send_pong(std::string payload) = 0;
};

// What the room needs of the relay. Every call is bounded in time by the
// implementation; the room adds no limit of its own.
class RowRoomRelay {
 public:
  virtual ~RowRoomRelay() = default;
  virtual boost::asio::awaitable<error::Result<std::string>> room_token(std::string room_id) = 0;
  // Opens the room's socket with the token.
  virtual boost::asio::awaitable<error::Result<std::unique_ptr<RoomSocket>>> connect(std::string room_id,
                                                                                    std::string token) = 0;
  virtual boost::asio::awaitable<error::Result<std::string>> get_blob(std::string room_id, std::string blob_id) = 0;
  virtual boost::asio::awaitable<error::Result<void>> put_blob(std::string room_id, std::string blob_id,
                                                               std::string data) = 0;
  // Asks the relay to replace the room's history up to `upto_seq` by the
  // snapshot whose manifest is the blob `manifest_blob_id`.
  virtual boost::asio::awaitable<error::Result<void>> compact(std::string room_id, std::string manifest_blob_id,
                                                              int64_t upto_seq) = 0;
};

// Where the room's standard-error lines go (tests collect them).
using RoomLog = std::function<void(const std::string& line)>;

// Updates that fail to apply are tried again on every reconnect; after this
// many failures of one sequence the room reports it and goes past it, so
// one poison payload cannot stall the room for good.
inline constexpr uint32_t kPoisonUpdateAttempts = 3;
// An outbox entry picked this many times without an acknowledgement, or
// one that cannot be read or sealed, is reported and set aside.
inline constexpr uint32_t kPoisonOutboxAttempts = 8;
// Inline payloads up to this size; larger ones travel as a blob reference.
inline constexpr size_t kMaxInlinePayload = 204800;

struct RowLiveRoomConfig {
  std::string database_id;
  std::string room_id;
  std::optional<uint64_t> first_pause_ms;
  std::optional<uint64_t> max_pause_ms;
  std::shared_ptr<row_store::RowStore> store;
  std::shared_ptr<RowRoomRelay> relay;
  std::shared_ptr<RemoteUpdateObserver> observer;
  crypto::Key wire_key;
  // True when this device may publish snapshots of the room.
  bool owns_room = false;
  RoomLog log;
  // Called once, the first time the room is live (the opening's admission).
  std::function<void()> on_first_live;
};

// The connection's view of the room, rebuilt at every connection.
struct RowTransportState {
  std::optional<std::string> in_flight_op_id;
  int64_t last_seq = 0;
  bool synced = false;
  // This device's acknowledged sequences above last_seq, waiting for the
  // updates before them.
  std::set<int64_t> acked_ahead;

  void mark_sent(std::string op_id) { in_flight_op_id = std::move(op_id); }
  // Takes `seq` into account; returns false when it leaves a gap.
  bool record_applied(int64_t seq);
  // Holds an acknowledgement until the sequence before it is applied.
  void record_acked(int64_t seq);
};

// State kept for the room task's whole life, across reconnects.
struct RowRoomTaskState {
  uint64_t reconnect_pause_ms = 1000;
  std::optional<int64_t> last_snapshot_attempt;
  int64_t last_snapshot_seq = 0;
  uint64_t bytes_since_snapshot = 0;
  // Failed applies per relay sequence (poison detection).
  std::map<int64_t, uint32_t> failed_updates;
  // Picks of outbox entries without an acknowledgement, and the entries set
  // aside for the rest of the task (they stay in the outbox).
  std::map<std::string, uint32_t> outbox_picks;
  std::set<std::string> outbox_set_aside;
  bool was_live = false;
};

// How a connection ended.
enum class ConnectionEnd : uint8_t { kClosed, kGap };

class RowLiveRoom;

// The room's handle: releasing it stops the room without waiting.
class RowLiveRoomHandle : public TaskRoom {
 public:
  // Refused with "database row live room does not match database id" when
  // the room id is not "db:" followed by the database id.
  static error::Result<std::shared_ptr<RowLiveRoomHandle>> spawn(RowLiveRoomConfig config,
                                                                 boost::asio::any_io_executor executor);
  ~RowLiveRoomHandle() override;
  boost::asio::awaitable<void> stop_and_wait() override;

 private:
  explicit RowLiveRoomHandle(std::shared_ptr<RowLiveRoom> room) : room_(std::move(room)) {}
  std::shared_ptr<RowLiveRoom> room_;
};

enum class UpdateOutcome : uint8_t { kApplied, kSkipped, kGap };

// Applies one relay update to the row store. An update already taken into
// account is skipped; one that is not the next sequence is a gap. A
// payload with both or neither of inline text and blob id is refused.
boost::asio::awaitable<error::Result<UpdateOutcome>> apply_remote_update(const RowLiveRoomConfig& room, RowRoomTaskState& task,
                                                                RowTransportState& transport,
                                                                row_store::SyncCursor& cursor, int64_t seq,
                                                                std::optional<std::string> u,
                                                                std::optional<std::string> r);

// A snapshot is due after more than 4 MiB of remote payloads or 1001
// sequences past the last one, at a synced or acknowledged sequence of the
// owning device, and not twice at one sequence. Failures are logged; the
// room goes on.
boost::asio::awaitable<void> maybe_publish_snapshot(const RowLiveRoomConfig& room, RowRoomTaskState& task, int64_t seq);

// Seals every row of the database at `seq` into chunks, stores the chunks
// and then the manifest as room blobs, and asks the relay to compact.
boost::asio::awaitable<error::Result<void>> publish_row_snapshot(const RowLiveRoomConfig& room, int64_t seq);

// At most one observer call: nothing for a duplicate or an empty change,
// the ids up to 500 of them, else an empty list (the whole database).
void notify_rows_changed(RemoteUpdateObserver& observer, const row_store::RowApplyResult& result);

// One connection on an open socket, from the cursor; returns how it ended
// or the error that ended it.
boost::asio::awaitable<error::Result<ConnectionEnd>> run_row_connection(const RowLiveRoomConfig& room,
                                                                        RowRoomTaskState& task, RoomSocket& socket,
                                                                        row_store::SyncCursor cursor);

}  // namespace morva::sync::row_live
