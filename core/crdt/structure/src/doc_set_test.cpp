#include "morva/crdt/doc_set.h"

#include <gtest/gtest.h>

#include "structure_test_util.h"

namespace morva::crdt {
namespace {

using testing::parse;

void put_page(StructureDoc& doc, std::string_view id, std::optional<int64_t> deleted_at) {
  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":")" + std::string(id) + R"("})")));
  if (deleted_at) doc.tombstone_pages({std::string(id)}, *deleted_at);
}

std::string where(const DocSet& set, const StructureDoc* doc) {
  if (!doc) return "<none>";
  const DocScope scope = set.scope_of(*doc);
  return scope.is_root() ? "root" : "nb:" + *scope.notebook_id;
}

std::string where(const std::optional<DocScope>& scope) {
  if (!scope) return "<none>";
  return scope->is_root() ? "root" : "nb:" + *scope->notebook_id;
}

TEST(DocSet, LookupPrefersLiveCopiesThenTheLatestTombstone) {
  struct Case {
    std::string_view name;
    std::optional<int64_t> root;                                      // absent: no copy in root
    std::vector<std::pair<std::string, std::optional<int64_t>>> nbs;  // deletion time per notebook copy
    bool root_has_copy;
    std::string_view doc, scope;
  };
  const Case cases[] = {
      {"live in root and x", std::nullopt, {{"x", std::nullopt}}, true, "root", "root"},
      {"all tombstoned", 5, {{"b", 9}, {"a", 9}}, true, "nb:a", "<none>"},
      {"tombstoned in root, live in z", 5, {{"z", std::nullopt}}, true, "nb:z", "nb:z"},
      {"only in a notebook", std::nullopt, {{"n", std::nullopt}}, false, "nb:n", "nb:n"},
      {"nowhere", std::nullopt, {}, false, "<none>", "<none>"},
  };
  for (const auto& c : cases) {
    DocSet set = DocSet::new_seeded("v");
    if (c.root_has_copy) put_page(set.root(), "p", c.root);
    for (const auto& [nb, when] : c.nbs) put_page(set.ensure_notebook_doc(nb), "p", when);
    EXPECT_EQ(where(set, set.doc_for(RootMap::Pages, "p")), c.doc) << c.name;
    EXPECT_EQ(where(set.page_scope("p")), c.scope) << c.name;
  }
}

TEST(DocSet, FractionalDeletionTimeCountsAsLive) {
  DocSet set = DocSet::new_seeded("v");
  put_page(set.ensure_notebook_doc("x"), "p", std::nullopt);
  ASSERT_TRUE(set_scalar_field(*record_map(set.notebook("x")->root(RootMap::Pages), "p"), "deletedAt", 1.5));
  EXPECT_EQ(where(set.page_scope("p")), "nb:x");
}

TEST(DocSet, NotebookDocuments) {
  DocSet set = DocSet::new_seeded("v");
  StructureDoc& a = set.ensure_notebook_doc("a");
  EXPECT_EQ(&set.ensure_notebook_doc("a"), &a);
  set.ensure_notebook_doc("B");
  set.ensure_notebook_doc("");
  EXPECT_EQ(set.notebook_doc_ids(), (std::vector<std::string>{"", "B", "a"}));
  EXPECT_EQ(a.meta_notebook_id(), "a");
  EXPECT_EQ(a.meta()["vaultId"], "v");
  EXPECT_EQ(set.notebook("none"), nullptr);
  EXPECT_TRUE(set.notebook_page_ids("none").empty());

  ASSERT_TRUE(a.upsert_page(parse(R"({"id":"p2","notebookId":null})")));
  put_page(a, "p1", 3);
  a.purge_pages({"p1"}, 4);
  EXPECT_EQ(set.notebook_page_ids("a"), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(set.page_notebook_id("p2"), std::nullopt) << "the stored field, not the document";
  ASSERT_TRUE(a.upsert_page(parse(R"({"id":"p2","notebookId":"a","title":"T"})")));
  EXPECT_EQ(set.page_notebook_id("p2"), "a");
  EXPECT_EQ((*set.doc_to_page_meta("p2"))["title"], "T");
  EXPECT_EQ(set.doc_to_task("p2"), std::nullopt);
}

TEST(DocSet, OpenIsAllOrNothing) {
  DocSet seeded = DocSet::new_seeded("old");
  ASSERT_TRUE(seeded.ensure_notebook_doc("n").upsert_page(parse(R"({"id":"p","title":"first"})")));
  const std::string root = *seeded.root().encode_envelope();
  const std::string first = *seeded.notebook("n")->encode_envelope();
  ASSERT_TRUE(seeded.notebook("n")->upsert_page(parse(R"({"id":"p","title":"second"})")));
  const std::string second = *seeded.notebook("n")->encode_envelope();
  const auto bytes = [](const std::string& s) { return support::Bytes(s.begin(), s.end()); };
  const support::Bytes root_bytes = bytes(root);

  auto set = DocSet::open("new", support::ByteView(root_bytes), {{"n", bytes(first)}, {"n", bytes(second)}});
  ASSERT_TRUE(set) << set.error().text();
  EXPECT_EQ(set->root().meta()["vaultId"], "new");
  EXPECT_EQ(set->notebook("n")->meta()["vaultId"], "old") << "notebook documents keep their stored vault id";
  EXPECT_EQ((*set->doc_to_page_meta("p"))["title"], "second");

  auto refused = DocSet::open("new", support::ByteView(root_bytes),
                              {{"n", bytes(first)}, {"bad", bytes(R"({"fmt":"morva-structure-v1","update":""})")}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("retired yrs format"), std::string::npos);
}

}  // namespace
}  // namespace morva::crdt
