#include "morva/storage/rows_to_pages.h"

#include <gtest/gtest.h>

#include <set>

#include "morva/crypto/record.h"
#include "morva/storage/json_record.h"
#include "morva/storage/main_store.h"
#include "morva/storage/resource_keys.h"
#include "morva/storage/settings.h"
#include "morva/testing/temp_dir.h"

namespace morva::storage {
namespace {

using Json = support::json::Document;
using Kind = error::Error::Kind;

class RowsToPagesTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  support::ManualClock clock{1000};
  sqlite::Connection conn = std::move(*open(dir.file("v.sqlite3"), clock));
  Key vk = crypto::random_key();

  void add_database(const std::string& id, const Json& def) {
    Key k = *get_or_create_resource_key(conn, vk, "databases", id, clock);
    auto st = conn.prepare("INSERT INTO databases VALUES (?1, ?2, 0, 0, NULL)");
    st->bind(1, id).bind_blob(2, *crypto::encrypt_json(k, "databases", id, def));
    ASSERT_TRUE(st->run());
  }
  void add_row(const std::string& id, const std::string& db, const std::string& data,
               std::optional<Json> doc = std::nullopt, std::optional<int64_t> deleted = {}) {
    Key k = *get_or_create_resource_key(conn, vk, "db_rows", id, clock);
    auto st = conn.prepare("INSERT INTO db_rows VALUES (?1, ?2, 's', ?3, ?4, 10, 20, ?5)");
    st->bind(1, id).bind(2, db).bind_blob(
        3, *crypto::encrypt_record(k, "db_rows", id, support::as_bytes(data)));
    if (doc) {
      st->bind_blob(4, *crypto::encrypt_json(k, "db_rows_doc", id, *doc));
    } else {
      st->bind_null(4);
    }
    if (deleted) {
      st->bind(5, *deleted);
    } else {
      st->bind_null(5);
    }
    ASSERT_TRUE(st->run());
  }
  Json definition(const std::string& id) {
    Key k = *get_or_create_resource_key(conn, vk, "databases", id, clock);
    return *crypto::decrypt_json(k, "databases", id, **read_blob_column(conn, "databases", "def_enc", id));
  }
  Json page_meta(const std::string& id) {
    Key k = *page_key(conn, vk, id, clock);
    auto plain = *crypto::decrypt_record(k, "pages", id, **read_blob_column(conn, "pages", "meta_enc", id));
    return *json_record::parse(support::as_chars(plain));
  }
  int64_t count(const char* sql) {
    auto st = conn.prepare(sql);
    EXPECT_TRUE(*st->step());
    return *st->get_int64(0);
  }
};

TEST_F(RowsToPagesTest, TodoRowsBecomePagesWithStatus) {
  add_database("todo", Json{{"isTodo", true}, {"name", "T"}});
  add_database("plain", Json{{"name", "P"}});
  add_row("r1", "todo", R"({"title":"A","done":true})", Json{{"b", 1}});
  add_row("r2", "plain", R"({"title":"B","done":true,"values":{"x":1}})", std::nullopt, 77);
  add_row("r3", "todo", R"(["C"])");
  ASSERT_TRUE(run_rows_to_pages_once(conn, vk, clock));

  Json def = definition("todo");
  ASSERT_EQ(def["properties"].size(), 1u);
  const Json& status = def["properties"][0];
  EXPECT_EQ(status["name"], "Status");
  EXPECT_EQ(status["type"], "status");
  ASSERT_EQ(status["options"].size(), 3u);
  std::vector<std::string> names, ids{status["id"].get<std::string>()};
  for (const auto& o : status["options"]) {
    names.push_back(o["name"]);
    ids.push_back(o["id"]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Geplant", "In Arbeit", "Erledigt"}));
  for (const auto& id : ids) EXPECT_EQ(id.size(), 21u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 4u);
  EXPECT_FALSE(definition("plain").contains("properties"));

  Json meta = page_meta("r1");
  EXPECT_EQ(meta["title"], "A");
  EXPECT_EQ(meta["values"][status["id"].get<std::string>()], status["options"][2]["id"]);
  EXPECT_TRUE(meta["icon"].is_null());
  EXPECT_EQ(page_meta("r2")["values"], (Json{{"x", 1}}));
  EXPECT_EQ(page_meta("r3")["values"], Json::object());
  EXPECT_EQ(count("SELECT count(*) FROM pages WHERE id = 'r2' AND deleted_at = 77"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM pages WHERE id = 'r3' AND doc_enc IS NULL"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM db_rows"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM resource_keys WHERE resource_type = 'db_rows'"), 0);
  EXPECT_EQ(**get_setting(conn, "rows_to_pages_v1_migrated"), "1");
  Key k = *page_key(conn, vk, "r1", clock);
  EXPECT_EQ(*crypto::decrypt_json(k, "pages", "r1", **read_blob_column(conn, "pages", "doc_enc", "r1")),
            (Json{{"b", 1}}));
}

TEST_F(RowsToPagesTest, ExistingStatusPropertyIsUsedAndNeverDoubled) {
  add_database("d", Json{{"isTodo", true},
                         {"properties", Json::array({Json{{"type", "status"},
                                                          {"id", "S"},
                                                          {"options", Json::array({Json{{"kind", "done"}, {"id", "D"}}})}},
                                                     Json{{"type", "status"}, {"id", "S2"}}})}});
  add_row("a", "d", R"({"title":"a","done":true,"values":{"S":null}})");
  add_row("b", "d", R"({"title":"b","done":true,"values":{"S":"kept"}})");
  ASSERT_TRUE(conn.exec("INSERT INTO pages (id, sort_key, meta_enc, created_at, updated_at) "
                        "VALUES ('c', 'x', x'00', 0, 0)"));
  add_row("c", "d", R"({"title":"c"})");
  ASSERT_TRUE(run_rows_to_pages_once(conn, vk, clock));
  EXPECT_EQ(definition("d")["properties"].size(), 2u);
  EXPECT_EQ(page_meta("a")["values"]["S"], "D");
  EXPECT_EQ(page_meta("b")["values"]["S"], "kept");
  EXPECT_EQ(count("SELECT count(*) FROM db_rows"), 0) << "a row whose page exists is dropped";
}

TEST_F(RowsToPagesTest, FailureRollsBackEverythingAndRunsAgainLater) {
  add_database("todo", Json{{"isTodo", true}});
  add_row("ok", "todo", R"({"title":"fine"})");
  add_row("bad", "todo", R"({"done":true})");
  auto r = run_rows_to_pages_once(conn, vk, clock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "serialization error: missing field `title` at line 1 column 13");
  EXPECT_EQ(count("SELECT count(*) FROM pages"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM db_rows"), 2);
  EXPECT_FALSE(definition("todo").contains("properties"));
  EXPECT_FALSE(*get_setting(conn, "rows_to_pages_v1_migrated"));
  // Any marker other than exactly "1" runs it again; "1" skips it.
  ASSERT_TRUE(set_setting(conn, "rows_to_pages_v1_migrated", "true"));
  EXPECT_FALSE(run_rows_to_pages_once(conn, vk, clock));
  ASSERT_TRUE(set_setting(conn, "rows_to_pages_v1_migrated", "1"));
  EXPECT_TRUE(run_rows_to_pages_once(conn, vk, clock));
}

TEST(LegacyRowData, ReadingRules) {
  EXPECT_TRUE(parse_legacy_row_data(R"({"title":"t","other":1})"));
  EXPECT_TRUE(parse_legacy_row_data(R"(["t",true,{"a":1}])")->done);
  for (const char* bad : {"[]", R"(["t",true,{},1])", R"({"title":"t","title":"u"})",
                          R"({"title":"t","done":1})", R"({"title":"t","values":[]})",
                          R"({"title":"t"} x)"}) {
    auto r = parse_legacy_row_data(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), Kind::Serialization) << bad;
  }
  EXPECT_EQ(parse_legacy_row_data("[]").error().text(),
            "serialization error: invalid length 0, expected struct LegacyRowData with 3 elements at line 1 column 2");
}

}  // namespace
}  // namespace morva::storage
