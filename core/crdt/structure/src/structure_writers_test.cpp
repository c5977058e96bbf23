#include "morva/crdt/structure_writers.h"

#include <gtest/gtest.h>

#include "structure_test_util.h"

namespace morva::crdt {
namespace {

using testing::committed_ops;
using testing::parse;
using testing::stored;

TEST(StructureWriters, PageUpsertWritesOnlyChanges) {
  StructureDoc doc;
  const Json page = parse(R"({"id":"p1","title":"T","sortKey":"a0","values":{"c1":2.0,"c2":"x"},"extra":1})");
  ASSERT_TRUE(doc.upsert_page(page));
  const uint64_t ops = committed_ops(doc);
  ASSERT_TRUE(doc.upsert_page(page));
  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p1","title":"T","sortKey":"a0","values":{"c1":2,"c2":"x"}})")));
  EXPECT_EQ(committed_ops(doc), ops);
  const std::string text = stored(doc, RootMap::Pages, "p1");
  EXPECT_NE(text.find(R"("icon":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("createdAt":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("values":{"c1":2,"c2":"x"})"), std::string::npos) << text;
  EXPECT_EQ(text.find("extra"), std::string::npos) << text;
  EXPECT_EQ(text.find(R"("id")"), std::string::npos) << "the id is the key, never a field";
}

TEST(StructureWriters, NestedCollectionsChangeOnlyWhenSent) {
  StructureDoc doc;
  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p1","values":{"a":1,"b":2}})")));
  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p1","title":"renamed"})")));
  EXPECT_NE(stored(doc, RootMap::Pages, "p1").find(R"("values":{"a":1,"b":2})"), std::string::npos);
  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p1","values":{"b":3,"c":null}})")));
  EXPECT_NE(stored(doc, RootMap::Pages, "p1").find(R"("values":{"b":3,"c":null})"), std::string::npos);
  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p1","values":{}})")));
  EXPECT_NE(stored(doc, RootMap::Pages, "p1").find(R"("values":{})"), std::string::npos);

  ASSERT_TRUE(doc.upsert_view(parse(R"({"id":"v1","config":{"filters":[1],"sorts":[]}})")));
  ASSERT_TRUE(doc.upsert_view(parse(R"({"id":"v1","name":"n"})")));
  EXPECT_NE(stored(doc, RootMap::Views, "v1").find(R"("config":{"filters":[1],"sorts":[]})"), std::string::npos);
  ASSERT_TRUE(doc.upsert_view(parse(R"({"id":"v1","config":{"sorts":[]}})")));
  EXPECT_NE(stored(doc, RootMap::Views, "v1").find(R"("config":{"sorts":[]})"), std::string::npos);
}

TEST(StructureWriters, RefusedRecordsWriteNothing) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"title":"no id"})", "encryption error: structure: record id must be a non-empty string"},
      {R"({"id":7})", "encryption error: structure: record id must be a non-empty string"},
      {R"({"id":null})", "encryption error: structure: record id must be a non-empty string"},
      {R"({"id":""})", "encryption error: structure: record id must be a non-empty string"},
      {"[1]", "encryption error: structure: record id must be a non-empty string"},
      {R"({"id":"p","title":"t","values":{"n":9223372036854775808}})",
       "encryption error: structure: number 9223372036854775808 is outside the signed 64-bit range"},
  };
  for (const auto& [json, want] : cases) {
    StructureDoc doc;
    auto r = doc.upsert_page(parse(json));
    ASSERT_FALSE(r) << json;
    EXPECT_EQ(r.error().text(), want);
    EXPECT_EQ(committed_ops(doc), 0u) << json;
  }
}

TEST(StructureWriters, LegacyPropsGoAndTombstonesStay) {
  StructureDoc doc;
  const sevo::MapHandler page = ensure_record(doc.root(RootMap::Pages), "p1");
  ASSERT_TRUE(set_scalar_field(page, "props", parse(R"({"old":1})")));
  ASSERT_TRUE(set_scalar_field(page, "deletedAt", 5));
  ASSERT_TRUE(set_scalar_field(page, "bodyRev", 4));
  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p1","title":"T"})")));
  EXPECT_EQ(read_json_field(page, "props"), std::nullopt);
  EXPECT_EQ(read_json_field(page, "deletedAt"), Json(5));
  EXPECT_EQ(read_json_field(page, "bodyRev"), Json(4));
}

TEST(StructureWriters, SchemaVersionIsRaisedNeverLowered) {
  struct Case {
    std::string_view stored;
    bool task;
    Json want;
  };
  const Case cases[] = {
      {"2", true, 3}, {"4", true, 4}, {"\"x\"", true, 3}, {"2", false, 2},
  };
  for (const auto& c : cases) {
    StructureDoc doc;
    ASSERT_TRUE(set_scalar_field(doc.root(RootMap::Meta), "schemaVersion", parse(c.stored)));
    ASSERT_TRUE(c.task ? doc.upsert_task(parse(R"({"id":"t"})")) : doc.upsert_page(parse(R"({"id":"p"})")));
    EXPECT_EQ(doc.meta()["schemaVersion"], c.want) << c.stored << (c.task ? " task" : " page");
  }
}

TEST(StructureWriters, FieldKindsOfTheOtherRecords) {
  StructureDoc doc;
  // Optional JSON: absent removes, null stores null.
  ASSERT_TRUE(doc.upsert_view(parse(R"({"id":"v","source":{"k":1}})")));
  ASSERT_TRUE(doc.upsert_view(parse(R"({"id":"v"})")));
  EXPECT_EQ(stored(doc, RootMap::Views, "v").find("source"), std::string::npos);
  ASSERT_TRUE(doc.upsert_view(parse(R"({"id":"v","source":null})")));
  EXPECT_NE(stored(doc, RootMap::Views, "v").find(R"("source":null)"), std::string::npos);
  // Present-only: absent keeps, null clears.
  ASSERT_TRUE(doc.upsert_notebook(parse(R"({"id":"n","defaultTaskListId":"l1"})")));
  ASSERT_TRUE(doc.upsert_notebook(parse(R"({"id":"n","name":"N"})")));
  EXPECT_NE(stored(doc, RootMap::Notebooks, "n").find(R"("defaultTaskListId":"l1")"), std::string::npos);
  ASSERT_TRUE(doc.upsert_notebook(parse(R"({"id":"n","defaultTaskListId":null})")));
  EXPECT_NE(stored(doc, RootMap::Notebooks, "n").find(R"("defaultTaskListId":null)"), std::string::npos);
  ASSERT_TRUE(doc.upsert_reminder(parse(R"({"id":"r","taskId":"t1","title":"x"})")));
  ASSERT_TRUE(doc.upsert_reminder(parse(R"({"id":"r","pageId":"p"})")));
  const std::string reminder = stored(doc, RootMap::Reminders, "r");
  EXPECT_NE(reminder.find(R"("taskId":"t1")"), std::string::npos) << reminder;
  EXPECT_NE(reminder.find(R"("title":null)"), std::string::npos) << reminder;
  // Optional: absent removes.
  ASSERT_TRUE(doc.upsert_smart_folder(parse(R"({"id":"f","notebookId":"n","filter":{"all":[]}})")));
  ASSERT_TRUE(doc.upsert_smart_folder(parse(R"({"id":"f"})")));
  EXPECT_EQ(stored(doc, RootMap::SmartFolders, "f"), R"({"createdAt":null,"icon":null,"name":null,"updatedAt":null})");
  ASSERT_TRUE(doc.upsert_task_schema(parse(R"({"id":"s","statusOptions":[{"id":"open"}]})")));
  ASSERT_TRUE(doc.upsert_task_schema(parse(R"({"id":"s"})")));
  EXPECT_EQ(stored(doc, RootMap::TaskSchemas, "s").find("statusOptions"), std::string::npos);
  ASSERT_TRUE(doc.upsert_task_list(parse(R"({"id":"l","name":"L"})")));
  EXPECT_EQ(doc.meta()["schemaVersion"], 3);
}

std::string prop_keys(const StructureDoc& doc, std::string_view db) {
  std::string out;
  auto props = record_map(*record_map(doc.root(RootMap::Databases), db), "props");
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const auto& entry : record_entries(*props)) {
    keyed.emplace_back(read_json_field(entry.record, "sortKey")->get<std::string>(), entry.id);
  }
  std::sort(keyed.begin(), keyed.end());
  for (const auto& [key, id] : keyed) out += key + "=" + id + " ";
  return out;
}

TEST(StructureWriters, DatabasePropertiesOrderAndPrune) {
  StructureDoc doc;
  ASSERT_TRUE(doc.upsert_database(parse(
      R"({"id":"abc","name":"Tasks","properties":[{"id":"x","name":"X"},{"id":"y"},{"name":"no id"},{"id":"z"}]})")));
  EXPECT_EQ(prop_keys(doc, "abc"), "a0=x a1=y a2=z ");
  const uint64_t ops = committed_ops(doc);
  ASSERT_TRUE(doc.upsert_database(parse(R"({"id":"abc","name":"Tasks","properties":[{"id":"x","name":"X"},{"id":"y"},{"id":"z"}]})")));
  EXPECT_EQ(committed_ops(doc), ops) << "the same list writes nothing";
  ASSERT_TRUE(doc.upsert_database(parse(R"({"id":"abc","name":"Tasks","properties":[{"id":"z"},{"id":"x","name":"X"},{"id":"y"}]})")));
  EXPECT_EQ(prop_keys(doc, "abc"), "a0=z a1=x a2=y ");
  ASSERT_TRUE(doc.upsert_database(parse(R"({"id":"abc","name":"Renamed"})")));
  EXPECT_EQ(prop_keys(doc, "abc"), "a0=z a1=x a2=y ") << "no properties sent: kept";
  ASSERT_TRUE(doc.upsert_database(parse(R"({"id":"abc","name":"Renamed","properties":[{"id":"x","name":"Other"}]})")));
  EXPECT_EQ(prop_keys(doc, "abc"), "a0=x ");

  const auto db = *record_map(doc.root(RootMap::Databases), "abc");
  EXPECT_EQ(read_json_field(db, "sqlName"), Json("db_tasks__ba7816bf8f01cfea")) << "set once, kept through renames";
  const auto x = *record_map(*record_map(db, "props"), "x");
  EXPECT_EQ(read_json_field(x, "sqlName"), Json(property_sql_name("X", "x")));
  EXPECT_TRUE(is_valid_property_sql_name(read_json_field(x, "sqlName")->get<std::string>(), "x"));
}

TEST(StructureWriters, OptionsKeepPlaceKeysAndChangeOnlyWhenSent) {
  StructureDoc doc;
  ASSERT_TRUE(doc.upsert_database(parse(
      R"({"id":"d","properties":[{"id":"s","options":[{"id":"o1","name":"A","sortKey":"zz"},{"id":"o2"}]}]})")));
  const auto prop = [&] { return *record_map(*record_map(*record_map(doc.root(RootMap::Databases), "d"), "props"), "s"); };
  const auto options = [&] { return support::json::to_text(*read_json_field(prop(), "options")); };
  EXPECT_EQ(options(), R"({"o1":{"id":"o1","name":"A","sortKey":"a0"},"o2":{"id":"o2","sortKey":"a1"}})");
  ASSERT_TRUE(doc.upsert_database(parse(R"({"id":"d","properties":[{"id":"s"}]})")));
  EXPECT_EQ(options(), R"({"o1":{"id":"o1","name":"A","sortKey":"a0"},"o2":{"id":"o2","sortKey":"a1"}})");
  ASSERT_TRUE(doc.upsert_database(parse(R"({"id":"d","properties":[{"id":"s","options":null}]})")));
  EXPECT_EQ(options(), "{}");
}

TEST(StructureWriters, SqlNames) {
  EXPECT_EQ(database_sql_name("Meine Aufgaben!", "abc"), "db_meine_aufgaben__ba7816bf8f01cfea");
  EXPECT_EQ(database_sql_name("\xc3\x9c" "berblick", "abc"), "db_berblick__ba7816bf8f01cfea");
  EXPECT_EQ(property_sql_name("\xc3\x9c", "abc"), "c_column__ba7816bf8f01cfea");
  struct Case {
    std::string_view name, id;
    bool valid;
  };
  const Case cases[] = {
      {"db_tasks__ba7816bf8f01cfea", "abc", true},   {"db_tasks__ba7816bf8f01cfea", "abd", false},
      {"DB_tasks__ba7816bf8f01cfea", "abc", false},  {"db__tasks__ba7816bf8f01cfea", "abc", false},
      {"db_Tasks__ba7816bf8f01cfea", "abc", false},  {"db_tasks__ba7816bf8f01cfe", "abc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_database_sql_name(c.name, c.id), c.valid) << c.name;
}

TEST(StructureWriters, SeedWritesInOrderAndCommitsOnce) {
  StructureDoc doc;
  std::vector<std::string> origins;
  sevo::SevoDoc handle = doc.doc();
  auto sub = handle.subscribe_root([&](const sevo::DiffEvent& e) {
    if (e.event_meta) origins.emplace_back(e.event_meta->origin.as_str());
  });
  ASSERT_TRUE(doc.seed(parse(R"({"reminders":[{"id":"r"}],"sharedNotes":["p1",5],"pages":[{"id":"p1"}],
                                 "notebooks":[{"id":"n"}],"tasks":[{"id":"t"}]})")));
  EXPECT_EQ(origins, std::vector<std::string>{"structure:seed"});
  EXPECT_EQ(doc.list_shared_notes(), std::vector<std::string>{"p1"});
  EXPECT_EQ(stored(doc, RootMap::Reminders, "r"), "<none>");
  EXPECT_NE(stored(doc, RootMap::Tasks, "t"), "<none>");
  ASSERT_TRUE(doc.seed(parse("[]")));
  EXPECT_EQ(origins.size(), 1u) << "an empty commit records nothing";
  auto refused = doc.seed(parse(R"({"pages":[{"id":""},{"id":"p2"}]})"));
  EXPECT_FALSE(refused);
  EXPECT_NE(stored(doc, RootMap::Pages, "p2"), "<none>") << "the other records are still written";
}

TEST(StructureWriters, ValuesAndBodyRevisionOfHeldRecords) {
  StructureDoc doc;
  auto missing = doc.set_page_value("nope", "c", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "encryption error: structure: no page nope in this document");
  EXPECT_FALSE(doc.bump_body_rev("nope"));
  EXPECT_EQ(stored(doc, RootMap::Pages, "nope"), "<none>");

  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p"})")));
  ASSERT_TRUE(doc.set_page_value("p", "c", nullptr));
  EXPECT_NE(stored(doc, RootMap::Pages, "p").find(R"("values":{"c":null})"), std::string::npos);
  const uint64_t ops = committed_ops(doc);
  ASSERT_TRUE(doc.set_page_value("p", "c", nullptr));
  EXPECT_EQ(committed_ops(doc), ops);
  doc.delete_page_value("p", "c");
  doc.delete_page_value("gone", "c");
  EXPECT_NE(stored(doc, RootMap::Pages, "p").find(R"("values":{})"), std::string::npos);

  const std::pair<std::string_view, int64_t> bumps[] = {{"null", 1}, {"41", 42}, {"-5", -4}, {"2.5", 1}, {"\"7\"", 1}};
  for (const auto& [before, after] : bumps) {
    ASSERT_TRUE(set_scalar_field(*record_map(doc.root(RootMap::Pages), "p"), "bodyRev", parse(before)));
    ASSERT_TRUE(doc.bump_body_rev("p"));
    EXPECT_EQ(doc.get_page_body_rev("p"), after) << before;
  }
  EXPECT_EQ(doc.get_page_body_rev("nope"), 0);

  ASSERT_TRUE(doc.upsert_task(parse(R"({"id":"t"})")));
  ASSERT_TRUE(doc.set_task_value("t", "c", parse("[1]")));
  EXPECT_NE(stored(doc, RootMap::Tasks, "t").find(R"("values":{"c":[1]})"), std::string::npos);
  ASSERT_TRUE(doc.set_view_config_key("no view", "k", Json(1)));
  EXPECT_EQ(stored(doc, RootMap::Views, "no view"), "<none>");
}

}  // namespace
}  // namespace morva::crdt
