#pragma once
// A mutex with a place in the program's written lock order (core/LOCK_ORDER.md).
// In debug builds every thread keeps the ordered mutexes it holds, and taking
// one whose rank is not above every rank already held stops the program with
// both names: an order violation is found by the first test that walks the
// path, not by a deadlock in the field. Release builds keep only the mutex.
#include <mutex>
#include <string_view>

namespace support {

class OrderedMutex {
 public:
  // `name` must outlive the mutex (a string literal).
  constexpr OrderedMutex(int rank, std::string_view name) : rank_(rank), name_(name) {}
  OrderedMutex(const OrderedMutex&) = delete;
  OrderedMutex& operator=(const OrderedMutex&) = delete;

  void lock() {
    check_order();
    mu_.lock();
    note_held();
  }
  bool try_lock() {
    if (!mu_.try_lock()) return false;
    note_held();
    return true;
  }
  void unlock() {
    note_released();
    mu_.unlock();
  }

  int rank() const { return rank_; }
  std::string_view name() const { return name_; }

 private:
#ifdef NDEBUG
  void check_order() const {}
  void note_held() {}
  void note_released() {}
#else
  void check_order() const;
  void note_held();
  void note_released();
#endif

  std::mutex mu_;
  const int rank_;
  const std::string_view name_;
};

}  // namespace support
