#include "sevo/containers/counter_state.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace sevo {
namespace {

TEST(CounterStateTest, SumsIncrementsAndReportsEach) {
  auto doc = std::make_shared<testing::FakeDoc>();
  CounterState s(ContainerIdx{});
  std::vector<double> events;
  for (double inc : {1.0, -0.5, 2.0}) {
    Diff d = s.apply_diff_and_convert(StateDiff(CounterDiff{inc}), testing::context(doc, DiffApplyMode::Import));
    events.push_back(d.as_counter()->increment);
  }
  EXPECT_EQ(events, (std::vector<double>{1.0, -0.5, 2.0}));
  EXPECT_EQ(s.get_value(), SevoValue(2.5));
  EXPECT_EQ(s.to_diff(*doc).as_counter()->increment, 2.5);
  ASSERT_TRUE(s.apply_local_op(RawOp{IdFull{}, ContainerIdx{}, RawOpContent{0.5}}, Op{}));
  auto fork = s.fork(Configure());
  ASSERT_TRUE(s.apply_local_op(RawOp{IdFull{}, ContainerIdx{}, RawOpContent{1.0}}, Op{}));
  EXPECT_EQ(fork->get_value(), SevoValue(3.0));
  EXPECT_EQ(s.get_value(), SevoValue(4.0));
}

TEST(CounterStateTest, SnapshotBytes) {
  CounterState s(ContainerIdx{}, 2.5);
  support::Bytes b;
  s.encode_snapshot(b);
  EXPECT_EQ(testing::hex(b), "0000000000000440");
  struct Case {
    std::string hex;
    std::string result;  // the value, or the error text
  };
  std::vector<Case> cases = {
      {"0000000000000440", "2.5"},
      {"", "0"},
      {"00000000000004", "Decode counter value failed"},
      {"000000000000044000", "Decode counter value failed"},
  };
  for (const Case& c : cases) {
    auto v = CounterState::decode_value(testing::unhex(c.hex));
    if (!v) {
      EXPECT_EQ(v.error().text(), c.result);
      continue;
    }
    auto st = CounterState::decode_snapshot_fast(ContainerIdx{}, v->first, v->second);
    ASSERT_TRUE(st);
    std::ostringstream os;
    os << st->value();
    EXPECT_EQ(os.str(), c.result);
  }
  auto trailing = CounterState::decode_snapshot_fast(ContainerIdx{}, SevoValue(1.0), support::Bytes{0});
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().text(), "Decode counter state failed");
}

TEST(CounterDiffCalculatorTest, LaterIncrementOfOneOpWins) {
  Op a{4, ContainerIdx{}, InnerContent{FutureContent{1.5}}};
  Op b{4, ContainerIdx{}, InnerContent{FutureContent{-2.0}}};
  CounterDiffCalculator calc;
  calc.apply_change(RichOp{&a, 7, 1, 0, 0, 1});
  calc.apply_change(RichOp{&b, 7, 1, 0, 0, 1});
  ASSERT_EQ(calc.ops().size(), 1u);
  EXPECT_EQ(calc.ops().at(ID{7, 4}), -2.0);
}

TEST(UnknownStateTest, HasNoContent) {
  auto doc = std::make_shared<testing::FakeDoc>();
  UnknownState s(ContainerIdx::from_raw(0x98000001));
  EXPECT_TRUE(s.to_diff(*doc).is_unknown());
  support::Bytes b;
  s.encode_snapshot(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(s.fork(Configure())->container_idx(), s.container_idx());
}

TEST(PeerTableTest, ReadsAndRejects) {
  struct Case {
    std::string hex;
    std::string result;
  };
  std::vector<Case> cases = {
      {"00", "0 peers"},
      {"01" "0100000000000000", "1 peers"},
      {"0101", "X: truncated peer table"},
      {"808080808080808020", "X: peer table byte length overflow"},  // 2^61
      {"80808080808080808002", "X: invalid peer table length"},          // tenth byte above 1
      {"8080", "X: invalid peer table length"},
  };
  for (const Case& c : cases) {
    support::Bytes in = testing::unhex(c.hex);
    support::ByteReader r(in);
    auto t = decode_peer_table("X", r);
    EXPECT_EQ(t ? std::to_string(t->size()) + " peers" : t.error().text(), c.result) << c.hex;
  }
  std::vector<PeerID> peers{5};
  struct IdCase {
    uint64_t peer_idx;
    int32_t counter;
    int32_t sub;
    std::string result;
  };
  std::vector<IdCase> ids = {
      {0, 5, -5, "lamport 0"},
      {0, 5, -6, "X: negative lamport"},
      {0, INT32_MAX, 1, "X: lamport overflow"},
      {0, -1, 0, "X: negative counter"},
      {1, 0, 0, "X: peer index out of range"},
  };
  for (const IdCase& c : ids) {
    auto id = decode_id_full("X", peers, c.peer_idx, c.counter, c.sub);
    EXPECT_EQ(id ? "lamport " + std::to_string(id->lamport) : id.error().text(), c.result);
  }
}

}  // namespace
}  // namespace sevo
