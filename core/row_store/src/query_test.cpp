#include "morva/row_store/query.h"

#include <gtest/gtest.h>

#include "testing/row_fixture.h"

namespace morva::row_store {
namespace {

using testing::RowStoreFixture;

TEST_F(RowStoreFixture, UserSqlReadsOnlyPublishedTablesAndFunctions) {
  ASSERT_TRUE(apply_schema(testing::tasks_schema()));
  const std::string table = table_of("db1");
  auto conn = store->query_connection();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(query::limit_query_connection(*conn));
  auto read = std::make_shared<query::ReadTables>();
  auto auth = query::authorizer({table}, read);
  query::install(*conn, auth);
  struct Case {
    std::string sql;
    bool allowed;
  };
  const Case cases[] = {
      {"SELECT * FROM notes", true},
      {"SELECT * FROM notes_search", true},
      {"SELECT * FROM _morva_note_scopes", false},
      {"SELECT * FROM morva_schema", true},
      {"SELECT * FROM morva_options", true},
      {"SELECT * FROM _morva_databases", false},
      {"SELECT * FROM _morva_row_state", false},
      {"SELECT * FROM sqlite_schema", false},
      {"SELECT count(*), UpPeR('x') FROM \"" + table + "\"", true},
      {"SELECT \"_id\", \"_title\" FROM \"" + table + "\"", true},
      {"SELECT random()", false},
      {"SELECT load_extension('x')", false},
      {"SELECT json_object('a',1)", false},
      {"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<3) SELECT sum(n) FROM c", true},
      {"DELETE FROM \"" + table + "\"", false},
      {"PRAGMA user_version", false},
      {"BEGIN", false},
      {"ATTACH 'x' AS y", false},
  };
  for (const auto& c : cases) {
    auto st = conn->prepare(c.sql);
    EXPECT_EQ(st.has_value(), c.allowed) << c.sql;
  }
  EXPECT_EQ(read->names, std::set<std::string>{table}) << "recorded once";
}

TEST_F(RowStoreFixture, QueryConnectionsBoundWhatUserSqlAllocates) {
  auto conn = store->query_connection();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(query::limit_query_connection(*conn));
  auto big = conn->prepare("SELECT length(zeroblob(" + std::to_string(query::kMaxValueBytes + 1) + "))");
  ASSERT_TRUE(big);
  auto r = big->step();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("too big"), std::string::npos) << r.error().text();
  EXPECT_FALSE(conn->exec("CREATE TABLE t(x)")) << "query connections never write";
}

}  // namespace
}  // namespace morva::row_store
