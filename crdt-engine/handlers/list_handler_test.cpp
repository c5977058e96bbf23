#include "sevo/handlers/list_handler.h"

#include <gtest/gtest.h>

#include <limits>

#include "test_doc.h"

namespace sevo {
namespace {

using testing::TestDoc;

std::vector<SevoValue> ints(std::initializer_list<int> v) {
  std::vector<SevoValue> out;
  for (int i : v) out.emplace_back(i);
  return out;
}

TEST(ListHandler, InsertBoundsAndDeletionOpsOnePerElement) {
  TestDoc d;
  ListHandler l = d.list("l");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(l.push(SevoValue(i)));
  auto past = d.in_txn([&](Transaction& txn) { return l.insert_with_txn(txn, 6, SevoValue(9)); });
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().first(), 6u);
  EXPECT_EQ(past.error().second(), 5u);
  std::vector<ID> ids = {*l.get_id_at(2), *l.get_id_at(3), *l.get_id_at(4)};
  Counter before = d.recorded();
  ASSERT_TRUE(l.delete_(2, 3));
  EXPECT_EQ(d.recorded() - before, 3);
  EXPECT_EQ(l.get_value(), SevoValue(ints({0, 1})));
  {
    auto lock = d.doc->lock_txn();
    const auto& ops = d.doc->txn_slot(lock)->local_ops();
    std::vector<ID> deleted;
    for (const Op& op : ops) {
      const auto* list = op.content.as_list();
      if (const auto* del = list ? std::get_if<DeleteSpanWithId>(&list->v) : nullptr) {
        EXPECT_EQ(del->span.pos, 2);
        for (size_t k = 0; k < del->atom_len(); ++k) deleted.push_back(del->id_start.id().inc(static_cast<Counter>(k)));
      }
    }
    EXPECT_EQ(deleted, ids);
  }
  EXPECT_TRUE(l.delete_(50, 0));
  EXPECT_EQ(l.delete_(1, std::numeric_limits<size_t>::max()).error().first(), std::numeric_limits<size_t>::max());
}

TEST(ListHandler, DetachedListRules) {
  ListHandler l = ListHandler::new_detached();
  ASSERT_TRUE(l.push(SevoValue(1)));
  EXPECT_EQ(l.delete_(5, 0).error().kind(), SevoError::Kind::OutOfBound);
  EXPECT_FALSE(l.push(SevoValue(std::vector<SevoValue>{SevoValue(ContainerID::root("x", ContainerType::Map))})));
  EXPECT_EQ(l.get_id_at(0), std::nullopt);
  EXPECT_EQ(l.get_cursor(0, Side::Left), std::nullopt);
  EXPECT_EQ(l.get_deep_value_with_id().error(), SevoError::misuse_detached_container("inner_state"));
  TestDoc d;
  EXPECT_EQ(d.in_txn([&](Transaction& txn) { return l.insert_with_txn(txn, 0, SevoValue(2)); }).error(),
            SevoError::misuse_detached_container("inner_state"));
  EXPECT_EQ(*l.pop(), std::optional<SevoValue>(SevoValue(1)));
  EXPECT_EQ(*l.pop(), std::optional<SevoValue>());
}

TEST(ListHandler, PopCursorAndChildHandlers) {
  TestDoc d;
  ListHandler l = d.list("l");
  EXPECT_EQ(*l.pop(), std::optional<SevoValue>());
  EXPECT_EQ(d.recorded(), 0);
  EXPECT_EQ(l.get_cursor(0, Side::Middle), (Cursor{std::nullopt, l.id(), Side::Left, 0}));
  ASSERT_TRUE(l.push(SevoValue(7)));
  EXPECT_EQ(l.get_cursor(1, Side::Left), (Cursor{std::nullopt, l.id(), Side::Right, 1}));
  EXPECT_EQ(l.get_cursor(0, Side::Right), (Cursor{ID{1, 0}, l.id(), Side::Right, 0}));
  EXPECT_EQ(l.get_child_handler(0).error().message(),
            "Invalid argument (Expected container at index 0, but found I64(7))");
  EXPECT_EQ(l.get_child_handler(3).error().kind(), SevoError::Kind::OutOfBound);
  auto a = l.insert_container(0, Handler(MapHandler::new_detached()));
  auto b = l.insert_container(0, Handler(MapHandler::new_detached()));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id(), ContainerID::normal(1, 1, ContainerType::Map));
  EXPECT_EQ(b->id(), ContainerID::normal(1, 2, ContainerType::Map));
  EXPECT_EQ(l.get_child_handler(0)->id(), b->id());
  EXPECT_EQ(*l.pop(), std::optional<SevoValue>(SevoValue(7)));
  EXPECT_EQ(l.len(), 2u);
}

TEST(ListHandler, AttachCopiesNestedChildrenInOneTransaction) {
  ListHandler outer = ListHandler::new_detached();
  MapHandler child = MapHandler::new_detached();
  ASSERT_TRUE(child.insert("k", SevoValue("v")));
  ASSERT_TRUE(outer.push(SevoValue(1)));
  ASSERT_TRUE(outer.insert_container(1, Handler(child)));
  TestDoc d;
  auto attached = d.map("m").insert_container("l", Handler(outer));
  ASSERT_TRUE(attached);
  EXPECT_EQ(attached->get_deep_value(), outer.get_deep_value());
  EXPECT_EQ(child.get_attached()->get("k"), SevoValue("v"));
  // Map insert, list, its two items, the child map's key.
  EXPECT_EQ(d.recorded(), 4);
  // Copying an attached list makes an independent copy in the same document.
  auto copy = d.map("m").insert_container("copy", *attached);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->get_deep_value(), attached->get_deep_value());
  EXPECT_NE(copy->id(), attached->id());
}

TEST(MovableListHandler, UserIndicesSetAndMove) {
  TestDoc d;
  MovableListHandler l = d.movable_list("ml");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(l.push(SevoValue(i)));
  ASSERT_TRUE(l.mov(0, 3));
  EXPECT_EQ(l.get_value(), SevoValue(ints({1, 2, 3, 0})));
  ASSERT_TRUE(l.mov(2, 2));
  ASSERT_TRUE(d.in_txn([&](Transaction& txn) { return l.move_with_txn(txn, 9, 9); }));
  EXPECT_EQ(l.mov(9, 0).error().first(), 9u);
  ASSERT_TRUE(d.in_txn([&](Transaction& txn) { return l.set_with_txn(txn, 1, SevoValue(20)); }));
  EXPECT_EQ(d.in_txn([&](Transaction& txn) { return l.set_with_txn(txn, 4, SevoValue(1)); }).error().first(), 4u);
  ASSERT_TRUE(l.delete_(1, 2));
  EXPECT_EQ(l.get_value(), SevoValue(ints({1, 0})));
  EXPECT_EQ(l.get_creator_at(1), PeerID{1});
  EXPECT_EQ(l.get_cursor(2, Side::Left), (Cursor{std::nullopt, l.id(), Side::Right, 2}));
  std::string state = l.log_internal_state();
  EXPECT_EQ(state.rfind("MovableListState {\n    idx: ", 0), 0u) << state;
  EXPECT_NE(state.find("inner: ["), std::string::npos);
  auto popped = l.pop_();
  ASSERT_TRUE(popped && *popped);
  EXPECT_EQ((*popped)->to_value(), SevoValue(0));
}

TEST(MovableListHandler, DetachedRefusalsAndAttach) {
  MovableListHandler l = MovableListHandler::new_detached();
  ASSERT_TRUE(l.push(SevoValue("a")));
  ASSERT_TRUE(l.push(SevoValue("b")));
  ASSERT_TRUE(l.mov(0, 1));
  EXPECT_EQ(l.mov(1, 1).has_value(), true);
  EXPECT_EQ(l.mov(2, 2).error().kind(), SevoError::Kind::OutOfBound);
  TestDoc d;
  EXPECT_EQ(d.in_txn([&](Transaction& txn) { return l.insert_with_txn(txn, 0, SevoValue(1)); }).error(),
            SevoError::misuse_detached_container("with_state"));
  EXPECT_EQ(d.in_txn([&](Transaction& txn) { return l.set_with_txn(txn, 0, SevoValue(1)); }).error(),
            SevoError::misuse_detached_container("inner_state"));
  SevoValue holds_id = SevoValue(std::vector<SevoValue>{SevoValue(ContainerID::root("x", ContainerType::Map))});
  EXPECT_EQ(d.in_txn([&](Transaction& txn) { return l.insert_with_txn(txn, 0, holds_id); }).error().kind(),
            SevoError::Kind::ArgErr);
  auto attached = d.map("m").insert_container("ml", Handler(l));
  ASSERT_TRUE(attached);
  EXPECT_EQ(attached->get_value(), SevoValue(std::vector<SevoValue>{SevoValue("b"), SevoValue("a")}));
}

}  // namespace
}  // namespace sevo
