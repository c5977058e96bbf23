#pragma once
// Turns application objects into 64-bit handles the core can carry. Handles
// count up from 1 and are never reused; the map holds its own reference to
// each object from insert until remove. The lock covers one lookup,
// insertion or removal only: nothing calls into the core or resumes a task
// while it is held.
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "morva/app/bindings/errors.h"
#include "support/fatal.h"

namespace morva::app::bindings {

template <class T>
class BindingHandleMap {
 public:
  uint64_t insert(T object) {
    std::lock_guard<std::mutex> g(mu_);
    if (current_ == std::numeric_limits<uint64_t>::max()) support::fatal("binding handle counter exhausted");
    const uint64_t h = current_++;
    map_.emplace(h, std::move(object));
    return h;
  }
  Lift<T> get(uint64_t handle) const {
    std::lock_guard<std::mutex> g(mu_);
    auto it = map_.find(handle);
    if (it == map_.end()) return support::fail(binding_error(BindingErrorKind::kUnexpectedStaleHandle));
    return it->second;
  }
  Lift<T> remove(uint64_t handle) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = map_.find(handle);
    if (it == map_.end()) return support::fail(binding_error(BindingErrorKind::kUnexpectedStaleHandle));
    T out = std::move(it->second);
    map_.erase(it);
    return out;
  }
  size_t size() const {
    std::lock_guard<std::mutex> g(mu_);
    return map_.size();
  }
  // The handle the next insert will hand out.
  uint64_t next_handle() const {
    std::lock_guard<std::mutex> g(mu_);
    return current_;
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<uint64_t, T> map_;  // guarded by mu_
  uint64_t current_ = 1;                 // guarded by mu_
};

}  // namespace morva::app::bindings
