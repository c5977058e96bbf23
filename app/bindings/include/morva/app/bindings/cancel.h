#pragma once
// Cooperative cancellation of core calls. A CancelSource hands out tokens;
// cancelling it runs every callback registered through its tokens, once,
// on the cancelling thread. A call given a token asks the core to cancel its
// future and ends with BindingErrorKind::kCancelled.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace morva::app::bindings {

namespace detail {
struct CancelState {
  std::mutex mu;
  bool cancelled = false;                             // guarded by mu
  uint64_t next_id = 1;                               // guarded by mu
  std::map<uint64_t, std::function<void()>> waiting;  // guarded by mu
};
}  // namespace detail

class CancelToken {
 public:
  CancelToken() = default;

  bool can_cancel() const { return state_ != nullptr; }
  bool cancelled() const;
  // Registers `fn` to run at cancellation; runs it at once when already
  // cancelled (and returns 0). Returns an id for unregister().
  uint64_t on_cancel(std::function<void()> fn) const;
  void unregister(uint64_t id) const;

 private:
  friend class CancelSource;
  explicit CancelToken(std::shared_ptr<detail::CancelState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::CancelState> state_;
};

class CancelSource {
 public:
  CancelSource() : state_(std::make_shared<detail::CancelState>()) {}
  CancelToken token() const { return CancelToken(state_); }
  void cancel();

 private:
  std::shared_ptr<detail::CancelState> state_;
};

}  // namespace morva::app::bindings
