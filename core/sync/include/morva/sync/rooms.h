#pragma once
// The rooms the core object stops, as the interface the sync engine fills:
// live rooms that can be flushed to the store and released, task rooms
// (database rows, note catalogs) that are stopped and awaited, and the
// engine's room holders with its stopped flag.
#include <boost/asio/awaitable.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "morva/storage/async_mutex.h"
#include "support/result.h"

namespace morva::sync {

// What outlives a live room and lets its state be written to the store.
class PersistedRoom {
 public:
  virtual ~PersistedRoom() = default;
  // Writes the room's document and relay cursor to the main store; a page
  // room takes its page body lock first. Fails with the failure's text.
  virtual boost::asio::awaitable<support::Result<void, std::string>> flush() = 0;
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
  std::mutex structure_mu;
  std::shared_ptr<LiveRoom> structure_room;
  std::mutex notebook_mu;
  std::map<std::string, std::shared_ptr<LiveRoom>> notebook_rooms;
  std::mutex row_mu;
  std::map<std::string, std::shared_ptr<TaskRoom>> row_rooms;
  std::mutex note_mu;
  std::map<std::string, std::shared_ptr<TaskRoom>> note_rooms;

  std::shared_ptr<storage::AsyncMutex> stopped_lock = storage::AsyncMutex::create();
  bool stopped = false;  // guarded by stopped_lock
};

}  // namespace morva::sync
