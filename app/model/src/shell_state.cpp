#include "morva/app/model/shell_state.h"

namespace morva::app::model {

void HistoryNav::record(const Entry& previous) {
  if (suppress) {
    suppress = false;
    return;
  }
  back_.push_back(previous);
  forward_.clear();
  update_flags();
}

std::optional<HistoryNav::Entry> HistoryNav::step_back(const Entry& current) { return step(back_, forward_, current); }

std::optional<HistoryNav::Entry> HistoryNav::step_forward(const Entry& current) {
  return step(forward_, back_, current);
}

std::optional<HistoryNav::Entry> HistoryNav::step(std::vector<Entry>& from, std::vector<Entry>& to,
                                                  const Entry& current) {
  if (from.empty()) return std::nullopt;
  Entry popped = std::move(from.back());
  from.pop_back();
  to.push_back(current);
  // A step back to what is shown already changes nothing the shell would
  // record, so nothing is suppressed.
  if (popped != current) suppress = true;
  update_flags();
  return popped;
}

void HistoryNav::update_flags() {
  can_go_back.set(!back_.empty());
  can_go_forward.set(!forward_.empty());
}

}  // namespace morva::app::model
