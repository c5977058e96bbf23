#include "morva/app/model/records/reminder_reschedule.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

class FakeHost : public ReminderRescheduleHost {
 public:
  std::vector<MorvaReminder> list;
  int stores = 0;
  mutable int date_reads = 0;
  const std::vector<MorvaReminder>& reminders() const override { return list; }
  void storeReminders(std::vector<MorvaReminder> r) override {
    list = std::move(r);
    ++stores;
  }
  std::string morningTime() const override { return "09:00"; }
  std::optional<std::string> calendarDate(const PreviewPage& p) const override {
    ++date_reads;
    return p.date;
  }
  double nowMillis() const override { return 11; }
};

MorvaReminder rem(std::string id, std::string page, ReminderOffsetKind kind, std::string fire) {
  MorvaReminder r;
  r.id = std::move(id);
  r.pageId = std::move(page);
  r.offsetKind = kind;
  r.fireAt = std::move(fire);
  r.snoozedUntil = "2024-01-01T00:00";
  return r;
}

PreviewPage page(std::optional<std::string> date) {
  PreviewPage p;
  p.id = "p";
  p.date = std::move(date);
  return p;
}

TEST(ReminderReschedule, MovesOpenRelativeRemindersOnce) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  FakeHost host;
  host.list = {rem("a", "p", ReminderOffsetKind::morningOf, "2024-03-05T09:00"),
               rem("b", "p", ReminderOffsetKind::oneDayBefore, "2024-03-04T09:00"),
               rem("c", "p", ReminderOffsetKind::oneHourBefore, "2024-03-05T08:00"),
               rem("d", "p", ReminderOffsetKind::absolute, "2024-03-05T09:00"),
               rem("e", "other", ReminderOffsetKind::morningOf, "2024-03-05T09:00"),
               rem("f", "p", ReminderOffsetKind::morningOf, "2024-03-05T09:00")};
  host.list[5].completedAt = 1;

  EXPECT_EQ(rescheduleRelativeReminders(host, page("2024-03-05"), page("2024-03-10")), 2u);
  EXPECT_EQ(host.stores, 1);
  EXPECT_EQ(host.list[0].fireAt, "2024-03-10T09:00");
  EXPECT_FALSE(host.list[0].snoozedUntil);
  EXPECT_EQ(host.list[0].updatedAt, 11);
  EXPECT_EQ(host.list[1].fireAt, "2024-03-09T09:00");
  // A date without a time gives no "one hour before" time.
  EXPECT_EQ(host.list[2].fireAt, "2024-03-05T08:00");
  for (size_t i = 3; i < 6; ++i) EXPECT_EQ(host.list[i].updatedAt, 0) << i;

  EXPECT_EQ(rescheduleRelativeReminders(host, page("2024-03-10"), page("2024-03-10T14:00")), 1u);
  EXPECT_EQ(host.list[2].fireAt, "2024-03-10T13:00");
  // Clearing the date moves nothing; neither does an unchanged date.
  EXPECT_EQ(rescheduleRelativeReminders(host, page("2024-03-10T14:00"), page(std::nullopt)), 0u);
  EXPECT_EQ(rescheduleRelativeReminders(host, page("2024-03-01"), page("2024-03-01")), 0u);
  EXPECT_EQ(host.stores, 2);
}

TEST(ReminderReschedule, PagesWithoutRemindersComputeNoDate) {
  FakeHost host;
  host.list = {rem("e", "other", ReminderOffsetKind::morningOf, "x")};
  EXPECT_EQ(rescheduleRelativeReminders(host, page("2024-03-05"), page("2024-03-06")), 0u);
  EXPECT_EQ(host.date_reads, 0);
}

}  // namespace
}  // namespace morva::app::model
