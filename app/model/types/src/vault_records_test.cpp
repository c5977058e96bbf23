#include "morva/app/model/types/vault_records.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

template <class F>
void expect_round_trip(std::string_view in, std::string_view canonical, F reader) {
  auto v = json::decode(in, reader);
  ASSERT_TRUE(v) << in << ": " << v.error().text();
  auto text = json::encode(*v);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, canonical);
  auto again = json::decode(*text, reader);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *v);
}

TEST(VaultRecords, RoundTrips) {
  expect_round_trip(R"({"id":"n","name":"N","iconColor":null,"createdAt":1,"updatedAt":2})",
                    R"({"id":"n","name":"N","createdAt":1.0,"updatedAt":2.0})", readNotebook);
  expect_round_trip(
      R"({"id":"f","name":"a.png","sizeLabel":"1 KB","source":"x","kind":"image","format":"PNG","tintHex":0,"folderId":"d"})",
      R"({"id":"f","name":"a.png","sizeLabel":"1 KB","source":"x","kind":"image","format":"PNG","tintHex":0,"folderId":"d"})",
      readPreviewFile);
  expect_round_trip(R"({"id":"d","name":"D","parentId":null,"sortKey":"a0","createdAt":3})",
                    R"({"id":"d","name":"D","sortKey":"a0","createdAt":3.0})", readFileFolder);
  expect_round_trip(
      R"({"id":"r","targetType":"standalone","title":"T","fireAt":"2024-03-05T09:00","offsetKind":"1h_before","completedAt":5,"createdAt":1,"updatedAt":2})",
      R"({"id":"r","targetType":"standalone","title":"T","fireAt":"2024-03-05T09:00","offsetKind":"1h_before","completedAt":5.0,"createdAt":1.0,"updatedAt":2.0})",
      readMorvaReminder);
  expect_round_trip(
      R"({"id":"a","kind":"comment","pageId":"p","authorPub":"k","threadAuthors":["x"],"excerpt":"e","at":9})",
      R"({"id":"a","kind":"comment","pageId":"p","authorPub":"k","threadAuthors":["x"],"excerpt":"e","at":9.0})",
      readActivityRecord);
}

TEST(VaultRecords, DecodeFailures) {
  EXPECT_FALSE(json::decode(R"({"id":"f","name":"a","sizeLabel":"1","source":"x","kind":"pdf","format":"PDF"})", readPreviewFile));
  EXPECT_FALSE(json::decode(R"({"id":"f","name":"a","sizeLabel":"1","source":"x","kind":"doc","format":"PDF","tintHex":4294967296})", readPreviewFile));
  EXPECT_FALSE(json::decode(R"({"id":"f","name":"a","sizeLabel":"1","source":"x","kind":"doc","format":"PDF","tintHex":-1})", readPreviewFile));
  EXPECT_FALSE(json::decode(R"({"id":"d","name":"D","createdAt":3})", readFileFolder));
  EXPECT_FALSE(json::decode(R"({"id":"r","targetType":"page","title":"T","fireAt":"x","offsetKind":"oneHourBefore","createdAt":1,"updatedAt":2})", readMorvaReminder));
  EXPECT_FALSE(json::decode(R"({"id":"r","targetType":"page","title":"T","offsetKind":"absolute","createdAt":1,"updatedAt":2})", readMorvaReminder));
  EXPECT_FALSE(json::decode(R"({"id":"a","kind":"reply","pageId":"p","authorPub":"k","excerpt":"e","at":9})", readActivityRecord));
  EXPECT_FALSE(json::decode(R"({"id":"n","name":"N","iconColor":"Blue","createdAt":1,"updatedAt":2})", readNotebook));
}

TEST(Reminders, DueAndFireTimes) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  MorvaReminder r;
  r.fireAt = "2024-03-05";
  const double at_9 = 1709625600000.0;  // 2024-03-05 09:00 in Berlin
  EXPECT_FALSE(r.isDue(at_9 - 1));
  EXPECT_TRUE(r.isDue(at_9));
  r.snoozedUntil = "2024-03-05T10:00";
  EXPECT_FALSE(r.isDue(at_9));
  EXPECT_TRUE(r.isDue(at_9 + 3'600'000));
  r.snoozedUntil = "2024-03-04T10:00";
  EXPECT_TRUE(r.isDue(at_9));
  r.completedAt = 1;
  EXPECT_FALSE(r.isDue(at_9 * 2));

  using K = ReminderOffsetKind;
  EXPECT_EQ(reminderFireAt(K::oneHourBefore, "2024-03-05T00:30", "09:00"), "2024-03-04T23:30");
  EXPECT_EQ(reminderFireAt(K::oneHourBefore, "2024-03-05", "09:00"), std::nullopt);
  EXPECT_EQ(reminderFireAt(K::morningOf, "2024-03-05T15:00", "09:00"), "2024-03-05T09:00");
  EXPECT_EQ(reminderFireAt(K::oneDayBefore, "2024-03-01", "07:45"), "2024-02-29T07:45");
  EXPECT_EQ(reminderFireAt(K::absolute, "2024-03-01", "07:45"), std::nullopt);
  // An hour of elapsed time across the spring change moves the wall clock by two.
  EXPECT_EQ(reminderFireAt(K::oneHourBefore, "2024-03-31T03:30", "09:00"), "2024-03-31T01:30");
}

TEST(Activity, ExcerptsAndNotifications) {
  EXPECT_EQ(mentionExcerpt("  " + std::string(200, 'x') + "\n"), std::string(200, 'x'));
  EXPECT_EQ(mentionExcerpt(std::string(201, 'y')), std::string(200, 'y') + "\u2026");

  auto rec = [](std::string id, ActivityKind kind, std::string author, double at) {
    ActivityRecord r;
    r.id = std::move(id);
    r.kind = kind;
    r.pageId = "p";
    r.authorPub = std::move(author);
    r.at = at;
    return r;
  };
  std::vector<ActivityRecord> feed;
  feed.push_back(rec("a", ActivityKind::comment, "other", 5));
  feed.push_back(rec("b", ActivityKind::comment, "other", 5));
  feed.back().threadAuthors = std::vector<std::string>{"me"};
  feed.push_back(rec("c", ActivityKind::mention, "other", 7));
  feed.back().targetPub = "me";
  feed.push_back(rec("d", ActivityKind::mention, "other", 8));
  feed.back().targetPub = "someone";
  feed.push_back(rec("e", ActivityKind::mention, "me", 9));
  feed.back().targetPub = "me";
  feed.push_back(rec("f", ActivityKind::comment, "other", 0));
  feed.push_back(rec("g", ActivityKind::comment, "other", 10));
  feed.back().pageId = "gone";

  auto list = notificationsFor(feed, "me", [](std::string_view page) { return page == "p"; });
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, "c");
  EXPECT_EQ(list[0].kind, NotificationKind::mention);
  EXPECT_EQ(list[1].id, "b");
  EXPECT_EQ(list[1].kind, NotificationKind::reply);
  EXPECT_EQ(list[2].id, "a");
  EXPECT_EQ(list[2].kind, NotificationKind::comment);
}

}  // namespace
}  // namespace morva::app::model
