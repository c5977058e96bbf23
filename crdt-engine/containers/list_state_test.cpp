#include "sevo/containers/list_state.h"

#include <gtest/gtest.h>

#include <random>

#include "test_support.h"

namespace sevo {
namespace {

using testing::context;
using testing::FakeDoc;

ContainerID child(Counter c) { return ContainerID::normal(9, c, ContainerType::Map); }

RawOp insert_op(size_t pos, std::vector<SevoValue> values, IdFull id) {
  return RawOp{id, ContainerIdx{}, RawOpContent{ListOp{ListOp::Insert{ListSlice::from_values(std::move(values)), pos}}}};
}
RawOp delete_op(int64_t pos, int64_t len) {
  return RawOp{IdFull{}, ContainerIdx{}, RawOpContent{ListOp{DeleteSpanWithId{IdFull{}, DeleteSpan{pos, len}}}}};
}

std::vector<size_t> run_sizes(const Diff& d) {
  std::vector<size_t> out;
  for (const auto& item : d.as_list()->items())
    if (item.is_replace()) out.push_back(item.as_replace().value.size());
  return out;
}

TEST(ListStateTest, RandomEditsMatchAVectorInBothForms) {
  std::mt19937 rng(3);
  for (int round = 0; round < 30; ++round) {
    ListState s(ContainerIdx{});
    std::vector<ListState::Elem> model;
    Counter counter = 0;
    for (int step = 0; step < 60; ++step) {
      if (model.empty() || rng() % 3 != 0) {
        size_t pos = rng() % (model.size() + 1);
        size_t n = 1 + rng() % 3;
        std::vector<SevoValue> values;
        for (size_t k = 0; k < n; ++k) {
          values.push_back(rng() % 4 == 0 ? SevoValue(child(counter + static_cast<Counter>(k)))
                                          : SevoValue(static_cast<int64_t>(rng() % 100)));
        }
        IdFull id{1 + rng() % 2, static_cast<Lamport>(counter + 5), counter};
        for (size_t k = 0; k < n; ++k) {
          model.insert(model.begin() + static_cast<ptrdiff_t>(pos + k),
                       {values[k], IdFull{id.peer, id.lamport + static_cast<Lamport>(k), id.counter + static_cast<Counter>(k)}});
        }
        counter += static_cast<Counter>(n);
        ASSERT_TRUE(s.apply_local_op(insert_op(pos, values, id), Op{}));
      } else {
        size_t a = rng() % model.size();
        size_t b = a + 1 + rng() % std::min<size_t>(3, model.size() - a);
        std::vector<ContainerID> want;
        for (size_t i = a; i < b; ++i)
          if (model[i].value.is_container()) want.push_back(*model[i].value.as_container());
        // Forward spans delete at their position, backward ones end there.
        bool backward = rng() % 2;
        RawOp op = backward ? delete_op(static_cast<int64_t>(b - 1), -static_cast<int64_t>(b - a))
                            : delete_op(static_cast<int64_t>(a), static_cast<int64_t>(b - a));
        auto r = s.apply_local_op(op, Op{});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->removed_children, want);
        model.erase(model.begin() + static_cast<ptrdiff_t>(a), model.begin() + static_cast<ptrdiff_t>(b));
      }
      ASSERT_EQ(s.len(), model.size());
      EXPECT_EQ(s.is_tree_form(), model.size() > 4);
      for (size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(*s.get(i), model[i].value);
        ASSERT_EQ(*s.get_id_at(i), model[i].id);
        if (const ContainerID* c = model[i].value.as_container()) {
          EXPECT_EQ(s.get_child_container_index(*c), i);
          EXPECT_TRUE(s.contains_child(*c));
        }
      }
    }
    support::Bytes bytes;
    s.encode_snapshot(bytes);
    auto v = ListState::decode_value(bytes);
    ASSERT_TRUE(v);
    auto back = ListState::decode_snapshot_fast(ContainerIdx{}, v->first, v->second);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->is_tree_form(), s.is_tree_form());
    support::Bytes again;
    back->encode_snapshot(again);
    EXPECT_EQ(bytes, again);
  }
}

TEST(ListStateTest, ChildPositionFollowsDeletes) {
  ListState s(ContainerIdx{});
  for (int i = 0; i < 10; ++i) s.push(i == 2 ? SevoValue(child(2)) : SevoValue(i), IdFull{1, static_cast<Lamport>(i), i});
  EXPECT_EQ(s.get_child_index(child(2)), Index::seq(2));
  s.remove(0);
  EXPECT_EQ(s.get_child_index(child(2)), Index::seq(1));
  s.delete_range(0, 6, nullptr);  // back to the tiny form, child gone
  EXPECT_FALSE(s.is_tree_form());
  EXPECT_FALSE(s.contains_child(child(2)));
  EXPECT_FALSE(s.get_child_index(child(2)).has_value());
  EXPECT_EQ(s.get_index_of_id(ID{1, 7}), 0u);
}

TEST(ListStateTest, ValidateDiffRejectsItemsBeyondTheList) {
  ListState s(ContainerIdx{});
  for (int i = 0; i < 3; ++i) s.push(SevoValue(i), IdFull{1, 0, i});
  using I = ListRawItem;
  struct Case {
    ListRaw diff;
    std::string error;
  };
  std::vector<Case> cases = {
      {{I::retain(4)}, "Unknown Error (list diff retains 4 items but state only has 3)"},
      {{I::retain(3), I::insert_value(SevoValue(1), {})}, ""},
      {{I::retain(2), I::del(2)}, "Unknown Error (list diff deletes 2 at 2 but state only has 3)"},
      {{I::del(3), I::insert_value(SevoValue(1), {}), I::retain(1)},
       "Unknown Error (list diff retains 2 items but state only has 1)"},
      {{I::del(3), I::retain(1)}, "Unknown Error (list diff retains 1 items but state only has 0)"},
      {{I::insert_range(SliceRange{0, 2}, {}), I::retain(3), I::insert_value(SevoValue(1), {})}, ""},
  };
  for (const Case& c : cases) {
    auto r = s.validate_diff(StateDiff(ListRaw(c.diff)));
    EXPECT_EQ(r ? std::string() : r.error().message(), c.error);
  }
}

TEST(ListStateTest, EventsCarryRunsOfEightAndHandlers) {
  auto doc = std::make_shared<FakeDoc>();
  ListState s(ContainerIdx{});
  std::vector<SevoValue> values;
  for (int i = 0; i < 20; ++i) values.push_back(i == 19 ? SevoValue(child(1)) : SevoValue(i));
  auto [start, end] = doc->arena().alloc_values(values);
  ListRaw d{ListRawItem::insert_range(SliceRange{static_cast<uint32_t>(start), static_cast<uint32_t>(end)}, IdFull{3, 40, 10})};
  Diff out = s.apply_diff_and_convert(StateDiff(std::move(d)), context(doc, DiffApplyMode::Import));
  EXPECT_EQ(run_sizes(out), (std::vector<size_t>{8, 8, 4}));
  EXPECT_EQ(out.as_list()->items().back().as_replace().value[3].handler()->id(), child(1));
  EXPECT_EQ(s.get_id_at(2), (IdFull{3, 42, 12}));
  EXPECT_EQ(run_sizes(s.to_diff(*doc)), (std::vector<size_t>{8, 8, 4}));
  ListRaw del{ListRawItem::retain(2), ListRawItem::del(17)};
  Diff out2 = s.apply_diff_and_convert(StateDiff(std::move(del)), context(doc, DiffApplyMode::Import));
  EXPECT_EQ(s.len(), 3u);
  EXPECT_EQ(out2.as_list()->items().size(), 2u);
  EXPECT_EQ(*s.get(2), SevoValue(child(1)));
}

TEST(ListSnapshotTest, EmptyBytesAndMalformedInput) {
  ListState empty(ContainerIdx{});
  support::Bytes e;
  empty.encode_snapshot(e);
  EXPECT_EQ(testing::hex(e), "0000" "0103" "000000");
  ListState one(ContainerIdx{});
  one.push(SevoValue(true), IdFull{0x11, 5, 5});
  support::Bytes b;
  one.encode_snapshot(b);
  // value, peer table, then the columns: peer index 0, counter 5, lamport - counter 0.
  EXPECT_EQ(testing::hex(b), "01" "0101" "01" "1100000000000000" "0103" "020100" "02010a" "020100");
  struct Case {
    std::string hex;
    std::string error;
  };
  std::vector<Case> cases = {
      {"0201", "Decode list value failed"},
      {"ff", "Decode list value failed"},
      {"01" "0101" "01" "11", "Decode list state failed: truncated peer table"},
      {"01" "0101" "01" "1100000000000000" "0003", "Decode list state failed: invalid id table: " +
                                                       ColumnarError::serialize_error("missing column group").message()},
      {"01" "0101" "00" "0103" "000000", "Decode list state failed: id/value length mismatch"},
      {"01" "0101" "00" "0103" "020100" "02010a" "020100", "Decode list state failed: peer index out of range"},
      {"01" "0101" "01" "1100000000000000" "0103" "020100" "020101" "020100", "Decode list state failed: negative counter"},
      {"01" "0101" "01" "1100000000000000" "0103" "020100" "02010a" "02010b", "Decode list state failed: negative lamport"},
      {"01" "0101" "01" "1100000000000000" "0103" "020100" "0601feffffff0f" "020102",
       "Decode list state failed: lamport overflow"},
      // Runs of a billion ids behind one value: read no further than needed.
      {"01" "0101" "01" "1100000000000000" "0103" "0680a8d6b90700" "0680a8d6b90700" "0680a8d6b90700",
       "Decode list state failed: id/value length mismatch"},
  };
  for (const Case& c : cases) {
    support::Bytes in = testing::unhex(c.hex);
    auto v = ListState::decode_value(in);
    std::string got;
    if (!v) {
      got = v.error().text();
    } else {
      auto st = ListState::decode_snapshot_fast(ContainerIdx{}, v->first, v->second);
      got = st ? "ok" : st.error().text();
    }
    EXPECT_EQ(got, c.error) << c.hex;
  }
}

}  // namespace
}  // namespace sevo
