#include "sevo/document/containers.h"

#include <gtest/gtest.h>

#include "sevo/document/doc.h"

namespace sevo {
namespace {

SevoDoc doc_of(PeerID peer) { return *SevoDoc::with_peer(peer); }
support::Bytes updates_since(const SevoDoc& doc, const VersionVector& from) {
  return *doc.export_blob(ExportMode{ExportMode::Updates{from}});
}

TEST(Containers, RootReadsWriteNothing) {
  SevoDoc doc = doc_of(1);
  VersionVector before = doc.oplog_vv();
  auto map = doc.try_get_map("fresh");
  ASSERT_TRUE(map.has_value());
  EXPECT_TRUE(map->keys().empty());
  EXPECT_TRUE(doc.try_get_tree("nodes").has_value());
  doc.commit();
  EXPECT_EQ(doc.oplog_vv(), before);
  EXPECT_FALSE(doc.try_get_map("").has_value());
}

TEST(Containers, MapReadsGiveTypedChildren) {
  SevoDoc doc = doc_of(1);
  SevoMap map = *doc.get_map("m");
  ASSERT_TRUE(map.insert("n", SevoValue(int64_t{4})));
  auto child = map.insert_container("list", ListHandler::new_detached());
  ASSERT_TRUE(child);
  auto body = map.ensure_mergeable_text("body");
  ASSERT_TRUE(body);
  ASSERT_TRUE(body->insert_utf16(0, "hi"));

  EXPECT_FALSE(map.get("absent").has_value());
  auto n = map.get("n");
  ASSERT_TRUE(n && n->value());
  EXPECT_EQ(*n->value(), SevoValue(int64_t{4}));
  auto list = map.get("list");
  ASSERT_TRUE(list && list->as<SevoList>());
  EXPECT_EQ(list->as<SevoList>()->id(), child->id());
  // The marker reads as the child it stands for, never as its bytes.
  auto text = map.get("body");
  ASSERT_TRUE(text && text->as<SevoText>());
  EXPECT_EQ(text->as<SevoText>()->id(), body->id());
  EXPECT_EQ(text->get_deep_value(), SevoValue("hi"));

  std::vector<std::string> seen;
  map.for_each([&](std::string_view key, const ValueOrContainer& v) {
    seen.emplace_back(key);
    EXPECT_EQ(v.is_value(), key == "n");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"body", "list", "n"}));
}

TEST(Containers, EnsureMergeableIsIdempotentAndKeepsOtherValues) {
  SevoDoc doc = doc_of(1);
  SevoMap map = *doc.get_map("m");
  ASSERT_TRUE(map.insert("empty", SevoValue()));
  ASSERT_TRUE(map.insert("word", SevoValue("kept")));
  doc.commit();
  uint64_t ops = doc.len_ops();

  auto first = map.ensure_mergeable_map("child");
  auto second = map.ensure_mergeable_map("child");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id(), second->id());
  doc.commit();
  EXPECT_EQ(doc.len_ops(), ops + 1);

  auto over_null = map.ensure_mergeable_map("empty");
  ASSERT_TRUE(over_null);
  EXPECT_TRUE(map.get("empty")->as<SevoMap>());

  auto refused = map.ensure_mergeable_map("word");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Invalid argument (Cannot create a mergeable Map at key \"word\": the key already holds a "
            "non-mergeable value)");
  EXPECT_EQ(*map.get("word")->value(), SevoValue("kept"));

  EXPECT_FALSE(SevoMap().ensure_mergeable_text("k"));
}

TEST(Containers, ConcurrentMergeableChildrenMerge) {
  SevoDoc a = doc_of(1);
  SevoDoc b = doc_of(2);
  ASSERT_TRUE(a.get_map("m")->ensure_mergeable_map("shared")->insert("from_a", SevoValue(int64_t{1})));
  ASSERT_TRUE(b.get_map("m")->ensure_mergeable_map("shared")->insert("from_b", SevoValue(int64_t{2})));
  ASSERT_TRUE(a.import(updates_since(b, VersionVector())));
  ASSERT_TRUE(b.import(updates_since(a, VersionVector())));
  SevoValue expected = SevoValue::map_from({{"from_a", SevoValue(int64_t{1})}, {"from_b", SevoValue(int64_t{2})}});
  EXPECT_EQ(a.get_map("m")->get("shared")->get_deep_value(), expected);
  EXPECT_EQ(b.get_map("m")->get("shared")->get_deep_value(), expected);
}

TEST(Containers, ContainerValuesAreRefusedAsPlainValues) {
  SevoDoc doc = doc_of(1);
  SevoValue inner = SevoValue(std::vector<SevoValue>{SevoValue(ContainerID::root("x", ContainerType::Map))});
  for (bool attached : {true, false}) {
    SCOPED_TRACE(attached);
    SevoMap map = attached ? *doc.get_map("m") : SevoMap();
    SevoList list = attached ? *doc.get_list("l") : SevoList();
    EXPECT_FALSE(map.insert("k", inner));
    EXPECT_FALSE(list.push(inner));
    EXPECT_FALSE(map.get("k").has_value());
    EXPECT_EQ(list.len(), 0U);
  }
}

// "a😀b": the emoji is one scalar and two UTF-16 units.
TEST(Containers, TextPositionsInUtf16) {
  SevoDoc doc = doc_of(1);
  SevoText text = *doc.get_text("t");
  ASSERT_TRUE(text.insert_utf16(0, "a\xF0\x9F\x98\x80"));
  ASSERT_EQ(text.len_utf16(), 3U);
  ASSERT_TRUE(text.insert_utf16(3, "b"));
  EXPECT_EQ(text.to_string(), "a\xF0\x9F\x98\x80" "b");

  struct Case {
    const char* what;
    support::Result<void, SevoError> result;
    const char* message;
  };
  Case cases[] = {
      {"insert past the end", text.insert_utf16(5, "x"), "Index out of bound"},
      {"insert inside the pair", text.insert_utf16(2, "x"), "middle of the codepoint"},
      {"delete inside the pair", text.delete_utf16(1, 1), "middle of the codepoint"},
      {"delete past the end", text.delete_utf16(3, 2), "Index out of bound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.result);
    EXPECT_NE(c.result.error().message().find(c.message), std::string::npos) << c.result.error().message();
  }
  EXPECT_TRUE(text.delete_utf16(99, 0));
  EXPECT_EQ(text.to_string(), "a\xF0\x9F\x98\x80" "b");
  EXPECT_EQ(*text.slice_utf16(1, 3), "\xF0\x9F\x98\x80");

  EXPECT_EQ(text.convert_pos(3, TextPosUnit::Utf16, TextPosUnit::Event), 2U);
  EXPECT_EQ(text.convert_pos(9, TextPosUnit::Utf16, TextPosUnit::Utf16), 9U);
  EXPECT_FALSE(text.convert_pos(1, TextPosUnit::Utf16, TextPosUnit::Entity));
  EXPECT_FALSE(text.convert_pos(5, TextPosUnit::Utf16, TextPosUnit::Event));
  EXPECT_TRUE(text.get_cursor(1, Side::Left).has_value());
}

TEST(Containers, DetachedTextHasThePlaceholderId) {
  SevoText text;
  ContainerID id = text.id();
  ASSERT_FALSE(id.is_root());
  EXPECT_EQ(id.peer(), UINT64_MAX);
  EXPECT_EQ(id.counter(), 0);
  EXPECT_EQ(id.container_type(), ContainerType::Text);
}

TEST(Containers, TreeNodesAndMetadata) {
  SevoDoc doc = doc_of(1);
  SevoTree tree = *doc.get_tree("tree");
  tree.enable_fractional_index(0);
  ASSERT_TRUE(tree.is_fractional_index_enabled());
  TreeID first = *tree.create_at(TreeParentId::root(), 0);
  TreeID second = *tree.create_at(TreeParentId::root(), 1);
  TreeID child = *tree.create_at(TreeParentId::node(first), 0);
  ASSERT_TRUE(tree.get_meta(child)->insert("title", SevoValue("c")));
  ASSERT_TRUE(tree.move_to(second, TreeParentId::root(), 0));
  EXPECT_EQ(tree.roots(), (std::vector<TreeID>{second, first}));
  EXPECT_EQ(tree.parent(child), TreeParentId::node(first));

  auto meta = tree.get_meta(child);
  ASSERT_TRUE(meta);
  EXPECT_EQ(*meta->get("title")->value(), SevoValue("c"));

  ASSERT_TRUE(tree.delete_(second));
  EXPECT_TRUE(*tree.is_node_deleted(second));
  auto ids = [](const std::vector<TreeNodeRecord>& records) {
    std::vector<TreeID> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(tree.get_nodes(false)), (std::vector<TreeID>{first, child}));
  EXPECT_EQ(ids(tree.get_nodes(true)), (std::vector<TreeID>{first, child, second}));
  EXPECT_EQ(tree.get_nodes(true).back().parent, TreeParentId::deleted());

  // A tree's read value is its node list.
  ValueOrContainer as_item = Container(tree);
  EXPECT_EQ(as_item.get_deep_value(), tree.get_value());
}

TEST(Containers, DeepValuesOfEveryKind) {
  SevoDoc doc = doc_of(1);
  ASSERT_TRUE(doc.get_counter("c")->increment(2.5));
  ASSERT_TRUE(doc.get_movable_list("ml")->push(SevoValue("x")));
  ASSERT_TRUE(doc.get_text("t")->insert_utf16(0, "t"));
  auto unknown = doc.get_container(ContainerID::root("u", ContainerType::unknown(9)));
  ASSERT_TRUE(unknown.has_value());

  struct Case {
    Container container;
    SevoValue deep;
  };
  Case cases[] = {
      {*doc.get_counter("c"), SevoValue(2.5)},
      {*doc.get_movable_list("ml"), SevoValue(std::vector<SevoValue>{SevoValue("x")})},
      {*doc.get_text("t"), SevoValue("t")},
      {to_container(*unknown), SevoValue()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueOrContainer(c.container).get_deep_value(), c.deep) << container_id(c.container).to_string();
  }
}

TEST(Containers, EditsAfterImportLandInTheRenewedTransaction) {
  SevoDoc a = doc_of(1);
  SevoDoc b = doc_of(2);
  ASSERT_TRUE(b.get_map("m")->insert("remote", SevoValue(int64_t{1})));
  support::Bytes update = updates_since(b, VersionVector());

  ASSERT_TRUE(a.get_map("m")->insert("local", SevoValue(int64_t{2})));
  EXPECT_EQ(a.oplog_vv().get_or_zero(1), 0);
  ASSERT_TRUE(a.import_with(update, "sync"));
  EXPECT_EQ(a.oplog_vv().get_or_zero(1), 1);
  VersionVector after = a.oplog_vv();
  ASSERT_TRUE(a.import_with(update, "sync"));
  EXPECT_EQ(a.oplog_vv(), after);

  ASSERT_TRUE(a.get_map("m")->insert("later", SevoValue(int64_t{3})));
  a.commit();
  EXPECT_EQ(a.oplog_vv().get_or_zero(1), 2);
  EXPECT_EQ(a.get_map("m")->get_deep_value(),
            SevoValue::map_from({{"later", SevoValue(int64_t{3})},
                                 {"local", SevoValue(int64_t{2})},
                                 {"remote", SevoValue(int64_t{1})}}));
}

}  // namespace
}  // namespace sevo
