#include <gtest/gtest.h>

#include "morva/storage/main_store.h"
#include "morva/storage/page_scope_rekey.h"
#include "morva/storage/settings.h"
#include "morva/storage/shared_records.h"
#include "morva/testing/temp_dir.h"

namespace morva::storage {
namespace {

using Kind = error::Error::Kind;

class RecordsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  support::ManualClock clock{1000};
  sqlite::Connection conn = std::move(*open(dir.file("v.sqlite3"), clock));
};

TEST_F(RecordsTest, RekeyJournalWritesReadsAndClears) {
  EXPECT_FALSE(*read_pending_page_scope_rekey(conn, "pg"));
  ASSERT_TRUE(write_pending_page_scope_rekey(conn, {"pg", std::nullopt, "nb"}));
  EXPECT_EQ(**get_setting(conn, "page_scope_rekey_v1:pg"), R"({"pageId":"pg","from":null,"to":"nb"})");
  ASSERT_TRUE(write_pending_page_scope_rekey(conn, {"pg", "nb", std::nullopt}));
  auto r = *read_pending_page_scope_rekey(conn, "pg");
  EXPECT_EQ(*r, (PendingPageScopeRekey{"pg", "nb", std::nullopt}));
  // Ids with LIKE wildcards are still matched whole.
  ASSERT_TRUE(write_pending_page_scope_rekey(conn, {"p%_", std::nullopt, std::nullopt}));
  EXPECT_FALSE(*read_pending_page_scope_rekey(conn, "p%"));
  EXPECT_EQ(list_pending_page_scope_rekeys(conn)->size(), 2u);
  ASSERT_TRUE(clear_pending_page_scope_rekey(conn, "p%"));
  EXPECT_TRUE(*read_pending_page_scope_rekey(conn, "p%_"));
  ASSERT_TRUE(clear_pending_page_scope_rekey(conn, "pg"));
  EXPECT_FALSE(*read_pending_page_scope_rekey(conn, "pg"));
  EXPECT_TRUE(clear_pending_page_scope_rekey(conn, "pg"));
  // An id that is not UTF-8 is refused rather than stored unreadable.
  EXPECT_EQ(write_pending_page_scope_rekey(conn, {"pg", "n\xff", std::nullopt}).error().kind(),
            Kind::Serialization);
  EXPECT_FALSE(*read_pending_page_scope_rekey(conn, "pg"));
}

TEST_F(RecordsTest, RekeyJournalReadsStoredForms) {
  struct Case {
    const char* stored;
    std::optional<PendingPageScopeRekey> expected;  // nothing: Serialization error
  };
  const Case cases[] = {
      {R"({"pageId":"pg"})", PendingPageScopeRekey{"pg", std::nullopt, std::nullopt}},
      {R"( {"to":"b","x":[1],"pageId":"pg","from":"a"} )", PendingPageScopeRekey{"pg", "a", "b"}},
      {R"(["pg",null,"nb"])", PendingPageScopeRekey{"pg", std::nullopt, "nb"}},
      {R"({"from":null,"to":"nb"})", std::nullopt},
      {R"({"pageId":"pg","from":null,"to":null} x)", std::nullopt},
      {R"({"pageId":"pg","pageId":"ph"})", std::nullopt},
      {R"({"pageId":"pg","from":1})", std::nullopt},
      {R"(["pg"])", std::nullopt},
      {R"("pg")", std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(set_setting(conn, "page_scope_rekey_v1:pg", c.stored));
    auto r = read_pending_page_scope_rekey(conn, "pg");
    if (c.expected) {
      ASSERT_TRUE(r) << c.stored << ": " << r.error();
      EXPECT_EQ(**r, *c.expected) << c.stored;
    } else {
      ASSERT_FALSE(r) << c.stored;
      EXPECT_EQ(r.error().kind(), Kind::Serialization) << c.stored;
    }
  }
  ASSERT_TRUE(set_setting(conn, "page_scope_rekey_v1:pg", R"({"to":"nb"})"));
  EXPECT_EQ(read_pending_page_scope_rekey(conn, "pg").error().text(),
            "serialization error: missing field `pageId` at line 1 column 11");
}

TEST_F(RecordsTest, SharedNotebookMembership) {
  ASSERT_TRUE(upsert_shared_notebook(conn, "N", "editor", clock));
  clock.advance(50);
  ASSERT_TRUE(set_shared_notebook_epoch(conn, "N", 3));
  ASSERT_TRUE(upsert_shared_notebook(conn, "N", "viewer", clock));
  EXPECT_EQ(**shared_notebook_role(conn, "N"), "viewer");
  EXPECT_EQ(**shared_notebook_epoch(conn, "N"), 3);
  auto st = conn.prepare("SELECT joined_at FROM shared_notebooks");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->get_int64(0), 1000);

  ASSERT_TRUE(set_shared_notebook_epoch(conn, "M", 3));
  EXPECT_FALSE(*shared_notebook_epoch(conn, "M"));
  EXPECT_FALSE(*is_shared_notebook(conn, "M"));
  ASSERT_TRUE(upsert_shared_note(conn, "M", "viewer", clock));
  EXPECT_FALSE(*is_shared_notebook(conn, "M")) << "a shared note is not a shared notebook";
  ASSERT_TRUE(conn.exec("INSERT INTO shared_notebooks VALUES ('O', NULL, NULL, NULL)"));
  EXPECT_TRUE(*is_shared_notebook(conn, "O"));
  EXPECT_FALSE(*shared_notebook_epoch(conn, "O"));
  EXPECT_FALSE(*shared_notebook_role(conn, "O"));
  ASSERT_TRUE(conn.exec("UPDATE shared_notebooks SET epoch = 'x' WHERE notebook_id = 'O'"));
  EXPECT_EQ(shared_notebook_epoch(conn, "O").error().kind(), Kind::Db);
}

}  // namespace
}  // namespace morva::storage
