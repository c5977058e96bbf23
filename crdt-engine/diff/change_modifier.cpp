#include "sevo/diff/change_modifier.h"

namespace sevo {

ChangeMeta ChangeMeta::from_change(const Change& change) {
  return ChangeMeta{change.id, change.lamport, change.timestamp, change.commit_msg, change.deps, change.atom_len()};
}

ChangeModifier::ChangeModifier() : r_(std::make_shared<Record>()) {}

const ChangeModifier& ChangeModifier::set_message(std::string_view text) const {
  auto message = std::make_shared<const std::string>(text);
  std::lock_guard lock(r_->mutex);
  r_->message = std::move(message);
  return *this;
}

const ChangeModifier& ChangeModifier::set_timestamp(int64_t seconds) const {
  std::lock_guard lock(r_->mutex);
  r_->timestamp = seconds;
  return *this;
}

support::Result<std::monostate, SevoError> ChangeModifier::set_timestamp_now(const support::Clock& clock) const {
  const int64_t ms = clock.now_ms();
  if (ms < 0) return support::fail(SevoError::unknown("the system clock lies before the Unix epoch"));
  set_timestamp((ms + 500) / 1000);
  return std::monostate{};
}

void ChangeModifier::modify_change(Change& change) const {
  std::lock_guard lock(r_->mutex);
  if (r_->message) change.commit_msg = r_->message;
  if (r_->timestamp) change.timestamp = *r_->timestamp;
}

}  // namespace sevo
