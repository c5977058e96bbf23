#pragma once
// An observable value: assigning an equal value stores it silently, a
// different one notifies every observer after the store.
#include <functional>
#include <utility>
#include <vector>

namespace morva::app::model {

template <class T>
class Observable {
 public:
  Observable() = default;
  explicit Observable(T v) : value_(std::move(v)) {}

  const T& get() const { return value_; }
  operator const T&() const { return value_; }
  // Answers whether the value changed.
  bool set(T v) {
    if (v == value_) {
      value_ = std::move(v);
      return false;
    }
    std::swap(value_, v);
    for (auto& fn : observers_) fn();
    return true;
  }
  void observe(std::function<void()> fn) { observers_.push_back(std::move(fn)); }

 private:
  T value_{};
  std::vector<std::function<void()>> observers_;
};

}  // namespace morva::app::model
