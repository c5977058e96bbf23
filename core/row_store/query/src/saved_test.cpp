#include "morva/row_store/query/saved.h"

#include <gtest/gtest.h>

#include "testing/row_fixture.h"

namespace morva::row_store::query {
namespace {

using testing::RowStoreFixture;

TEST_F(RowStoreFixture, SavedQueriesKeepTheirRowsAndOrder) {
  support::ManualClock clock(1000);
  support::SeededRandom random(1);
  auto first = save_query(db(), {std::nullopt, "db1", "  All rows \n", "SELECT ?1"}, clock, random);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->id.size(), 36u);
  EXPECT_EQ(first->id[14], '7') << "a version 7 UUID";
  EXPECT_EQ(first->name, "All rows");
  EXPECT_EQ(first->sql, "SELECT ?1") << "saved as typed; parameters fail only when run";
  EXPECT_EQ(first->created_at, 1000u);
  EXPECT_EQ(first->updated_at, 1000u);

  clock.set(2000);
  auto over = save_query(db(), {first->id, "db2", "Other", "SELECT 2"}, clock, random);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->database_id, "db2");
  EXPECT_EQ(over->name, "Other");
  EXPECT_EQ(over->sql, "SELECT 2");
  EXPECT_EQ(over->created_at, 1000u);
  EXPECT_EQ(over->updated_at, 2000u);

  ASSERT_TRUE(save_query(db(), {"b", "db2", "B", "SELECT 1"}, clock, random));
  ASSERT_TRUE(save_query(db(), {"a", "db2", "A", "SELECT 1"}, clock, random));
  ASSERT_TRUE(save_query(db(), {"none", std::nullopt, "N", "SELECT 1"}, clock, random));
  ASSERT_TRUE(save_query(db(), {"empty", "", "E", "SELECT 1"}, clock, random));
  clock.set(3000);
  auto renamed = rename_query(db(), "b", " Bee ", clock);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "Bee");
  EXPECT_EQ(renamed->created_at, 2000u);
  EXPECT_EQ(renamed->updated_at, 3000u);

  auto ids = [&](std::string_view database) {
    std::vector<std::string> out;
    auto list = list_saved_queries(db(), database);
    EXPECT_TRUE(list);
    for (const auto& q : *list) out.push_back(q.id);
    return out;
  };
  EXPECT_EQ(ids("db2"), (std::vector<std::string>{"b", first->id, "a"})) << "newest first, ties by id (\"0...\" < \"a\")";
  EXPECT_EQ(ids(""), std::vector<std::string>{"empty"});
  EXPECT_TRUE(ids("db1").empty());

  ASSERT_TRUE(delete_query(db(), "a"));
  ASSERT_TRUE(delete_query(db(), "a")) << "deleting an unknown id succeeds";
  EXPECT_EQ(ids("db2"), (std::vector<std::string>{"b", first->id}));
}

TEST_F(RowStoreFixture, SavedQueryChecksRunBeforeAnyWrite) {
  support::ManualClock clock(1000);
  struct Case {
    std::string sql;
    std::string name;
    std::string error;
  };
  const Case cases[] = {
      {"SELECT 1; SELECT 2", "x", "SQL query rejected: exactly one statement is required"},
      {"INSERT INTO t VALUES(1)", "x", "SQL query rejected: only SELECT or WITH ... SELECT is allowed"},
      {"EXPLAIN SELECT 1", "x", "SQL query rejected: only SELECT or WITH ... SELECT is allowed"},
      {"SELECT 1", " \t", "invalid row-store schema: saved query name must not be empty"},
  };
  for (const auto& c : cases) {
    auto r = save_query(db(), {"q", std::nullopt, c.name, c.sql}, clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_local_queries"), 0);
  support::ManualClock early(-1);
  EXPECT_EQ(save_query(db(), {"q", std::nullopt, "x", "SELECT 1"}, early).error().text(),
            "row-store clock is before the Unix epoch");
  EXPECT_EQ(rename_query(db(), "gone", "x", clock).error().text(),
            "invalid row-store schema: saved query gone does not exist");
  EXPECT_EQ(rename_query(db(), "gone", "  ", clock).error().text(),
            "invalid row-store schema: saved query name must not be empty");
}

}  // namespace
}  // namespace morva::row_store::query
