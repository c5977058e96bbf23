#pragma once
// The rooms the core object stops, as the interface the sync engine fills:
// live rooms that can be flushed to the store and released, task rooms
// (database rows, note catalogs) that are stopped and awaited, and the
// engine's room holders with its stopped flag.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "morva/storage/async_mutex.h"
#include "support/result.h"
#include "support/ordered_mutex.h"

namespace morva::sync {

// Why a room could not be written to the store. Its text is what the core
// reports (as a plain message) or writes to standard error.
class RoomError {
 public:
  enum class Kind : uint8_t {
    kFlushFailed,    // the room's own failure, with its text
    kFlushTimedOut,  // the flush did not end within its time
  };
  static RoomError flush_failed(std::string text) { return RoomError(Kind::kFlushFailed, std::move(text)); }
  static RoomError flush_timed_out() {
    return RoomError(Kind::kFlushTimedOut, "Sevo live room flush timed out");
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

 private:
  RoomError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

template <class T>
using RoomResult = support::Result<T, RoomError>;

// What outlives a live room and lets its state be written to the store.
class PersistedRoom {
 public:
  virtual ~PersistedRoom() = default;
  // Writes the room's document and relay cursor to the main store; a page
  // room takes its page body lock first.
  virtual boost::asio::awaitable<RoomResult<void>> flush() = 0;
};

// A live page, structure or notebook room.
class LiveRoom {
 public:
  virtual ~LiveRoom() = default;
  virtual std::shared_ptr<PersistedRoom> persist_control() = 0;
  // Sets the stop flag, clears the live flag and aborts the task; does not
  // wait for it.
  virtual void release() = 0;
};

// A database-row or note catalog room.
class TaskRoom {
 public:
  virtual ~TaskRoom() = default;
  // Sets the stop flag, aborts the task and waits until it has ended; how
  // it ended is not reported.
  virtual boost::asio::awaitable<void> stop_and_wait() = 0;
};

// The running sync engine's rooms. Each holder has its own plain mutex; the
// stopped flag sits behind an asynchronous lock (taken for writing here).
struct SyncEngine {
  support::OrderedMutex structure_mu{40, "structure room slot"};
  std::shared_ptr<LiveRoom> structure_room;
  support::OrderedMutex notebook_mu{41, "notebook room slots"};
  std::map<std::string, std::shared_ptr<LiveRoom>> notebook_rooms;
  support::OrderedMutex row_mu{42, "row room slots"};
  std::map<std::string, std::shared_ptr<TaskRoom>> row_rooms;
  support::OrderedMutex note_mu{43, "note room slots"};
  std::map<std::string, std::shared_ptr<TaskRoom>> note_rooms;

  std::shared_ptr<storage::AsyncMutex> stopped_lock = storage::AsyncMutex::create();
  bool stopped = false;  // guarded by stopped_lock

  // Serialise the openings and closings of database row rooms, and of
  // notebook and note-catalog rooms: a room being stopped never runs beside
  // a new one for the same id.
  std::shared_ptr<storage::AsyncMutex> row_open_lock = storage::AsyncMutex::create();
  std::shared_ptr<storage::AsyncMutex> open_lock = storage::AsyncMutex::create();
};

}  // namespace morva::sync
