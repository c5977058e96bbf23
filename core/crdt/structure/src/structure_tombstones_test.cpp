#include <gtest/gtest.h>

#include "morva/crdt/structure_doc.h"
#include "structure_test_util.h"

namespace morva::crdt {
namespace {

using testing::committed_ops;
using testing::parse;

// The soft-delete fields of page "p" as text: "<deletedAt>/<purgedAt>", with
// "-" for an absent field.
std::string state(const StructureDoc& doc) {
  auto record = record_map(doc.root(RootMap::Pages), "p");
  const auto field = [&](std::string_view key) {
    auto v = read_json_field(*record, key);
    return v ? support::json::to_text(*v) : std::string("-");
  };
  return field("deletedAt") + "/" + field("purgedAt");
}

TEST(StructureTombstones, TombstoneRestorePurgeMatrix) {
  enum Op { Tombstone, Restore, Purge };
  struct Case {
    std::string_view start;  // stored soft-delete fields
    Op op;
    std::string_view want;
  };
  const Case cases[] = {
      {"{}", Tombstone, "100/-"},
      {R"({"deletedAt":5})", Tombstone, "5/-"},
      {R"({"deletedAt":null})", Tombstone, "100/-"},
      {R"({"deletedAt":"x"})", Tombstone, "100/-"},
      {"{}", Restore, "-/-"},
      {R"({"deletedAt":5})", Restore, "null/-"},
      {R"({"deletedAt":5,"purgedAt":6})", Restore, "null/null"},
      {R"({"purgedAt":6})", Restore, "-/null"},
      {"{}", Purge, "100/100"},
      {R"({"deletedAt":5})", Purge, "5/100"},
      {R"({"deletedAt":5,"purgedAt":6})", Purge, "5/6"},
      {R"({"deletedAt":null,"purgedAt":"x"})", Purge, "100/100"},
  };
  for (const auto& c : cases) {
    StructureDoc doc;
    ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p"})")));
    const Json start = parse(c.start);
    for (const auto& [key, value] : start.items()) {
      ASSERT_TRUE(set_scalar_field(*record_map(doc.root(RootMap::Pages), "p"), key, value));
    }
    const std::vector<std::string> ids = {"p", "missing", "p"};
    switch (c.op) {
      case Tombstone: doc.tombstone_pages(ids, 100); break;
      case Restore: doc.restore_pages(ids); break;
      case Purge: doc.purge_pages(ids, 100); break;
    }
    EXPECT_EQ(state(doc), c.want) << c.start << " op " << c.op;
  }
}

TEST(StructureTombstones, UnchangedRecordsWriteNothingAndUpsertsKeepTheTombstone) {
  StructureDoc doc;
  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p"})")));
  const uint64_t ops = committed_ops(doc);
  doc.restore_pages({"p"});
  doc.tombstone_pages({}, 1);
  EXPECT_EQ(committed_ops(doc), ops);
  doc.tombstone_pages({"p"}, 7);
  ASSERT_TRUE(doc.upsert_page(parse(R"({"id":"p","title":"again"})")));
  EXPECT_EQ(doc.get_page_deleted_at("p"), 7);
  EXPECT_TRUE(doc.list_live_pages().empty());
}

TEST(StructureTombstones, DeletionTimeAndTombstonedPages) {
  StructureDoc doc;
  for (std::string_view id : {"a", "B", "live", "frac"}) {
    ASSERT_TRUE(doc.upsert_page(parse(R"({"id":")" + std::string(id) + R"("})")));
  }
  doc.tombstone_pages({"a"}, 3);
  doc.purge_pages({"B"}, 4);
  ASSERT_TRUE(set_scalar_field(*record_map(doc.root(RootMap::Pages), "frac"), "deletedAt", 1.5));
  EXPECT_EQ(doc.get_page_deleted_at("a"), 3);
  EXPECT_EQ(doc.get_page_deleted_at("frac"), std::nullopt);
  EXPECT_EQ(doc.get_page_deleted_at("live"), std::nullopt);
  EXPECT_EQ(doc.get_page_deleted_at("none"), std::nullopt);
  EXPECT_EQ(doc.list_tombstoned_page_ids(), (std::vector<std::string>{"B", "a", "frac"}));
  doc.tombstone_task_lists({"none"}, 1);  // nothing to tombstone: still fine
}

}  // namespace
}  // namespace morva::crdt
