// Two devices' database row rooms against the loopback relay, over real
// WebSockets: a local row change leaves one device's outbox and arrives in
// the other's rows.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <thread>

#include "morva/relay/client/relay_calls.h"
#include "morva/relay/loopback/loopback_relay.h"
#include "morva/relay/testing/run_io.h"
#include "morva/row_store/apply.h"
#include "morva/row_store/schema.h"
#include "morva/sync/row_live/relay_seam.h"
#include "morva/sync/row_live/room.h"
#include "morva/testing/temp_dir.h"
#include "testing/row_fixture.h"

namespace morva::sync::row_live {
namespace {

namespace asio = boost::asio;
using row_store::testing::BatchBuilder;

// Room tokens signed by one identity; the relay client's other calls are
// not used by a row room.
class TokenClient final : public relay::RelayClient {
 public:
  TokenClient(std::string base, relay::SigningIdentity id) : base_(std::move(base)), id_(std::move(id)) {}
  std::string http_base() const override { return base_; }
  asio::awaitable<error::Result<std::string>> room_token(std::shared_ptr<storage::AppState>,
                                                         std::string room_id) override {
    relay::HttpClient http;
    auto token = co_await relay::fetch_auth_token(http, base_, std::move(room_id), id_);
    if (!token) co_return support::fail(std::move(token).error());
    co_return token->token;
  }
  asio::awaitable<error::Result<support::Bytes>> fetch_attachment(std::string, std::string, std::string,
                                                                  std::string) override {
    co_return support::fail(error::Error::relay("unused"));
  }
  asio::awaitable<error::Result<void>> upload_attachment(std::shared_ptr<storage::AppState>, std::string) override {
    co_return support::fail(error::Error::relay("unused"));
  }
  asio::awaitable<error::Result<std::string>> fetch_pair_bundle(relay::PairCodePayload) override {
    co_return support::fail(error::Error::relay("unused"));
  }

 private:
  std::string base_;
  relay::SigningIdentity id_;
};

struct Statuses : RemoteUpdateObserver {
  mutable std::mutex mu;
  mutable std::vector<std::string> seen;
  void on_structure_changed() const override {}
  void on_notebook_changed(std::string_view) const override {}
  void on_body_changed(std::string_view) const override {}
  void on_database_rows_changed(std::string_view, const std::vector<std::string>&, uint64_t) const override {}
  void on_note_catalog_changed(std::string_view, const std::vector<std::string>&, uint64_t) const override {}
  void on_room_status(std::string_view, std::string_view s) const override {
    std::lock_guard lock(mu);
    seen.emplace_back(s);
  }
  void on_page_awareness(std::string_view, std::string_view) const override {}
};

struct Device {
  morva::testing::TempDir dir;
  std::shared_ptr<row_store::RowStore> store;

  Device() {
    auto s = row_store::RowStore::open(dir.file(std::string(row_store::kFileName)), "vault-1",
                                       row_store::testing::test_content_key());
    EXPECT_TRUE(s);
    store = *s;
    auto schema = row_store::testing::tasks_schema();
    auto& db = store->main();
    auto persisted = row_store::schema::load_persisted_schema(db, schema.database_id);
    EXPECT_TRUE(persisted);
    auto catalog = row_store::schema::normalized_catalog(schema, *persisted);
    EXPECT_TRUE(catalog);
    EXPECT_TRUE(row_store::schema::apply_database_schema(db, schema, *catalog));
  }

  // Reads under the store's lock from the test thread.
  template <class F>
  auto with_db(F f) {
    for (;;) {
      if (auto guard = store->try_lock()) return f(store->main());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  int64_t count(const std::string& sql) {
    return with_db([&](row_store::Db& db) -> int64_t {
      auto st = db.prepare(sql);
      if (!st || !*st->step()) return -1;
      return *st->get_int(0);
    });
  }
};

TEST(RowRoomOverLoopback, ALocalChangeReachesTheOtherDevice) {
  relay::loopback::LoopbackRelay relay;
  auto owner = relay::SigningIdentity::from_seed(crypto::random_key());
  relay::HttpClient http;
  ASSERT_TRUE(relay::testing::run(relay::register_room(http, relay.base(), "db:db1", owner)));

  Device a, b;
  ASSERT_TRUE(row_store::apply_row_batch(
      std::nullopt, a.store->main(),
      BatchBuilder("op-1", 10, "actor-a").set("r1", "p_name", row_store::testing::text("Ada")).build(), true));

  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  auto observer = std::make_shared<Statuses>();
  auto seam = make_relay_seam(nullptr, std::make_shared<TokenClient>(relay.base(), owner));
  std::array<std::array<uint8_t, 32>, 1> key_bytes{};
  key_bytes[0].fill(5);
  auto config = [&](Device& d) {
    RowLiveRoomConfig c;
    c.database_id = "db1";
    c.room_id = "db:db1";
    c.first_pause_ms = 20;
    c.max_pause_ms = 100;
    c.store = d.store;
    c.relay = seam;
    c.observer = observer;
    c.wire_key = crypto::Key(key_bytes[0]);
    return c;
  };
  auto room_a = RowLiveRoomHandle::spawn(config(a), io.get_executor());
  auto room_b = RowLiveRoomHandle::spawn(config(b), io.get_executor());
  ASSERT_TRUE(room_a && room_b);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline &&
         (b.count("SELECT count(*) FROM _morva_applied_ops") < 1 || a.count("SELECT count(*) FROM _morva_outbox") != 0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(a.count("SELECT count(*) FROM _morva_outbox"), 0) << "the acknowledged entry leaves the outbox";
  EXPECT_EQ(b.count("SELECT count(*) FROM _morva_applied_ops"), 1) << "the other device applied the batch";
  EXPECT_EQ(b.count("SELECT last_seq FROM _morva_sync_cursors WHERE room_id='db:db1'"), 1);

  asio::co_spawn(io, (*room_a)->stop_and_wait(), asio::use_future).get();
  asio::co_spawn(io, (*room_b)->stop_and_wait(), asio::use_future).get();
  work.reset();
  io.stop();
  runner.join();
  std::lock_guard lock(observer->mu);
  EXPECT_NE(std::find(observer->seen.begin(), observer->seen.end(), "live"), observer->seen.end());
}

}  // namespace
}  // namespace morva::sync::row_live
