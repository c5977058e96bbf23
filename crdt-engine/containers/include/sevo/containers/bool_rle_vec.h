#pragma once
// A sequence of booleans kept as run lengths that alternate false, true,
// false, ... beginning with a run of false values (a sequence that starts
// with true has a first run of length 0).
#include <cstdint>
#include <optional>
#include <vector>

namespace sevo {

class BoolRleVec {
 public:
  BoolRleVec() = default;
  explicit BoolRleVec(std::vector<uint32_t> runs) : runs_(std::move(runs)) {}

  void push(bool value) {
    if (runs_.empty() && value) runs_.push_back(0);
    if (runs_.empty() || last_value() != value || runs_.back() == UINT32_MAX) {
      // A full run continues after an empty run of the other value.
      if (!runs_.empty() && last_value() == value) runs_.push_back(0);
      runs_.push_back(1);
      return;
    }
    ++runs_.back();
  }
  const std::vector<uint32_t>& runs() const { return runs_; }

  // Walks the values front to back; the vector must outlive it.
  class Iter {
   public:
    explicit Iter(const std::vector<uint32_t>& runs) : runs_(&runs) {}
    std::optional<bool> next() {
      // Passes empty runs, and the runs an nth() stepped over.
      while (run_ < runs_->size() && offset_ >= (*runs_)[run_]) {
        offset_ -= (*runs_)[run_];
        ++run_;
      }
      if (run_ >= runs_->size()) return std::nullopt;
      bool value = run_ % 2 == 1;
      if (++offset_ == (*runs_)[run_]) {
        ++run_;
        offset_ = 0;
      }
      return value;
    }
    // The value n places further on: nth(0) is next().
    std::optional<bool> nth(uint64_t n) {
      offset_ += n;
      return next();
    }

   private:
    const std::vector<uint32_t>* runs_;
    size_t run_ = 0;
    uint64_t offset_ = 0;  // inside run_
  };
  Iter iter() const { return Iter(runs_); }

 private:
  bool last_value() const { return runs_.size() % 2 == 0; }
  std::vector<uint32_t> runs_;
};

}  // namespace sevo
