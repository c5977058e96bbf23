#include "morva/storage/async_mutex.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

namespace morva::storage {

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(mu_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return Guard(shared_from_this());
}

boost::asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  if (auto g = try_lock()) co_return std::move(*g);
  co_return co_await async_lock(boost::asio::use_awaitable);
}

size_t AsyncMutex::waiters() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

bool AsyncMutex::locked() const {
  std::lock_guard lock(mu_);
  return locked_;
}

void AsyncMutex::complete(std::shared_ptr<Waiter> w, boost::system::error_code ec, Guard g) {
  auto ex = w->executor;
  // The guard rides inside the posted function: if the handler is never
  // run (its executor shut down, its coroutine destroyed), destroying the
  // function releases the lock again.
  boost::asio::post(ex, [w = std::move(w), ec, g = std::move(g)]() mutable {
    std::move(w->handler)(ec, std::move(g));
  });
}

void AsyncMutex::enqueue(boost::asio::any_completion_handler<Signature> handler,
                         boost::asio::any_io_executor executor,
                         boost::asio::cancellation_slot slot) {
  auto w = std::make_shared<Waiter>(Waiter{std::move(handler), std::move(executor)});
  {
    std::unique_lock lock(mu_);
    if (!locked_) {
      locked_ = true;
      lock.unlock();
      complete(std::move(w), {}, Guard(shared_from_this()));
      return;
    }
    waiters_.push_back(w);
  }
  if (slot.is_connected()) {
    std::weak_ptr<AsyncMutex> weak_self = weak_from_this();
    std::weak_ptr<Waiter> weak_w = w;
    slot.assign([weak_self, weak_w](boost::asio::cancellation_type) {
      auto self = weak_self.lock();
      auto waiter = weak_w.lock();
      if (self && waiter) self->cancel(waiter);
    });
  }
}

void AsyncMutex::cancel(const std::shared_ptr<Waiter>& w) {
  {
    std::lock_guard lock(mu_);
    auto it = std::find(waiters_.begin(), waiters_.end(), w);
    if (it == waiters_.end()) return;  // already granted
    waiters_.erase(it);
  }
  complete(w, boost::asio::error::operation_aborted, Guard());
}

void AsyncMutex::unlock() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(mu_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  complete(std::move(next), {}, Guard(shared_from_this()));
}

}  // namespace morva::storage
