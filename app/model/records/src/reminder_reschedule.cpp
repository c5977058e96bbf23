#include "morva/app/model/records/reminder_reschedule.h"

#include <algorithm>

namespace morva::app::model {
namespace {

bool open_relative_for(const MorvaReminder& r, const PreviewPage& page) {
  return r.pageId == page.id && !r.completedAt && r.offsetKind != ReminderOffsetKind::absolute;
}

}  // namespace

size_t rescheduleRelativeReminders(ReminderRescheduleHost& host, const PreviewPage& before, const PreviewPage& after) {
  const auto& current = host.reminders();
  if (std::none_of(current.begin(), current.end(), [&](const MorvaReminder& r) { return open_relative_for(r, after); })) {
    return 0;
  }
  auto old_date = host.calendarDate(before);
  auto new_date = host.calendarDate(after);
  if (old_date == new_date) return 0;

  std::vector<MorvaReminder> copy = current;
  size_t moved = 0;
  for (auto& r : copy) {
    if (!open_relative_for(r, after)) continue;
    auto fire = reminderFireAt(r.offsetKind, new_date, host.morningTime());
    if (!fire || *fire == r.fireAt) continue;
    r.fireAt = std::move(*fire);
    r.snoozedUntil.reset();
    r.updatedAt = host.nowMillis();
    ++moved;
  }
  if (moved > 0) host.storeReminders(std::move(copy));
  return moved;
}

}  // namespace morva::app::model
