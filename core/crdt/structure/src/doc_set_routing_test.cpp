#include <gtest/gtest.h>

#include "morva/crdt/doc_set.h"
#include "structure_test_util.h"

namespace morva::crdt {
namespace {

using testing::parse;
using testing::stored;

DocSet make_set() {
  DocSet set = DocSet::new_seeded("v");
  set.set_clock([] { return int64_t{777}; });
  return set;
}

std::string scope_text(const std::optional<DocScope>& scope) {
  if (!scope) return "<none>";
  return scope->is_root() ? "root" : "nb:" + *scope->notebook_id;
}

std::string move_text(const std::optional<PageMove>& move) {
  if (!move) return "<none>";
  return move->page_id + " " + scope_text(move->from) + "->" + move->to_notebook_id.value_or("root");
}

// "deletedAt" of the page in one document, "-" when absent or no record.
std::string deleted_in(const StructureDoc* doc, std::string_view id) {
  if (!doc) return "no doc";
  auto when = doc->get_page_deleted_at(id);
  return when ? std::to_string(*when) : "-";
}

TEST(DocSetRouting, PagesFollowTheirNotebookAndDatabase) {
  DocSet set = make_set();
  auto first = set.upsert_page(parse(R"({"id":"p","notebookId":"x"})"));
  ASSERT_TRUE(first);
  EXPECT_EQ(move_text(*first), "<none>");
  EXPECT_EQ(scope_text(set.page_scope("p")), "nb:x");

  // The database lives in the root document: the row goes there.
  ASSERT_TRUE(set.upsert_database(parse(R"({"id":"d"})")));
  auto moved = set.upsert_page(parse(R"({"id":"p","notebookId":"x","databaseId":"d"})"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(move_text(*moved), "p nb:x->root");
  EXPECT_EQ((*set.root().doc_to_page_meta("p"))["notebookId"], Json(nullptr));
  EXPECT_EQ(deleted_in(set.notebook("x"), "p"), "777");

  // A database in notebook "y" pulls a row without a notebook into "y".
  ASSERT_TRUE(set.upsert_database(parse(R"({"id":"dy","notebookId":"y"})")));
  auto pulled = set.upsert_page(parse(R"({"id":"q","databaseId":"dy"})"));
  ASSERT_TRUE(pulled);
  EXPECT_EQ(move_text(*pulled), "<none>");
  EXPECT_EQ((*set.notebook("y")->doc_to_page_meta("q"))["notebookId"], "y");

  // The same notebook again writes in place.
  auto again = set.upsert_page(parse(R"({"id":"q","databaseId":"dy","title":"T"})"));
  ASSERT_TRUE(again);
  EXPECT_EQ(move_text(*again), "<none>");
}

TEST(DocSetRouting, MovingBackLeavesExactlyOneLiveCopy) {
  DocSet set = make_set();
  ASSERT_TRUE(set.upsert_page(parse(R"({"id":"p"})")));
  ASSERT_TRUE(set.upsert_page(parse(R"({"id":"p","notebookId":"x"})")));
  auto back = set.upsert_page(parse(R"({"id":"p"})"));
  ASSERT_TRUE(back);
  EXPECT_EQ(move_text(*back), "p nb:x->root");
  EXPECT_EQ(deleted_in(&set.root(), "p"), "-");
  EXPECT_EQ(deleted_in(set.notebook("x"), "p"), "777");
  EXPECT_EQ(scope_text(set.page_scope("p")), "root");
  int live = 0;
  live += set.root().list_live_page_ids().size();
  live += set.notebook("x")->list_live_page_ids().size();
  EXPECT_EQ(live, 1);
}

TEST(DocSetRouting, TombstonedOnlyCopyIsNoOldLocation) {
  DocSet set = make_set();
  ASSERT_TRUE(set.upsert_page(parse(R"({"id":"p"})")));
  set.tombstone_records(RootMap::Pages, {"p"}, 5);
  auto moved = set.upsert_page(parse(R"({"id":"p","notebookId":"x"})"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(move_text(*moved), "<none>");
  EXPECT_EQ(deleted_in(&set.root(), "p"), "5");
  EXPECT_EQ(deleted_in(set.notebook("x"), "p"), "-");
}

TEST(DocSetRouting, RefusedRecordsCreateNoDocument) {
  DocSet set = make_set();
  EXPECT_FALSE(set.upsert_page(parse(R"({"notebookId":"x"})")));
  EXPECT_FALSE(set.upsert_task(parse(R"({"id":"t","notebookId":"x","n":1e30})")));
  EXPECT_TRUE(set.notebook_doc_ids().empty());
  EXPECT_FALSE(set.set_page_value("ghost", "c", 1));
  EXPECT_FALSE(set.bump_body_rev("ghost"));
  EXPECT_EQ(stored(set.root(), RootMap::Pages, "ghost"), "<none>");
}

TEST(DocSetRouting, DatabaseMoveTakesViewsAndRows) {
  DocSet set = make_set();
  ASSERT_TRUE(set.upsert_database(parse(R"({"id":"d","notebookId":"a"})")));
  ASSERT_TRUE(set.upsert_view(parse(R"({"id":"v","databaseId":"d"})")));
  ASSERT_TRUE(set.upsert_page(parse(R"({"id":"r1","databaseId":"d"})")));
  EXPECT_TRUE(set.notebook("a")->doc_to_view_def("v"));
  auto moves = set.upsert_database(parse(R"({"id":"d","notebookId":"b"})"));
  ASSERT_TRUE(moves);
  ASSERT_EQ(moves->size(), 1u);
  EXPECT_EQ(move_text((*moves)[0]), "r1 nb:a->b");
  EXPECT_EQ(set.notebook("a")->get_database_deleted_at("d"), 777);
  EXPECT_EQ(set.notebook("a")->get_view_deleted_at("v"), 777);
  EXPECT_EQ(scope_text(set.database_scope("d")), "nb:b");
  EXPECT_TRUE(set.notebook("b")->list_live_views().size() == 1);
  EXPECT_EQ(set.live_page_ids_for_database("d"), std::vector<std::string>{"r1"});

  // Moving back restores the old copies instead of leaving two tombstones.
  ASSERT_TRUE(set.upsert_database(parse(R"({"id":"d","notebookId":"a"})")));
  EXPECT_EQ(set.notebook("a")->get_database_deleted_at("d"), std::nullopt);
  EXPECT_EQ(set.notebook("a")->get_view_deleted_at("v"), std::nullopt);
  EXPECT_EQ(scope_text(set.page_scope("r1")), "nb:a");
}

TEST(DocSetRouting, ReconcileMovesStrayRows) {
  DocSet set = make_set();
  ASSERT_TRUE(set.upsert_database(parse(R"({"id":"d","notebookId":"x"})")));
  // Rows written straight into other documents, as a merge could leave them.
  ASSERT_TRUE(set.root().upsert_page(parse(R"({"id":"r1","databaseId":"d"})")));
  ASSERT_TRUE(set.ensure_notebook_doc("y").upsert_page(parse(R"({"id":"r2","databaseId":"d","notebookId":"y"})")));
  ASSERT_TRUE(set.notebook("x")->upsert_page(parse(R"({"id":"r3","databaseId":"d","notebookId":"wrong"})")));
  auto moves = set.reconcile_all_database_rows();
  ASSERT_TRUE(moves);
  ASSERT_EQ(moves->size(), 2u);
  EXPECT_EQ(move_text((*moves)[0]), "r1 root->x");
  EXPECT_EQ(move_text((*moves)[1]), "r2 nb:y->x");
  EXPECT_EQ((*set.notebook("x")->doc_to_page_meta("r3"))["notebookId"], "wrong") << "rows at home are untouched";
  auto again = set.reconcile_all_database_rows();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

TEST(DocSetRouting, TombstoneRestorePurgeAcrossDocuments) {
  DocSet set = make_set();
  ASSERT_TRUE(set.upsert_page(parse(R"({"id":"a","notebookId":"x"})")));
  ASSERT_TRUE(set.upsert_page(parse(R"({"id":"b","notebookId":"y"})")));
  set.tombstone_records(RootMap::Pages, {"a", "b"}, 10);
  EXPECT_EQ(deleted_in(set.notebook("x"), "a"), "10");
  EXPECT_EQ(deleted_in(set.notebook("y"), "b"), "10");
  auto restored = set.restore_pages({"a", "ghost"});
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->empty());
  EXPECT_EQ(deleted_in(set.notebook("x"), "a"), "-");

  // A row restored after its database moved follows the database.
  ASSERT_TRUE(set.upsert_database(parse(R"({"id":"d","notebookId":"x"})")));
  ASSERT_TRUE(set.upsert_page(parse(R"({"id":"r","databaseId":"d"})")));
  set.tombstone_records(RootMap::Pages, {"r"}, 11);
  ASSERT_TRUE(set.upsert_database(parse(R"({"id":"d","notebookId":"z"})")));
  auto followed = set.restore_pages({"r"});
  ASSERT_TRUE(followed);
  ASSERT_EQ(followed->size(), 1u);
  EXPECT_EQ(move_text((*followed)[0]), "r nb:x->z");

  set.purge_records(RootMap::Pages, {"r"}, 20);
  EXPECT_EQ(set.notebook("x")->get_page_deleted_at("r"), 777);
  EXPECT_EQ(set.notebook("z")->get_page_deleted_at("r"), 20);

  ASSERT_TRUE(set.upsert_notebook(parse(R"({"id":"x","name":"X"})")));
  ASSERT_TRUE(set.upsert_notebook(parse(R"({"id":"new","name":"N"})")));
  EXPECT_EQ(set.notebook("new"), nullptr);
  EXPECT_TRUE(set.notebook("x")->doc_to_notebook("x"));
  set.tombstone_notebooks({"x"}, 30);
  EXPECT_TRUE(set.root().list_live_notebooks().size() == 1);
  EXPECT_TRUE(set.notebook("x")->list_live_notebooks().empty());
}

TEST(DocSetRouting, ActivityGoesToTheNotebookOfTheCall) {
  DocSet set = make_set();
  ASSERT_TRUE(set.record_activity("n", parse(R"({"id":"e","notebookId":"other","at":50})"), 0));
  ASSERT_TRUE(set.record_activity("n", parse(R"({"id":"old","at":1})"), 10));
  const auto listed = set.notebook("n")->list_activity();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["notebookId"], "n");
}

}  // namespace
}  // namespace morva::crdt

namespace morva::crdt {
namespace {

TEST(DocSetRouting, PatchesMoveOnlyThroughTheirTriggerKeys) {
  DocSet set = make_set();
  ASSERT_TRUE(set.upsert_page(parse(R"({"id":"p","title":"T","notebookId":"x","values":{"a":1}})")));
  auto in_place = set.patch_page_fields("p", parse(R"({"title":"U"})"));
  ASSERT_TRUE(in_place);
  EXPECT_EQ(move_text(*in_place), "<none>");
  EXPECT_EQ((*set.notebook("x")->doc_to_page_meta("p"))["title"], "U");

  auto moved = set.patch_page_fields("p", parse(R"({"notebookId":"y"})"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(move_text(*moved), "p nb:x->y");
  const Json page = *set.notebook("y")->doc_to_page_meta("p");
  EXPECT_EQ(page["title"], "U");
  EXPECT_EQ(support::json::to_text(page["values"]), R"({"a":1})") << "the whole record moves";

  EXPECT_FALSE(set.patch_task_fields("ghost", parse(R"({"notebookId":"x"})")));
  EXPECT_FALSE(set.patch_page_fields("ghost", parse(R"({"title":"x"})")));
  EXPECT_EQ(stored(set.root(), RootMap::Tasks, "ghost"), "<none>");

  ASSERT_TRUE(set.upsert_task_list(parse(R"({"id":"l","notebookId":"x"})")));
  ASSERT_TRUE(set.patch_task_list_fields("l", parse(R"({"notebookId":null})")));
  EXPECT_TRUE(set.root().doc_to_task_list("l"));
  EXPECT_EQ(set.notebook("x")->get_task_list_deleted_at("l"), 777);
}

}  // namespace
}  // namespace morva::crdt
