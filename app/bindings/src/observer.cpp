#include "morva/app/bindings/observer.h"

#include <cinttypes>
#include <cstdio>

#include "support/json/utf8.h"

namespace morva::app::bindings {

ObserverHandleMap& observer_handle_map() {
  static ObserverHandleMap* map = new ObserverHandleMap();  // outlives every core thread
  return *map;
}

namespace detail {

std::optional<std::shared_ptr<RemoteUpdateObserver>> ObserverCall::observer(uint64_t handle) {
  auto found = observer_handle_map().get(handle);
  if (!found) {
    fail(found.error());
    return std::nullopt;
  }
  return std::move(*found);
}

std::optional<std::string> ObserverCall::text(OwnedCoreBuffer& b) {
  std::string out(support::as_chars(b.bytes()));
  b.reset();
  if (!support::json::is_utf8(out)) {
    fail(binding_error(BindingErrorKind::kMalformedValue));
    return std::nullopt;
  }
  return out;
}

void ObserverCall::fail(const BindingError& e) {
  if (status_ == nullptr || lib_ == nullptr) return;
  std::string_view text = e.case_name();
  status_->code = 2;
  status_->error_buf = lib_->buffer_from(support::as_bytes(text));
}

void release_observer(uint64_t handle) {
  // The removed object is dropped here, outside the map's lock.
  auto removed = observer_handle_map().remove(handle);
  if (!removed) {
    std::printf("morva bindings: observer handle %" PRIu64 " was missing when the core released it\n", handle);
    std::fflush(stdout);
  }
}

}  // namespace detail

}  // namespace morva::app::bindings
