#include "morva/ffi/morva_core.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>
#include <filesystem>

#include "morva/testing/temp_dir.h"
#include "testing/run.h"

namespace morva::ffi {
namespace {

namespace asio = boost::asio;
using testing::run;

CoreOptions test_options() {
  CoreOptions o;
  o.threads = 2;
  o.keychain = std::make_shared<crypto::MemoryKeychain>();
  o.room_flush_timeout = std::chrono::milliseconds(50);
  return o;
}

TEST(MorvaCoreCreate, StartsLockedOnAFreshStore) {
  morva::testing::TempDir dir;
  auto core = MorvaCore::create(dir.file("vault.sqlite3"), "https://relay.example", test_options());
  ASSERT_TRUE(core) << core.error().message();
  auto& state = *(*core)->state();
  EXPECT_EQ(state.rows_path(), dir.file("vault.rows-v1.sqlite3"));
  EXPECT_EQ(state.require_row_store().error().kind(), error::Error::Kind::VaultLocked);
  EXPECT_FALSE(state.row_store_if_open());
  EXPECT_EQ((*core)->relay_url(), "https://relay.example");
  EXPECT_EQ((*core)->with_text_sessions([](auto& m) { return m.size(); }), 0u);
}

TEST(MorvaCoreCreate, RelayUrlFallsBackToEnvironmentReadAtStart) {
  morva::testing::TempDir dir;
  setenv("MORVA_RELAY_URL", "https://from-env", 1);
  auto core = MorvaCore::create(dir.file("vault.sqlite3"), "", test_options());
  unsetenv("MORVA_RELAY_URL");
  ASSERT_TRUE(core);
  EXPECT_EQ((*core)->relay_url(), "https://from-env");
}

TEST(MorvaCoreCreate, FailsWithDatabaseErrorOnADirectory) {
  morva::testing::TempDir dir;
  auto core = MorvaCore::create(dir.path().string(), "", test_options());
  ASSERT_FALSE(core);
  EXPECT_FALSE(core.error().is_other());
  EXPECT_EQ(core.error().message().rfind("database error: ", 0), 0u) << core.error().message();
}

TEST(MorvaCoreCreate, RefusesPathsThatNameNoFileOfTheirOwn) {
  morva::testing::TempDir dir;
  const std::string prefix = dir.file("vault.sqlite3");
  const std::string with_nul = prefix + std::string(1, '\0') + "tail";
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"", "database error: the main store needs a file path, not an empty one"},
      {":memory:", "database error: the main store needs a file path, not an in-memory database"},
      {with_nul, "database error: the main store path contains a NUL byte"},
  };
  for (const auto& c : cases) {
    auto core = MorvaCore::create(c.path, "", test_options());
    ASSERT_FALSE(core) << c.message;
    EXPECT_EQ(core.error().message(), c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(prefix)) << "the prefix before the NUL byte was opened";
}

// Live rooms whose flush succeeds, fails or never ends.
struct FakeRoom final : sync::LiveRoom, sync::PersistedRoom,
                        std::enable_shared_from_this<FakeRoom> {
  enum class Flush { kOk, kFail, kHang } mode = Flush::kOk;
  std::vector<std::string>* log = nullptr;
  std::string name;
  bool released = false;
  std::shared_ptr<sync::PersistedRoom> persist_control() override { return shared_from_this(); }
  void release() override {
    released = true;
    if (log) log->push_back("release " + name);
  }
  asio::awaitable<sync::RoomResult<void>> flush() override {
    if (log) log->push_back("flush " + name);
    if (mode == Flush::kFail) co_return support::fail(sync::RoomError::flush_failed("flush failed: " + name));
    if (mode == Flush::kHang) {
      asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::hours(1));
      co_await t.async_wait(asio::use_awaitable);
    }
    co_return sync::RoomResult<void>();
  }
};

struct FakeTaskRoom final : sync::TaskRoom {
  std::vector<std::string>* log;
  std::string name;
  FakeTaskRoom(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
  asio::awaitable<void> stop_and_wait() override {
    log->push_back("stop " + name);
    co_return;
  }
};

class StopSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = MorvaCore::create(dir.file("vault.sqlite3"), "", test_options());
    ASSERT_TRUE(c);
    core = *c;
  }
  std::shared_ptr<FakeRoom> room(std::string name, FakeRoom::Flush mode = FakeRoom::Flush::kOk) {
    auto r = std::make_shared<FakeRoom>();
    r->name = std::move(name);
    r->mode = mode;
    r->log = &log;
    return r;
  }
  void add_session(const std::string& id, std::shared_ptr<FakeRoom> r) {
    core->with_text_sessions([&](auto& m) { m[id] = TextSession{"page-" + id, std::move(r)}; });
  }
  morva::testing::TempDir dir;
  std::shared_ptr<MorvaCore> core;
  std::vector<std::string> log;
};

TEST_F(StopSyncTest, NothingToStopSucceedsTwice) {
  EXPECT_TRUE(run(*core, core->stop_sync()));
  EXPECT_TRUE(run(*core, core->stop_sync()));
  EXPECT_TRUE(log.empty());
}

TEST_F(StopSyncTest, StopsEngineRoomsInOrderAndKeepsSessions) {
  auto page = room("page");
  add_session("s1", page);
  auto engine = std::make_shared<sync::SyncEngine>();
  engine->structure_room = room("structure");
  engine->notebook_rooms["n1"] = room("notebook", FakeRoom::Flush::kFail);
  engine->row_rooms["d1"] = std::make_shared<FakeTaskRoom>(&log, "rows");
  engine->note_rooms["n1"] = std::make_shared<FakeTaskRoom>(&log, "notes");
  core->set_sync_engine(engine);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run(*core, core->stop_sync()));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "morva sync: structure room flush on stop failed (flush failed: notebook)\n");
  EXPECT_EQ(log, (std::vector<std::string>{"flush page", "stop rows", "stop notes",
                                           "flush structure", "flush notebook",
                                           "release structure", "release notebook",
                                           "release page"}));
  EXPECT_TRUE(engine->stopped);
  EXPECT_FALSE(core->sync_engine());
  EXPECT_TRUE(page->released);
  core->with_text_sessions([](auto& m) {
    ASSERT_EQ(m.size(), 1u);
    EXPECT_FALSE(m.begin()->second.live_room);
  });
}

TEST_F(StopSyncTest, ClosingOneRoomStopsOnlyItAndWaitsForIt) {
  auto engine = std::make_shared<sync::SyncEngine>();
  engine->row_rooms["d1"] = std::make_shared<FakeTaskRoom>(&log, "rows d1");
  engine->row_rooms["d2"] = std::make_shared<FakeTaskRoom>(&log, "rows d2");
  engine->note_rooms["n1"] = std::make_shared<FakeTaskRoom>(&log, "notes n1");
  core->set_sync_engine(engine);
  ASSERT_TRUE(run(*core, core->close_database_row_room("d1")));
  ASSERT_TRUE(run(*core, core->close_database_row_room("d1")));  // already gone
  ASSERT_TRUE(run(*core, core->close_note_catalog_room("n1")));
  EXPECT_EQ(log, (std::vector<std::string>{"stop rows d1", "stop notes n1"}));
  EXPECT_EQ(engine->row_rooms.count("d2"), 1u);
  EXPECT_TRUE(engine->note_rooms.empty());
  EXPECT_FALSE(engine->stopped);
}

TEST_F(StopSyncTest, PageRoomThatCannotFlushStopsNothing) {
  struct Case {
    FakeRoom::Flush mode;
    const char* message;
  };
  const Case cases[] = {
      {FakeRoom::Flush::kFail, "flush failed: page"},
      {FakeRoom::Flush::kHang, "Sevo live room flush timed out"},
  };
  for (const auto& c : cases) {
    auto page = room("page", c.mode);
    add_session("s1", page);
    auto engine = std::make_shared<sync::SyncEngine>();
    engine->structure_room = room("structure");
    core->set_sync_engine(engine);
    auto r = run(*core, core->stop_sync());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_other());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_FALSE(page->released);
    EXPECT_EQ(core->sync_engine(), engine);
    EXPECT_TRUE(engine->structure_room);
    EXPECT_FALSE(engine->stopped);
    // The room lock was released: a second stop can take it.
    EXPECT_TRUE(core->room_lock().try_lock());
  }
}

}  // namespace
}  // namespace morva::ffi
