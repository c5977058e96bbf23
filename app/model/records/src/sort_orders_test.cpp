#include "morva/app/model/records/sort_orders.h"

#include <gtest/gtest.h>

#include <random>

namespace morva::app::model {
namespace {

template <class T>
std::vector<std::string> ids(const std::vector<T>& v) {
  std::vector<std::string> out;
  for (const auto& x : v) out.push_back(x.id);
  return out;
}

PreviewPage page(std::string id, std::string key, std::string title = "", double updated = 0) {
  PreviewPage p;
  p.id = std::move(id);
  p.sortKey = std::move(key);
  p.title = std::move(title);
  p.updatedAt = updated;
  return p;
}

TEST(SortOrders, PagesAndIdentifiers) {
  std::vector<PreviewPage> pages = {page("x", "a1", "Item 10"), page("y", "a1", "item 2"), page("z", "a0")};
  auto by_key = pages;
  stableSortBy(by_key, pageSortKeyOrder);
  EXPECT_EQ(ids(by_key), (std::vector<std::string>{"z", "x", "y"}));
  auto by_title = pages;
  stableSortBy(by_title, PageSortKeyTitleOrder{"en_US"});
  EXPECT_EQ(ids(by_title), (std::vector<std::string>{"z", "y", "x"}));

  std::vector<PreviewPage> named = {page("b", ""), page("B", ""), page("a", "")};
  stableSortBy(named, identifierOrder<PreviewPage>);
  EXPECT_EQ(ids(named), (std::vector<std::string>{"B", "a", "b"}));

  std::vector<PreviewPage> recent = {page("old", "", "", 1), page("nan", "", "", std::nan("")), page("new", "", "", 5)};
  stableSortBy(recent, pageRecencyOrder);
  EXPECT_EQ(ids(recent), (std::vector<std::string>{"new", "old", "nan"}));
}

TEST(SortOrders, CanonicallyEquivalentTextsAreEqual) {
  EXPECT_TRUE(standardEqual("\u00e9", "e\u0301"));
  EXPECT_FALSE(standardLess("\u00e9", "e\u0301"));
  EXPECT_TRUE(standardLess("Z", "a"));
}

TEST(SortOrders, RequestedOrderAndRemoval) {
  auto make = [](std::vector<std::string> names) {
    std::vector<DatabaseDef> out;
    for (auto& n : names) {
      DatabaseDef d;
      d.id = n;
      out.push_back(d);
    }
    return out;
  };
  auto dbs = make({"A", "C", "B"});
  sortByRequestedOrder(dbs, {"B", "A"});
  EXPECT_EQ(ids(dbs), (std::vector<std::string>{"B", "A", "C"}));
  dbs = make({"C", "B", "A"});
  sortByRequestedOrder(dbs, {"A", "B", "A"});
  EXPECT_EQ(ids(dbs), (std::vector<std::string>{"A", "B", "C"}));
  dbs = make({"C", "B", "A"});
  sortByRequestedOrder(dbs, {});
  EXPECT_EQ(ids(dbs), (std::vector<std::string>{"C", "B", "A"}));
  sortByRequestedOrder(dbs, {"X", "A"});
  EXPECT_EQ(ids(dbs), (std::vector<std::string>{"A", "C", "B"}));

  std::vector<TaskList> lists(3);
  lists[0].id = "a";
  lists[1].id = "b";
  lists[2].id = "a";
  removeById(lists, "a");
  EXPECT_EQ(ids(lists), std::vector<std::string>{"b"});
  removeById(lists, "zz");
  EXPECT_EQ(lists.size(), 1u);
}

TEST(SortOrders, RemindersNotificationsVersions) {
  auto rem = [](std::string id, std::string fire, std::optional<std::string> snooze) {
    MorvaReminder r;
    r.id = std::move(id);
    r.fireAt = std::move(fire);
    r.snoozedUntil = std::move(snooze);
    return r;
  };
  std::vector<MorvaReminder> rs = {rem("a", "2024-03-05T09:00", "2024-03-05T12:00"),
                                   rem("b", "2024-03-05T10:00", "2024-03-05T08:00"), rem("0", "2024-03-05T12:00", {})};
  stableSortBy(rs, reminderFireOrder);
  EXPECT_EQ(ids(rs), (std::vector<std::string>{"b", "0", "a"}));

  auto note = [](std::string id, double at) {
    MorvaNotification n;
    n.id = std::move(id);
    n.at = at;
    return n;
  };
  std::vector<MorvaNotification> ns = {note("a", 1), note("b", 1), note("c", 2)};
  stableSortBy(ns, notificationOrder);
  EXPECT_EQ(ids(ns), (std::vector<std::string>{"c", "b", "a"}));

  struct Version {
    std::string id;
    int64_t createdAt;
  };
  std::vector<Version> vs = {{"b", 1}, {"a", 1}, {"c", 2}};
  stableSortBy(vs, versionOrder<Version>);
  EXPECT_EQ(ids(vs), (std::vector<std::string>{"c", "a", "b"}));

  struct Snapshot {
    std::string itemID;
    std::optional<double> creationDate;
  };
  std::vector<Snapshot> ss = {{"z", 5}, {"b", std::nullopt}, {"a", std::nullopt}, {"y", 5}};
  stableSortBy(ss, reminderSnapshotOrder<Snapshot>);
  EXPECT_EQ(ss[0].itemID, "a");
  EXPECT_EQ(ss[1].itemID, "b");
  EXPECT_EQ(ss[2].itemID, "y");
}

TEST(SortOrders, ViewsByCreation) {
  auto v = [](std::string id, double created, std::string name) {
    ViewDef d;
    d.id = std::move(id);
    d.createdAt = created;
    d.name = std::move(name);
    return d;
  };
  std::vector<ViewDef> views = {v("1", 2, "b"), v("2", 1, "View 10"), v("3", 1, "view 9")};
  auto by_creation = views;
  stableSortBy(by_creation, viewCreationOrder);
  EXPECT_EQ(ids(by_creation), (std::vector<std::string>{"2", "3", "1"}));
  stableSortBy(views, ViewCreationNameOrder{"de_DE"});
  EXPECT_EQ(ids(views), (std::vector<std::string>{"3", "2", "1"}));
}

TEST(SortOrders, NonEmptyIds) {
  EXPECT_EQ(nonEmptyIDs({"", "nb1", " "}), (std::set<std::string>{" ", "nb1"}));
  EXPECT_TRUE(nonEmptyIDs({}).empty());
}

TEST(SortOrders, ReminderListFilters) {
  using K = WorkspaceSourceID::Kind;
  const WorkspaceSourceID notebook{K::morvaNotebook, "nb"}, calendar{K::eventKitCalendar, "cal"},
      list1{K::eventKitReminderList, "r1"}, list2{K::eventKitReminderList, ""};
  std::map<WorkspaceSourceID, int> handlers{{notebook, 1}, {calendar, 2}, {list1, 3}, {list2, 4}};
  EXPECT_EQ(withoutReminderListHandlers(handlers), (std::map<WorkspaceSourceID, int>{{notebook, 1}, {calendar, 2}}));
  EXPECT_EQ(handlers.size(), 4u);  // the input stays as it was
  EXPECT_TRUE(withoutReminderListHandlers(std::map<WorkspaceSourceID, int>{}).empty());
  EXPECT_EQ(reminderListSources({notebook, calendar, list1, list2}), (std::set<WorkspaceSourceID>{list1, list2}));
  EXPECT_TRUE(reminderListSources({notebook, calendar}).empty());
  EXPECT_TRUE(reminderListSources({}).empty());
}

}  // namespace
}  // namespace morva::app::model
