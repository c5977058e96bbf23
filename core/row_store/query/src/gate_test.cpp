#include "morva/row_store/query/gate.h"

#include <gtest/gtest.h>

namespace morva::row_store::query {
namespace {

constexpr const char* kOnlySelect = "only SELECT or WITH ... SELECT is allowed";

TEST(StatementGate, ClassifiesTextWithTheEnginesOwnParser) {
  struct Case {
    std::string sql;
    std::string reason;  // empty: passes
  };
  const Case cases[] = {
      {"", "query is empty"},
      {" \t\n", "query is empty"},
      {"\xe3\x80\x80", "query is empty"},
      {"-- nothing here", "query is empty"},
      {"/* a */ ; ;", "query is empty"},
      {"SELECT 1", ""},
      {"SELECT 1;", ""},
      {"  select 1 ; -- trailing comment", ""},
      {"SELECT * FROM db_tasks__0123456789abcdef WHERE c_x__0123456789abcdef > 3", ""},
      {"SELECT nosuch(1) FROM notes", ""},
      {"WITH t(x) AS (SELECT 1) SELECT x FROM t", ""},
      {"SELECT 1 UNION ALL SELECT 2", ""},
      {"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<5) SELECT n FROM c", ""},
      {"VALUES (1),(2)", ""},
      {"SELECT ?1", ""},
      {"SELECT 1; SELECT 2", "exactly one statement is required"},
      {"SELECT 1; DELETE FROM db_tasks__0123456789abcdef", "exactly one statement is required"},
      {"SELECT * FROM nosuch; SELECT 2", "exactly one statement is required"},
      {"SELECT 1; garbage here", "invalid SQL: near \"garbage\": syntax error"},
      {"SELECT FROM WHERE", "invalid SQL: near \"FROM\": syntax error"},
      {"SELECT (1", "invalid SQL: incomplete input"},
      {"SELECT 1 ORDER BY 1 UNION SELECT 2", "invalid SQL: ORDER BY clause should come after UNION not before"},
      {"SELECT 'unterminated", "invalid SQL: unrecognized token: \"'unterminated\""},
      {"EXPLAIN SELECT 1", kOnlySelect},
      {"EXPLAIN QUERY PLAN SELECT 1", kOnlySelect},
      {"explain select * from nosuch", kOnlySelect},
      {"INSERT INTO t VALUES (1)", kOnlySelect},
      {"WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", kOnlySelect},
      {"UPDATE t SET a=1", kOnlySelect},
      {"DELETE FROM t", kOnlySelect},
      {"CREATE TABLE t(x)", kOnlySelect},
      {"CREATE TABLE t AS SELECT 1", kOnlySelect},
      {"DROP TABLE t", kOnlySelect},
      {"PRAGMA hard_heap_limit=1", kOnlySelect},
      {"PRAGMA user_version", kOnlySelect},
      {"ATTACH 'x' AS y", kOnlySelect},
      {"BEGIN", kOnlySelect},
      {"VACUUM", kOnlySelect},
  };
  for (const auto& c : cases) {
    auto r = validate_select(c.sql);
    if (c.reason.empty()) {
      EXPECT_TRUE(r) << c.sql << " -> " << r.error().text();
    } else {
      ASSERT_FALSE(r) << c.sql;
      EXPECT_EQ(r.error().text(), "SQL query rejected: " + c.reason) << c.sql;
    }
  }
  EXPECT_EQ(sqlite3_hard_heap_limit64(-1), 0) << "a PRAGMA is never acted on while the gate parses";
}

}  // namespace
}  // namespace morva::row_store::query
