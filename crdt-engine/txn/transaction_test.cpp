#include "sevo/txn/transaction.h"

#include <gtest/gtest.h>

#include "sevo/txn/doc_inner.h"

namespace sevo {
namespace {

RawOpContent map_set(std::string_view key, std::optional<SevoValue> value) {
  return RawOpContent{MapSet{InternalString(key), std::move(value)}};
}
EventHint map_hint(std::string_view key, std::optional<SevoValue> value) {
  return EventHint{EventHint::Map{InternalString(key), std::move(value)}};
}
RawOpContent text_insert(std::string_view text, size_t pos) {
  return RawOpContent{ListOp{RawListInsert{ListSlice::from_borrowed_str(text), pos}}};
}
EventHint text_hint(uint32_t pos, uint32_t len) { return EventHint{EventHint::InsertText{pos, len, len, {}}}; }

struct TransactionTest : ::testing::Test {
  std::shared_ptr<DocInner> doc = DocInner::create(7);
  ContainerIdx map = doc->arena().register_container(ContainerID::root("m", ContainerType::Map));
  ContainerIdx text = doc->arena().register_container(ContainerID::root("t", ContainerType::Text));

  Transaction& open() {
    doc->start_auto_commit();
    auto lock = doc->lock_txn();
    return *doc->txn_slot(lock);
  }
};

TEST_F(TransactionTest, OpsGetConsecutiveIdsAndReachTheStateAtOnce) {
  Transaction& txn = open();
  EXPECT_EQ(txn.start_counter(), 0);
  EXPECT_EQ(txn.start_lamport(), 0u);
  ASSERT_TRUE(txn.apply_local_op(map, map_set("a", SevoValue(1)), map_hint("a", SevoValue(1)), *doc));
  ASSERT_TRUE(txn.apply_local_op(text, text_insert("héllo", 0), text_hint(0, 5), *doc));
  EXPECT_EQ(txn.next_counter(), 6);
  EXPECT_EQ(txn.next_lamport(), 6u);
  EXPECT_EQ(doc->with_state([&](DocState& s) { return *s.store().get_value(map); }),
            SevoValue::map_from({{"a", SevoValue(1)}}));
  EXPECT_EQ(doc->with_state([&](DocState& s) { return *s.store().get_value(text); }), SevoValue("héllo"));
  EXPECT_EQ(txn.local_ops().size(), 2u);
}

TEST_F(TransactionTest, NeighbouringTypingJoinsOneOpAndOneHint) {
  Transaction& txn = open();
  ASSERT_TRUE(txn.apply_local_op(text, text_insert("abcde", 0), text_hint(0, 5), *doc));
  ASSERT_TRUE(txn.apply_local_op(text, text_insert("f", 5), text_hint(5, 1), *doc));
  ASSERT_EQ(txn.event_hints().at(text).size(), 1u);
  EXPECT_EQ(std::get<EventHint::InsertText>(txn.event_hints().at(text)[0].v).event_len, 6u);
  // A jump elsewhere starts a second hint.
  ASSERT_TRUE(txn.apply_local_op(text, text_insert("g", 2), text_hint(2, 1), *doc));
  EXPECT_EQ(txn.event_hints().at(text).size(), 2u);
}

TEST_F(TransactionTest, OpOnDeletedChildIsRefusedAndRecordsNothing) {
  Transaction& txn = open();
  ContainerID child = ContainerID::normal(7, 0, ContainerType::Map);
  ASSERT_TRUE(txn.apply_local_op(map, map_set("c", SevoValue(child)), map_hint("c", SevoValue(child)), *doc));
  ContainerIdx child_idx = doc->arena().register_container(child);
  ASSERT_TRUE(txn.apply_local_op(child_idx, map_set("x", SevoValue(1)), map_hint("x", SevoValue(1)), *doc));
  ASSERT_TRUE(txn.apply_local_op(map, map_set("c", std::nullopt), map_hint("c", std::nullopt), *doc));
  Counter before = txn.next_counter();
  auto r = txn.apply_local_op(child_idx, map_set("y", SevoValue(2)), map_hint("y", SevoValue(2)), *doc);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "The container cid:0@7:Map is deleted. You cannot apply the op on a deleted container.");
  EXPECT_EQ(txn.next_counter(), before);
}

TEST_F(TransactionTest, OpOfAnotherDocumentIsRefused) {
  Transaction& txn = open();
  auto other = DocInner::create(9);
  auto r = txn.apply_local_op(map, map_set("a", SevoValue(1)), map_hint("a", SevoValue(1)), *other);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SevoError::Kind::UnmatchedContext);
  EXPECT_TRUE(txn.is_empty());
}

TEST_F(TransactionTest, AutoCommitStaysClosedOnDetachedDocumentUnlessEditingAllowed) {
  doc->set_detached(true);
  doc->start_auto_commit();
  {
    auto lock = doc->lock_txn();
    EXPECT_FALSE(doc->txn_slot(lock).has_value());
  }
  doc->config().editable_detached_mode->store(true);
  doc->start_auto_commit();
  auto lock = doc->lock_txn();
  EXPECT_TRUE(doc->txn_slot(lock).has_value());
}

TEST_F(TransactionTest, NextTransactionContinuesAfterTheTakenOne) {
  Transaction& txn = open();
  ASSERT_TRUE(txn.apply_local_op(text, text_insert("abc", 0), text_hint(0, 3), *doc));
  ASSERT_TRUE(doc->take_transaction().has_value());
  Transaction& next = open();
  EXPECT_EQ(next.start_counter(), 3);
  EXPECT_EQ(next.start_lamport(), 3u);
}

}  // namespace
}  // namespace sevo
