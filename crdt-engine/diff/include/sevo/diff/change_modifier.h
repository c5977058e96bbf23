#pragma once
// What pre-commit subscribers see of a change about to be stored, and the
// handle through which they may replace its message and timestamp.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sevo/changes/change.h"
#include "sevo/common/error.h"
#include "support/clock.h"
#include "support/result.h"

namespace sevo {

struct ChangeMeta {
  ID id;
  Lamport lamport = 0;
  int64_t timestamp = 0;  // seconds since the Unix epoch
  std::shared_ptr<const std::string> message;
  Frontiers deps;
  size_t len = 0;  // op ids the change spans

  static ChangeMeta from_change(const Change& change);
};

// Shared by the commit and every subscriber; the commit reads it once after
// the last subscriber returned.
class ChangeModifier {
 public:
  ChangeModifier();

  const ChangeModifier& set_message(std::string_view text) const;
  const ChangeModifier& set_timestamp(int64_t seconds) const;
  // The clock's time rounded to the nearest second, halves up. A clock
  // before the epoch is refused and changes nothing.
  support::Result<std::monostate, SevoError> set_timestamp_now(
      const support::Clock& clock = support::SystemClock::instance()) const;

  // Applies what was set to the change; absent fields leave it unchanged.
  void modify_change(Change& change) const;

 private:
  struct Record {
    std::mutex mutex;
    std::shared_ptr<const std::string> message;
    std::optional<int64_t> timestamp;
  };
  std::shared_ptr<Record> r_;
};

}  // namespace sevo
