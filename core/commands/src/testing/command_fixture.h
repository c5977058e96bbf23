#pragma once
// A main store in a fresh folder with the shared state on top, a manual
// clock, an unlocked vault key and a second connection for the test's own
// setup and checks.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <memory>
#include <string>

#include "morva/crypto/primitives.h"
#include "morva/crypto/record.h"
#include "morva/storage/app_state.h"
#include "morva/storage/main_store.h"
#include "morva/storage/sqlite.h"
#include "morva/testing/temp_dir.h"

namespace morva::commands::testing {

namespace asio = boost::asio;

inline constexpr int64_t kStartMs = 1'700'000'000'000;

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() {
    path_ = dir_.file("vault.sqlite3");
    auto conn = storage::open(path_, clock);
    EXPECT_TRUE(conn) << conn.error();
    // Durability is not under test; skipping the syncs keeps the suite fast.
    EXPECT_TRUE(conn->exec("PRAGMA synchronous = OFF"));
    storage::AppStateOptions options;
    options.clock = &clock;
    options.open_row_store = [this](const std::string&, const std::string&, const crypto::Key& ck)
        -> support::Result<std::shared_ptr<storage::RowStore>, std::string> {
      ++row_store_opens;
      opened_with = ck;
      if (row_store_failure) return support::fail(*row_store_failure);
      return std::make_shared<storage::InertRowStore>();
    };
    state = std::make_shared<storage::AppState>(storage::rows_path_for(path_), std::move(*conn),
                                                std::move(options));
    state->set_vault_key(vault_key);
    auto check = sqlite::Connection::open(path_);
    EXPECT_TRUE(check);
    db = std::move(*check);
    EXPECT_TRUE(db.exec("PRAGMA synchronous = OFF"));
  }

  // Runs a coroutine on the test's own context until everything spawned is done.
  template <class T>
  T run(asio::awaitable<T> task) {
    auto f = asio::co_spawn(io, std::move(task), asio::use_future);
    io.restart();
    io.run();
    return f.get();
  }
  // Runs fn on the state's own connection under the main-store lock.
  template <class Fn>
  auto with_store(Fn fn) {
    return run([](storage::AppState& s, Fn f) -> asio::awaitable<decltype(f(std::declval<sqlite::Connection&>()))> {
      auto g = co_await s.lock_store();
      co_return f(g.conn());
    }(*state, std::move(fn)));
  }

  void exec(const std::string& sql) { ASSERT_TRUE(db.exec(sql)) << sql; }
  int64_t count(const std::string& sql) {
    auto st = db.prepare(sql);
    EXPECT_TRUE(st) << sql;
    EXPECT_TRUE(st->step().value_or(false)) << sql;
    return st->get_int64(0).value_or(-1);
  }
  std::optional<std::string> text(const std::string& sql) {
    auto st = db.prepare(sql);
    EXPECT_TRUE(st) << sql;
    if (!st->step().value_or(false)) return std::nullopt;
    return st->get_optional_text(0).value_or(std::nullopt);
  }
  std::optional<support::Bytes> blob(const std::string& sql) {
    auto st = db.prepare(sql);
    EXPECT_TRUE(st) << sql;
    if (!st->step().value_or(false)) return std::nullopt;
    return st->get_optional_blob(0).value_or(std::nullopt);
  }

  morva::testing::TempDir dir_;
  std::string path_;
  support::ManualClock clock{kStartMs};
  crypto::Key vault_key = crypto::random_key();
  std::shared_ptr<storage::AppState> state;
  sqlite::Connection db;
  asio::io_context io;
  int row_store_opens = 0;
  crypto::Key opened_with;
  std::optional<std::string> row_store_failure;
};

}  // namespace morva::commands::testing
