#pragma once
// Time and randomness behind interfaces, so that tests can fix them.
#include <atomic>
#include <cstdint>
#include <span>

namespace support {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch; negative when the clock lies before it.
  virtual int64_t now_ms() const = 0;
};

// The system's wall clock.
class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
  // The process-wide instance.
  static const SystemClock& instance();
};

// A clock that tests set and advance by hand. Thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t start_ms = 0) : now_(start_ms) {}
  int64_t now_ms() const override { return now_.load(); }
  void set(int64_t ms) { now_.store(ms); }
  void advance(int64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<int64_t> now_;
};

class Random {
 public:
  virtual ~Random() = default;
  virtual void fill(std::span<uint8_t> out) = 0;
  uint64_t next_u64();
};

// Cryptographically secure randomness (libsodium). Thread-safe.
class SystemRandom final : public Random {
 public:
  void fill(std::span<uint8_t> out) override;
  static SystemRandom& instance();
};

// A reproducible stream for tests (splitmix64). Not for secrets.
class SeededRandom final : public Random {
 public:
  explicit SeededRandom(uint64_t seed) : state_(seed) {}
  void fill(std::span<uint8_t> out) override;

 private:
  uint64_t state_;
};

}  // namespace support
