#pragma once
// The core object's handle: the address of a box holding a reference count
// and the object. Each handle value the caller holds stands for one
// reference; clone adds one, release removes one and the last one destroys
// the object.
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "support/fatal.h"

namespace morva::ffi {

template <class T>
struct HandleBox {
  explicit HandleBox(std::shared_ptr<T> v) : value(std::move(v)) {}
  std::atomic<int64_t> refs{1};
  std::shared_ptr<T> value;
};

// A new handle with one reference.
template <class T>
void* make_handle(std::shared_ptr<T> value) {
  return new HandleBox<T>(std::move(value));
}

// Adds one reference; returns the same handle. A count beyond the largest
// signed 64-bit value ends the process.
template <class T>
void* clone_handle(void* handle) {
  auto* box = static_cast<HandleBox<T>*>(handle);
  if (box->refs.fetch_add(1, std::memory_order_relaxed) == std::numeric_limits<int64_t>::max()) {
    support::fatal("morva core: core handle reference count overflow");
  }
  return handle;
}

// Removes one reference; the last one destroys the box and drops the object.
template <class T>
void release_handle(void* handle) {
  auto* box = static_cast<HandleBox<T>*>(handle);
  if (box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete box;
}

// One reference taken over from the caller, released when this goes.
template <class T>
class HandleRef {
 public:
  explicit HandleRef(void* handle) : handle_(handle) {}
  HandleRef(HandleRef&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
  HandleRef& operator=(HandleRef&&) = delete;
  HandleRef(const HandleRef&) = delete;
  ~HandleRef() {
    if (handle_) release_handle<T>(handle_);
  }
  const std::shared_ptr<T>& shared() const { return static_cast<HandleBox<T>*>(handle_)->value; }

 private:
  void* handle_;
};

}  // namespace morva::ffi
