#include "morva/sync/row_live/room.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <deque>
#include <mutex>

#include "morva/row_store/apply.h"
#include "morva/row_store/batch_json.h"
#include "morva/sync/frames.h"
#include "morva/sync/row_live/wire.h"
#include "support/encoding.h"
#include "testing/row_fixture.h"

namespace morva::sync::row_live {
namespace {

namespace asio = boost::asio;
using row_store::testing::BatchBuilder;
using row_store::testing::text;

struct Recorder : RemoteUpdateObserver {
  mutable std::mutex mu;
  mutable std::vector<std::string> statuses;
  mutable std::vector<std::pair<std::vector<std::string>, uint64_t>> rows;
  void on_structure_changed() const override {}
  void on_notebook_changed(std::string_view) const override {}
  void on_body_changed(std::string_view) const override {}
  void on_database_rows_changed(std::string_view, const std::vector<std::string>& ids, uint64_t generation) const override {
    std::lock_guard lock(mu);
    rows.emplace_back(ids, generation);
  }
  void on_note_catalog_changed(std::string_view, const std::vector<std::string>&, uint64_t) const override {}
  void on_room_status(std::string_view, std::string_view status) const override {
    std::lock_guard lock(mu);
    statuses.emplace_back(status);
  }
  void on_page_awareness(std::string_view, std::string_view) const override {}
};

SocketItem text_item(std::string t) { return {SocketItem::Kind::kText, std::move(t)}; }
SocketItem idle() { return {SocketItem::Kind::kIdle, {}}; }

// Replays a script; an idle item stands for a tick and is only given to a
// read that waits (the room is live and has nothing in flight).
struct ScriptSocket : RoomSocket {
  std::deque<SocketItem> script;
  std::vector<std::string> sent;
  asio::awaitable<std::optional<SocketItem>> read(std::optional<std::chrono::milliseconds> wait) override {
    while (!script.empty()) {
      SocketItem item = std::move(script.front());
      script.pop_front();
      if (item.kind == SocketItem::Kind::kIdle && !wait) continue;
      co_return item;
    }
    co_return std::nullopt;
  }
  asio::awaitable<error::Result<void>> send_text(std::string t) override {
    sent.push_back(std::move(t));
    co_return error::Result<void>{};
  }
  asio::awaitable<error::Result<void>> send_pong(std::string p) override {
    sent.push_back("pong:" + p);
    co_return error::Result<void>{};
  }
};

struct FakeRelay : RowRoomRelay {
  std::map<std::string, std::string> blobs;
  int blob_fetches = 0;
  bool tokens = true;
  asio::awaitable<error::Result<std::string>> room_token(std::string) override {
    if (!tokens) co_return support::fail(error::Error::relay("no token"));
    co_return std::string("tok");
  }
  asio::awaitable<error::Result<std::unique_ptr<RoomSocket>>> connect(std::string, std::string) override {
    co_return support::fail(error::Error::relay("no socket"));
  }
  asio::awaitable<error::Result<std::string>> get_blob(std::string, std::string id) override {
    ++blob_fetches;
    auto it = blobs.find(id);
    if (it == blobs.end()) co_return support::fail(error::Error::relay("blob missing"));
    co_return it->second;
  }
  asio::awaitable<error::Result<void>> put_blob(std::string, std::string id, std::string data) override {
    blobs[id] = std::move(data);
    co_return error::Result<void>{};
  }
  std::vector<std::pair<std::string, int64_t>> compactions;
  asio::awaitable<error::Result<void>> compact(std::string, std::string manifest, int64_t upto) override {
    compactions.emplace_back(std::move(manifest), upto);
    co_return error::Result<void>{};
  }
};

crypto::Key wire_key() {
  std::array<uint8_t, 32> k;
  k.fill(3);
  return crypto::Key(k);
}

class RowRoom : public row_store::testing::RowStoreFixture {
 protected:
  void SetUp() override {
    RowStoreFixture::SetUp();
    ASSERT_TRUE(apply_schema(row_store::testing::tasks_schema()));
    config.database_id = "db1";
    config.room_id = "db:db1";
    config.store = store;
    config.relay = relay;
    config.observer = observer;
    config.wire_key = wire_key();
    config.log = [this](const std::string& line) { log.push_back(line); };
  }

  // Another device's batch as the relay delivers it.
  std::string remote_payload(const std::string& op, const std::string& row, const std::string& name) {
    auto batch = BatchBuilder(op, 100, "actor-b").set(row, "p_name", text(name)).build();
    auto sealed = encode_row_batch_for_relay("db:db1", batch, wire_key());
    EXPECT_TRUE(sealed);
    return *sealed;
  }
  static std::string update(int64_t seq, const std::string& payload) {
    return R"({"t":"update","seq":)" + std::to_string(seq) + R"(,"u":")" + payload + R"("})";
  }

  error::Result<ConnectionEnd> connect(std::deque<SocketItem> script, int64_t since = 0) {
    socket.script = std::move(script);
    asio::io_context io;
    auto f = asio::co_spawn(
        io, run_row_connection(config, task, socket, row_store::SyncCursor{"db:db1", since, std::nullopt, std::nullopt}),
        asio::use_future);
    io.run();
    return f.get();
  }

  int64_t cursor() {
    auto c = row_store::load_sync_cursor(db(), "db:db1");
    EXPECT_TRUE(c);
    return *c ? (*c)->last_seq : -1;
  }
  std::string name_of(const std::string& row) {
    auto col = db().prepare("SELECT sql_name FROM _morva_columns WHERE property_id='p_name'");
    EXPECT_TRUE(col && *col->step());
    auto st = db().prepare("SELECT \"" + *col->get_text(0) + "\" FROM \"" + table_of("db1") + "\" WHERE _id=?1");
    EXPECT_TRUE(st) << (st ? "" : st.error().text());
    if (!st) return "<error>";
    (void)st->bind_text(1, row);
    auto has = st->step();
    if (!has || !*has) return "<none>";
    return st->get_text(0).value_or("<null>");
  }
  void add_local(const std::string& op, const std::string& row) {
    auto r = row_store::apply_row_batch(std::nullopt, db(),
                                        BatchBuilder(op, 50, "actor-a").set(row, "p_name", text("mine")).build(), true);
    ASSERT_TRUE(r) << r.error().text();
  }
  int64_t outbox_size() { return scalar("SELECT count(*) FROM _morva_outbox"); }

  std::shared_ptr<FakeRelay> relay = std::make_shared<FakeRelay>();
  std::shared_ptr<Recorder> observer = std::make_shared<Recorder>();
  RowLiveRoomConfig config;
  RowRoomTaskState task;
  ScriptSocket socket;
  std::vector<std::string> log;
};

TEST_F(RowRoom, CatchesUpAppliesRemoteRowsAndGoesLive) {
  relay->blobs["b2"] = remote_payload("op-2", "r2", "from blob");
  auto end = connect({text_item(update(1, remote_payload("op-1", "r1", "Ada"))),
                      text_item(R"({"t":"batch","updates":[{"seq":2,"r":"b2"},{"seq":1,"u":"ignored"}]})"),
                      text_item("not json"), text_item(R"({"t":"synced","upto":2})")});
  ASSERT_TRUE(end) << end.error().text();
  EXPECT_EQ(*end, ConnectionEnd::kClosed);
  EXPECT_EQ(name_of("r1"), "Ada");
  EXPECT_EQ(name_of("r2"), "from blob");
  EXPECT_EQ(cursor(), 2);
  EXPECT_EQ(scalar("SELECT relay_seq FROM _morva_row_migration_horizons WHERE database_id='db1'"), 2);
  ASSERT_EQ(observer->rows.size(), 2u);
  EXPECT_EQ(observer->rows[0].first, std::vector<std::string>{"r1"});
  EXPECT_EQ(observer->statuses, std::vector<std::string>{"live"});
  EXPECT_TRUE(task.was_live);
  EXPECT_GT(task.bytes_since_snapshot, 0u);
}

TEST_F(RowRoom, SendsTheOutboxOneEntryAtATimeOnlyWhenLive) {
  add_local("op-a", "r1");
  add_local("op-b", "r2");
  // A tick before "synced" sends nothing; after it, one entry per
  // acknowledgement.
  auto end = connect({idle(), text_item(R"({"t":"synced","upto":0})"), idle(), idle(),
                      text_item(R"({"t":"ack","seq":1})"), idle(), text_item(R"({"t":"ack","seq":2})"), idle()});
  ASSERT_TRUE(end) << end.error().text();
  ASSERT_EQ(socket.sent.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const std::string prefix = R"({"t":"update","u":")";
    ASSERT_EQ(socket.sent[i].rfind(prefix, 0), 0u) << socket.sent[i];
    std::string payload = socket.sent[i].substr(prefix.size(), socket.sent[i].size() - prefix.size() - 2);
    auto opened = decode_row_batch_from_relay("db:db1", payload, wire_key());
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->opId, i == 0 ? "op-a" : "op-b");
  }
  EXPECT_EQ(outbox_size(), 0);
  EXPECT_EQ(cursor(), 2);
}

TEST_F(RowRoom, AnAckAheadOfUndeliveredUpdatesDoesNotMoveTheCursorPastThem) {
  add_local("op-a", "r1");
  auto end = connect({text_item(R"({"t":"synced","upto":0})"), idle(), text_item(R"({"t":"ack","seq":2})")});
  ASSERT_TRUE(end);
  EXPECT_EQ(outbox_size(), 0);
  EXPECT_EQ(cursor(), 0);  // sequence 1 (another device's) was not delivered yet

  add_local("op-c", "r3");
  end = connect({text_item(R"({"t":"synced","upto":0})"), idle(), text_item(R"({"t":"ack","seq":2})"),
                 text_item(update(1, remote_payload("op-1", "r9", "x")))});
  ASSERT_TRUE(end);
  EXPECT_EQ(cursor(), 2);
}

TEST_F(RowRoom, GapsAndStaleFramesAreNotSkippedOver) {
  struct Case {
    std::string name;
    int64_t since;
    std::deque<SocketItem> script;
    ConnectionEnd end;
    int64_t cursor;
  };
  auto p = remote_payload("op-1", "r1", "A");
  const std::vector<Case> cases = {
      {"update after a gap", 4, {text_item(update(6, p))}, ConnectionEnd::kGap, -1},
      {"synced beyond delivered", 0, {text_item(update(1, p)), text_item(R"({"t":"synced","upto":3})")},
       ConnectionEnd::kGap, 1},
      {"already covered", 4, {text_item(R"({"t":"update","seq":4,"r":"missing"})"), text_item(R"({"t":"synced","upto":4})")},
       ConnectionEnd::kClosed, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)db().exec("DELETE FROM _morva_sync_cursors");
    auto end = connect(c.script, c.since);
    ASSERT_TRUE(end) << end.error().text();
    EXPECT_EQ(*end, c.end);
    EXPECT_EQ(cursor(), c.cursor);
  }
  EXPECT_EQ(relay->blob_fetches, 0);
}

TEST_F(RowRoom, ConnectionErrorsCarryTheRoomsWords) {
  struct Case {
    std::string frame;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"t":"error","message":"room closed"})", "relay error: relay row-room error: room closed"},
      {R"({"t":"update","seq":1,"u":"x","r":"y"})",
       "relay error: row-room update must contain exactly one inline or blob payload"},
      {R"({"t":"update","seq":1,"r":"absent"})", "relay error: blob missing"},
      {R"({"t":"snapshot","blobId":"s","upto":-1})", "relay error: row-room snapshot has a stale sequence horizon"},
  };
  for (const auto& c : cases) {
    auto end = connect({text_item(c.frame)});
    ASSERT_FALSE(end) << c.frame;
    EXPECT_EQ(end.error().text(), c.error);
  }
}

TEST_F(RowRoom, APoisonUpdateIsSetAsideAfterBoundedRetries) {
  std::string bad = update(1, support::base64_encode(support::as_bytes("{\"version\":1}")));
  std::string good = update(2, remote_payload("op-2", "r2", "after"));
  for (uint32_t attempt = 1; attempt < kPoisonUpdateAttempts; ++attempt) {
    auto end = connect({text_item(bad), text_item(good)});
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().text().rfind("serialization error: ", 0), 0u) << end.error().text();
    EXPECT_EQ(cursor(), -1);
  }
  auto end = connect({text_item(bad), text_item(good)});
  ASSERT_TRUE(end) << end.error().text();
  EXPECT_EQ(cursor(), 2);
  EXPECT_EQ(name_of("r2"), "after");
  EXPECT_EQ(observer->statuses, std::vector<std::string>{"poison"});
}

TEST_F(RowRoom, APoisonOutboxHeadIsSetAsideAndTheNextEntryLeaves) {
  ASSERT_TRUE(db().exec(
      "INSERT INTO _morva_outbox(op_id,database_id,payload,created_at,attempts) VALUES('bad','db1',x'7b7d',0,0)"));
  add_local("op-a", "r1");
  auto end = connect({text_item(R"({"t":"synced","upto":0})"), idle(), idle()});
  ASSERT_TRUE(end);
  ASSERT_EQ(socket.sent.size(), 1u);
  EXPECT_NE(socket.sent[0].find("\"t\":\"update\""), std::string::npos);
  EXPECT_EQ(outbox_size(), 2);  // set aside, not deleted
  EXPECT_TRUE(task.outbox_set_aside.contains("bad"));
  EXPECT_EQ(observer->statuses, (std::vector<std::string>{"live", "poison"}));
}

TEST_F(RowRoom, LargePayloadsTravelAsBlobReferences) {
  RowLiveRoomConfig& c = config;
  auto big = BatchBuilder("op-big", 50, "actor-a").set("r1", "p_name", text(std::string(200000, 'x'))).build();
  ASSERT_TRUE(row_store::apply_row_batch(std::nullopt, db(), big, true));
  auto end = connect({text_item(R"({"t":"synced","upto":0})"), idle()});
  ASSERT_TRUE(end);
  ASSERT_EQ(socket.sent.size(), 1u);
  auto frame = frames::ServerFrame::parse(socket.sent[0]);
  ASSERT_FALSE(frame);  // "update.ref" is a client frame only
  EXPECT_NE(socket.sent[0].find("\"t\":\"update.ref\""), std::string::npos);
  ASSERT_EQ(relay->blobs.size(), 1u);
  EXPECT_TRUE(decode_row_batch_from_relay(c.room_id, relay->blobs.begin()->second, wire_key()));
}

TEST_F(RowRoom, TheOwnerPublishesASnapshotThatAnotherDeviceInstalls) {
  config.owns_room = true;
  auto end = connect({text_item(update(1001, remote_payload("op-1", "r1", "Ada"))),
                      text_item(update(1002, remote_payload("op-2", "r2", "Bob"))),
                      text_item(R"({"t":"synced","upto":1002})")},
                     1000);
  ASSERT_TRUE(end) << end.error().text();
  ASSERT_EQ(relay->compactions.size(), 1u);
  EXPECT_EQ(relay->compactions[0].second, 1002);
  EXPECT_EQ(task.last_snapshot_seq, 1002);
  EXPECT_EQ(task.bytes_since_snapshot, 0u);
  const std::string manifest = relay->compactions[0].first;
  EXPECT_EQ(manifest.rfind("row-snapshot-", 0), 0u);
  EXPECT_EQ(relay->blobs.size(), 2u);  // one chunk and the manifest

  // A second synced frame at the same sequence publishes nothing again.
  end = connect({text_item(R"({"t":"synced","upto":1002})")}, 1002);
  ASSERT_TRUE(end);
  EXPECT_EQ(relay->compactions.size(), 1u);

  // Another device installs it and moves its cursor to the snapshot.
  morva::testing::TempDir other_dir;
  auto other = row_store::RowStore::open(other_dir.file(std::string(row_store::kFileName)), "vault-1",
                                         row_store::testing::test_content_key());
  ASSERT_TRUE(other);
  store = *other;
  ASSERT_TRUE(apply_schema(row_store::testing::tasks_schema()));
  config.store = store;
  config.owns_room = false;
  task = {};
  observer->rows.clear();
  end = connect({text_item(R"({"t":"snapshot","blobId":")" + manifest + R"(","upto":1002})"),
                 text_item(R"({"t":"synced","upto":1002})")});
  ASSERT_TRUE(end) << end.error().text();
  EXPECT_EQ(name_of("r1"), "Ada");
  EXPECT_EQ(name_of("r2"), "Bob");
  EXPECT_EQ(cursor(), 1002);
  ASSERT_FALSE(observer->rows.empty());
  EXPECT_TRUE(observer->rows[0].first.empty());
  EXPECT_EQ(observer->rows[0].second, 1002u);

  // A snapshot behind the cursor ends the connection.
  end = connect({text_item(R"({"t":"snapshot","blobId":")" + manifest + R"(","upto":1002})")}, 1003);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().text(), "relay error: row-room snapshot has a stale sequence horizon");
}

TEST_F(RowRoom, SpawnChecksTheRoomAndCloseStopsAWaitingRoom) {
  auto wrong = config;
  wrong.room_id = "db:other";
  asio::io_context io;
  auto refused = RowLiveRoomHandle::spawn(wrong, io.get_executor());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "relay error: database row live room does not match database id");

  relay->tokens = false;
  config.first_pause_ms = 10;
  config.max_pause_ms = 40;
  auto handle = RowLiveRoomHandle::spawn(config, io.get_executor());
  ASSERT_TRUE(handle);
  asio::steady_timer t(io, std::chrono::milliseconds(150));
  bool closed = false;
  t.async_wait([&](auto) {
    asio::co_spawn(io, (*handle)->stop_and_wait(), [&](std::exception_ptr) { closed = true; });
  });
  io.run();
  EXPECT_TRUE(closed);
  std::vector<std::string> statuses = observer->statuses;
  ASSERT_GE(statuses.size(), 4u);
  EXPECT_EQ(statuses[0], "connecting");
  EXPECT_EQ(statuses[1], "disconnected");
  EXPECT_EQ(statuses.size() % 2, 0u);  // nothing after the close
}

}  // namespace
}  // namespace morva::sync::row_live
