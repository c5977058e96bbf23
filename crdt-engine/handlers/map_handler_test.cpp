#include "sevo/handlers/map_handler.h"

#include <gtest/gtest.h>

#include "sevo/common/mergeable_marker.h"
#include "test_doc.h"

namespace sevo {
namespace {

using testing::TestDoc;

TEST(MapHandler, EqualValueRecordsNothingAndDeletionAlwaysRecords) {
  TestDoc d;
  MapHandler m = d.map("m");
  ASSERT_TRUE(m.insert("a", SevoValue(1)));
  ASSERT_TRUE(m.insert("a", SevoValue(1)));
  EXPECT_EQ(d.recorded(), 1);
  ASSERT_TRUE(m.insert_always("a", SevoValue(1)));
  EXPECT_EQ(d.recorded(), 2);
  ASSERT_TRUE(m.delete_("never-set"));
  EXPECT_EQ(d.recorded(), 3);
  ASSERT_TRUE(m.insert("n", SevoValue()));
  EXPECT_TRUE(m.contains_key("n"));
  ASSERT_TRUE(m.delete_("n"));
  EXPECT_FALSE(m.contains_key("n"));
  EXPECT_EQ(m.len(), 1u);
  EXPECT_EQ(m.get_last_editor("n"), PeerID{1});
  EXPECT_EQ(m.get_last_editor("zzz"), std::nullopt);
}

TEST(MapHandler, DetachedFormsAndTheirRefusals) {
  MapHandler m = MapHandler::new_detached();
  ASSERT_TRUE(m.insert("a", SevoValue(1)));
  EXPECT_EQ(m.get("a"), SevoValue(1));
  TestDoc d;
  auto txn_ok = d.in_txn([&](Transaction& txn) { return m.insert_with_txn(txn, "a", SevoValue(1)); });
  EXPECT_TRUE(txn_ok) << "an equal value is accepted before the detached test";
  auto refused = d.in_txn([&](Transaction& txn) { return m.insert_with_txn(txn, "a", SevoValue(2)); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SevoError::misuse_detached_container("inner_state"));
  auto deep = m.get_deep_value_with_id();
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), SevoError::misuse_detached_container("get_deep_value_with_id"));
  EXPECT_TRUE(m.delete_("absent"));
  SevoValue holds_id = SevoValue(std::vector<SevoValue>{SevoValue(ContainerID::root("x", ContainerType::Map))});
  EXPECT_EQ(m.insert("b", holds_id).error().kind(), SevoError::Kind::ArgErr);
  EXPECT_EQ(d.map("m").insert("b", holds_id).error().kind(), SevoError::Kind::ArgErr);
  EXPECT_EQ(m.get_last_editor("a"), std::nullopt);
}

TEST(MapHandler, ClearDeletesKeysDeletedEarlierToo) {
  TestDoc d;
  MapHandler m = d.map("m");
  ASSERT_TRUE(m.insert("a", SevoValue(1)));
  ASSERT_TRUE(m.insert("b", SevoValue(2)));
  ASSERT_TRUE(m.delete_("a"));
  Counter before = d.recorded();
  ASSERT_TRUE(m.clear());
  EXPECT_EQ(d.recorded() - before, 2);
  EXPECT_TRUE(m.is_empty());
}

TEST(MapHandler, ReadsOfAnUnwrittenMapCreateNoState) {
  TestDoc d;
  MapHandler m = d.map("never");
  EXPECT_EQ(m.len(), 0u);
  EXPECT_TRUE(m.keys().empty());
  EXPECT_TRUE(m.values().empty());
  EXPECT_EQ(m.get_value(), SevoValue(ValueMap{}));
  EXPECT_FALSE(d.doc->with_state([&](DocState& s) { return s.store().inner().slot(m.basic().idx()) != nullptr; }));
}

TEST(MapHandler, ChildHandlersAndTheirErrors) {
  TestDoc d;
  MapHandler m = d.map("m");
  ASSERT_TRUE(m.insert("n", SevoValue(3)));
  auto first = m.insert_container("c", Handler(TextHandler::new_detached()));
  auto second = m.insert_container("c", Handler(TextHandler::new_detached()));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id(), second->id());
  EXPECT_EQ(m.get("c"), SevoValue(second->id()));
  auto child = m.get_child_handler("c");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->id(), second->id());
  EXPECT_EQ(m.get_child_handler("nope").error().message(), "Invalid argument (Key nope does not exist)");
  EXPECT_EQ(m.get_child_handler("n").error().message(), "Invalid argument (Expected Handler but found I64(3))");
}

TEST(MapHandler, AttachingNestedDetachedMapsCopiesTheWholeValue) {
  MapHandler outer = MapHandler::new_detached();
  MapHandler inner = MapHandler::new_detached();
  ListHandler list = ListHandler::new_detached();
  ASSERT_TRUE(inner.insert("x", SevoValue("y")));
  ASSERT_TRUE(list.push(SevoValue(1)));
  ASSERT_TRUE(inner.insert_container("l", Handler(list)));
  ASSERT_TRUE(outer.insert_container("inner", Handler(inner)));
  ASSERT_TRUE(outer.insert("k", SevoValue(true)));

  TestDoc d;
  auto attached = d.map("root").insert_container("outer", Handler(outer));
  ASSERT_TRUE(attached);
  EXPECT_EQ(attached->get_deep_value(), outer.get_deep_value());
  ASSERT_TRUE(inner.get_attached());
  ASSERT_TRUE(list.get_attached());
  EXPECT_EQ(list.get_attached()->get_value(), SevoValue(std::vector<SevoValue>{SevoValue(1)}));
  // The attached copy lives on its own.
  ASSERT_TRUE(inner.insert("x", SevoValue("z")));
  EXPECT_EQ(inner.get_attached()->get("x"), SevoValue("y"));
  // A second attach moves the recorded attached map to the new copy.
  auto again = d.map("root").insert_container("again", Handler(outer));
  ASSERT_TRUE(again);
  EXPECT_EQ(outer.get_attached()->id(), again->id());
}

TEST(MapHandler, ADetachedValueCannotContainItself) {
  MapHandler a = MapHandler::new_detached();
  MapHandler b = MapHandler::new_detached();
  ListHandler l = ListHandler::new_detached();
  ASSERT_TRUE(a.insert_container("b", Handler(b)));
  ASSERT_TRUE(b.insert_container("l", Handler(l)));
  EXPECT_FALSE(a.insert_container("self", Handler(a)));
  EXPECT_FALSE(l.insert_container(0, Handler(a)));
  EXPECT_FALSE(b.insert_container("a", Handler(a)));
  EXPECT_EQ(a.get_deep_value(),
            SevoValue::map_from({{"b", SevoValue::map_from({{"l", SevoValue(std::vector<SevoValue>{})}})}}));
}

TEST(MapHandler, AnAttachedContainerIsNotCopiedIntoItsOwnSubtree) {
  TestDoc d;
  MapHandler root = d.map("root");
  auto child = root.insert_container("c", Handler(MapHandler::new_detached()));
  ASSERT_TRUE(child);
  const MapHandler& c = *child->as<MapHandler>();
  auto grand = c.insert_container("l", Handler(ListHandler::new_detached()));
  ASSERT_TRUE(grand);
  Counter before = d.recorded();
  EXPECT_EQ(c.insert_container("self", *child).error().kind(), SevoError::Kind::ArgErr);
  EXPECT_EQ(c.insert_container("up", Handler(root)).error().kind(), SevoError::Kind::ArgErr);
  EXPECT_EQ(grand->as<ListHandler>()->insert_container(0, Handler(root)).error().kind(), SevoError::Kind::ArgErr);
  // Through a detached value that holds the ancestor: refused when reached.
  MapHandler wrapper = MapHandler::new_detached();
  ASSERT_TRUE(wrapper.insert_container("inner", Handler(root)));
  EXPECT_FALSE(c.insert_container("w", Handler(wrapper)));
  EXPECT_EQ(d.recorded() - before, 1);  // the wrapper's own insertion stays
  // Copying beside itself is fine.
  ASSERT_TRUE(root.insert_container("copy", *child));
  EXPECT_EQ(root.get_child_handler("copy")->get_deep_value(), child->get_deep_value());
}

TEST(MapHandler, MergeableChildrenAreTheSameContainerForEveryPeer) {
  TestDoc one(1);
  TestDoc two(2);
  auto t1 = one.map("root").ensure_mergeable_text("body");
  auto t2 = two.map("root").ensure_mergeable_text("body");
  ASSERT_TRUE(t1 && t2);
  EXPECT_EQ(t1->id(), t2->id());
  EXPECT_TRUE(t1->id().is_mergeable());
  EXPECT_EQ(one.map("root").get("body"), SevoValue(t1->id()));
  Counter after_first = one.recorded();
  auto again = one.map("root").ensure_mergeable_text("body");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id(), t1->id());
  EXPECT_EQ(one.recorded(), after_first);
  EXPECT_TRUE(one.map("root").contains_key("body"));
  EXPECT_EQ(one.map("root").len(), 1u);
  auto handler = one.map("root").get_("body");
  ASSERT_TRUE(handler && as_handler(*handler));
  EXPECT_EQ(as_handler(*handler)->id(), t1->id());

  // A marker of another kind is replaced; the earlier child stays reachable.
  auto list = one.map("root").ensure_mergeable_list("body");
  ASSERT_TRUE(list);
  EXPECT_EQ(one.map("root").get("body"), SevoValue(list->id()));
}

TEST(MapHandler, MergeableChildRefusesKeysHoldingOtherValues) {
  TestDoc d;
  MapHandler m = d.map("m");
  ASSERT_TRUE(m.insert("null", SevoValue()));
  EXPECT_TRUE(m.ensure_mergeable_map("null"));
  ASSERT_TRUE(m.insert("num", SevoValue(5)));
  ASSERT_TRUE(m.insert_container("child", Handler(MapHandler::new_detached())));
  // A marker copied from another key is not a marker here.
  ASSERT_TRUE(m.insert("copied", mergeable_marker(m.id(), "null", ContainerType::Map)));
  for (const char* key : {"num", "child", "copied"}) {
    auto r = m.ensure_mergeable_counter(key);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message(), std::string("Invalid argument (Cannot create a mergeable Counter at key \"") + key +
                                       "\": the key already holds a non-mergeable value)");
  }
  MapHandler detached = MapHandler::new_detached();
  EXPECT_EQ(detached.ensure_mergeable_tree("k").error(),
            SevoError::misuse_detached_container("ensure_mergeable_container"));
}

}  // namespace
}  // namespace sevo
