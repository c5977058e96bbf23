#include "morva/storage/async_mutex.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <string>
#include <vector>

#include "morva/storage/app_state.h"

namespace morva::storage {
namespace {

namespace asio = boost::asio;

TEST(AsyncMutex, ServesWaitersInOrder) {
  asio::io_context io;
  auto m = AsyncMutex::create();
  std::vector<int> order;
  auto holder = m->try_lock();
  ASSERT_TRUE(holder);
  EXPECT_FALSE(m->try_lock());
  for (int i = 0; i < 3; ++i) {
    asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          auto g = co_await m->lock();
          order.push_back(i);
          co_await asio::post(io, asio::use_awaitable);  // hold across a suspension
        },
        asio::detached);
  }
  io.run_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(m->waiters(), 3u);
  holder->reset();
  io.restart();
  io.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(m->locked());
}

TEST(AsyncMutex, CancelledWaitHoldsNothing) {
  asio::io_context io;
  auto m = AsyncMutex::create();
  auto holder = m->try_lock();
  asio::cancellation_signal sig;
  boost::system::error_code got;
  bool owned = true;
  m->async_lock(asio::bind_cancellation_slot(
      sig.slot(), asio::bind_executor(io, [&](boost::system::error_code ec, AsyncMutex::Guard g) {
        got = ec;
        owned = g.owns_lock();
      })));
  bool second = false;
  m->async_lock(asio::bind_executor(io, [&](boost::system::error_code ec, AsyncMutex::Guard g) {
    second = !ec && g.owns_lock();
  }));
  EXPECT_EQ(m->waiters(), 2u);
  sig.emit(asio::cancellation_type::terminal);
  io.run();
  EXPECT_EQ(got, asio::error::operation_aborted);
  EXPECT_FALSE(owned);
  EXPECT_EQ(m->waiters(), 1u);
  holder->reset();  // passes to the remaining waiter
  io.restart();
  io.run();
  EXPECT_TRUE(second);
  EXPECT_FALSE(m->locked());
}

}  // namespace
}  // namespace morva::storage

namespace morva::storage {
namespace {

namespace asio = boost::asio;

class PageLocks : public ::testing::Test {
 protected:
  PageLocks() : state("/tmp/unused", sqlite::Connection()) {}
  asio::io_context io;
  AppState state;

  void spawn(std::string page, std::vector<std::string>* log, int hold_posts = 1) {
    asio::co_spawn(
        io,
        [this, page, log, hold_posts]() -> asio::awaitable<void> {
          auto g = co_await state.lock_page_body(page);
          log->push_back(page + "+");
          for (int i = 0; i < hold_posts; ++i) co_await asio::post(io, asio::use_awaitable);
          log->push_back(page + "-");
        },
        asio::detached);
  }
};

TEST_F(PageLocks, SamePageSerialisesOtherPagesDoNot) {
  std::vector<std::string> log;
  spawn("a", &log, 3);
  spawn("a", &log, 1);
  spawn("b", &log, 1);
  io.run();
  // b runs while the first a holds; the second a waits for the first.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0], "a+");
  EXPECT_EQ(log[1], "b+");
  auto pos = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
  EXPECT_LT(std::find(log.begin(), log.end(), "a-") - log.begin(),
            std::find(log.begin() + pos("a-") + 1, log.end(), "a+") - log.begin());
}

TEST_F(PageLocks, DeadEntriesArePrunedEvery32ndLookup) {
  std::vector<std::string> log;
  spawn("", &log);  // lookup 0 prunes (nothing yet); the empty id is a key like any other
  io.run();
  EXPECT_EQ(state.page_lock_entries(), 1u);  // dead now
  for (int i = 1; i < 32; ++i) {
    spawn("p" + std::to_string(i), &log);
    io.restart();
    io.run();
  }
  EXPECT_EQ(state.page_lock_entries(), 32u);
  spawn("x", &log);  // lookup 32 prunes every dead entry, then adds x
  io.restart();
  io.run();
  EXPECT_EQ(state.page_lock_entries(), 1u);
  EXPECT_EQ(state.page_lock_lookups(), 33u);
}

TEST_F(PageLocks, AbandonedWaitLeavesNothingLocked) {
  std::vector<std::string> log;
  std::optional<PageBodyGuard> held;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    held.emplace(co_await state.lock_page_body("p"));
  }, asio::detached);
  io.run();
  asio::cancellation_signal sig;
  bool cancelled = false;
  asio::co_spawn(io, state.lock_page_body("p"),
                 asio::bind_cancellation_slot(sig.slot(),
                                              [&](std::exception_ptr e, PageBodyGuard) {
                                                cancelled = e != nullptr;
                                              }));
  io.restart();
  io.poll();
  sig.emit(asio::cancellation_type::terminal);
  io.poll();
  EXPECT_TRUE(cancelled);
  spawn("p", &log);
  held.reset();
  io.restart();
  io.run();
  EXPECT_EQ(log, (std::vector<std::string>{"p+", "p-"}));
}

}  // namespace
}  // namespace morva::storage
