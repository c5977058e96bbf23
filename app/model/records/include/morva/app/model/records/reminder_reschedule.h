#pragma once
// Moves the open relative reminders of a page when a change moved the
// page's calendar date.
#include <optional>
#include <string>
#include <vector>

#include "morva/app/model/types/page.h"
#include "morva/app/model/types/vault_records.h"

namespace morva::app::model {

// What the rescheduling needs of the app model (GUI thread only).
class ReminderRescheduleHost {
 public:
  virtual ~ReminderRescheduleHost() = default;
  virtual const std::vector<MorvaReminder>& reminders() const = 0;
  // Stores the whole list once (push, change hook, observers).
  virtual void storeReminders(std::vector<MorvaReminder> reminders) = 0;
  // The stored "reminderMorningTime", "09:00" when none is stored.
  virtual std::string morningTime() const = 0;
  // The date by which the page sits in the calendar: its own date, or for
  // a row without one the first date property of its database holding a
  // valid day.
  virtual std::optional<std::string> calendarDate(const PreviewPage& page) const = 0;
  virtual double nowMillis() const = 0;
};

// Returns how many reminders moved.
size_t rescheduleRelativeReminders(ReminderRescheduleHost& host, const PreviewPage& before, const PreviewPage& after);

}  // namespace morva::app::model
