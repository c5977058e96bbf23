#include "morva/app/model/records/embed_decisions.h"

#include <gtest/gtest.h>

#include <set>

namespace morva::app::model {
namespace {

class FakeHost : public EmbedDecisionHost {
 public:
  std::vector<PendingEmbedDatabaseDecision> queue;
  std::set<std::string, std::less<>> databases;
  std::set<std::string, std::less<>> native;
  int notices = 0;
  std::vector<std::string> purged;

  std::vector<PendingEmbedDatabaseDecision>& pendingEmbedDatabaseDecisions() override { return queue; }
  void willChangePendingEmbedDatabaseDecisions() override {}
  void didChangePendingEmbedDatabaseDecisions() override { ++notices; }
  bool databaseExists(std::string_view id) const override { return databases.contains(id); }
  bool purgeDatabase(std::string_view id) override {
    if (native.contains(id)) return false;
    purged.emplace_back(id);
    databases.erase(databases.find(id));
    return true;
  }
};

struct Case {
  const char* name;
  std::string id;
  bool remove;
  std::vector<std::string> queued_after;
  std::vector<std::string> purged;
  EmbedDecisionOutcome outcome;
};

TEST(EmbedDecisions, ResolveTable) {
  const std::vector<Case> cases = {
      {"keep", "a", false, {"b"}, {}, EmbedDecisionOutcome::kept},
      {"delete", "a", true, {"b"}, {"a"}, EmbedDecisionOutcome::deleted},
      // A stale resolution (already resolved elsewhere, or never queued)
      // must not delete the database it names.
      {"stale delete", "c", true, {"a", "b"}, {}, EmbedDecisionOutcome::noSuchDecision},
      {"database gone", "b", true, {"a"}, {}, EmbedDecisionOutcome::databaseGone},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.queue = {{"a", "A", 3}, {"b", "B", 0}};
    host.databases = {"a", "c"};
    auto outcome = resolvePendingEmbedDatabaseDecision(host, c.id, c.remove);
    EXPECT_EQ(outcome, c.outcome) << c.name;
    std::vector<std::string> ids;
    for (const auto& d : host.queue) ids.push_back(d.id);
    EXPECT_EQ(ids, c.queued_after) << c.name;
    EXPECT_EQ(host.purged, c.purged) << c.name;
    EXPECT_EQ(host.notices, 1) << c.name;
  }
}

TEST(EmbedDecisions, NativeDatabaseIsLeftToItsOwnRules) {
  FakeHost host;
  host.queue = {{"a", "A", 3}};
  host.databases = {"a"};
  host.native = {"a"};
  EXPECT_EQ(resolvePendingEmbedDatabaseDecision(host, "a", true), EmbedDecisionOutcome::notDeleted);
  EXPECT_TRUE(host.queue.empty());
  EXPECT_TRUE(host.databases.contains("a"));
}

}  // namespace
}  // namespace morva::app::model
