#pragma once
// The observer side of the call interface: the process-wide map of observer
// objects the core holds by handle, and the function table through which the
// core calls them (registered by the start-up check).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/ffi/morva_core.h"
#include "morva/app/bindings/codec.h"
#include "morva/app/bindings/core_library.h"
#include "morva/app/bindings/handle_map.h"
#include "morva/app/bindings/remote_update_observer.h"

namespace morva::app::bindings {

using ObserverHandleMap = BindingHandleMap<std::shared_ptr<RemoteUpdateObserver>>;

// Created on first use, kept until the process ends.
ObserverHandleMap& observer_handle_map();

// The one table the core calls; it never moves and is never freed.
const RemoteUpdateObserverVTable& observer_function_table();

namespace detail {

// One call of the core into an observer operation. Argument buffers are
// adopted first, so they are released on every path, also when the handle
// is stale and nothing is read. A failure sets call status 2 with the
// failure's case name and makes the operation return without calling the
// observer.
class ObserverCall {
 public:
  explicit ObserverCall(CallStatus* status) : status_(status), lib_(observer_library()) {}

  OwnedCoreBuffer adopt(CallBuffer b) { return OwnedCoreBuffer(lib_, b); }
  std::optional<std::shared_ptr<RemoteUpdateObserver>> observer(uint64_t handle);
  // A string argument: the buffer's bytes are the text (no data: empty).
  // The buffer is released right after reading.
  std::optional<std::string> text(OwnedCoreBuffer& b);
  template <class T>
  std::optional<T> value(OwnedCoreBuffer& b) {
    auto v = lift_bytes<T>(b.bytes());
    b.reset();
    if (!v) {
      fail(v.error());
      return std::nullopt;
    }
    return std::move(*v);
  }
  // Runs the operation; nothing it throws crosses back into the core.
  template <class F>
  void run(F&& f) {
    try {
      f();
    } catch (...) {
      fail(binding_error(BindingErrorKind::kCorePanic, "observer operation failed"));
    }
  }

 private:
  void fail(const BindingError& e);

  CallStatus* status_;
  CoreLibrary* lib_;
};

// The table's "free" entry: the core lets go of the observer behind `handle`.
void release_observer(uint64_t handle);

}  // namespace detail

}  // namespace morva::app::bindings
