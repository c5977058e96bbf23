#pragma once
// Makes the start of live sync single-flight: the first request runs the
// start, requests that arrive meanwhile wait for the same answer, and the
// quit drain can wait for a start still in flight before it stops sync.
#include <cstdint>
#include <functional>
#include <optional>

#include "morva/app/runtime/task.h"

namespace morva::app::model {

class SyncStartupBarrier {
 public:
  // Runs `operation` unless a start is in flight, whose answer is then
  // shared. Cancelling a caller does not cancel the start.
  runtime::Task<bool> run(std::function<runtime::Task<bool>()> operation);
  // Returns at once when idle, else once the start has answered.
  runtime::Task<void> wait_for_attempt_in_flight();
  bool idle() const { return !attempt_; }

 private:
  struct Attempt {
    uint64_t id = 0;
    runtime::Shared<bool> task;
  };
  std::optional<Attempt> attempt_;
  uint64_t next_id_ = 0;
};

}  // namespace morva::app::model
