#include "sevo/diff/change_modifier.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

Change sample_change() {
  Change ch;
  ch.id = ID{3, 10};
  ch.lamport = 40;
  ch.timestamp = 1000;
  ch.commit_msg = std::make_shared<const std::string>("old");
  ch.deps = Frontiers(ID{2, 4});
  // Five inserted values (counters 10..14), then one map set (15).
  ch.ops.push_back(Op{10, ContainerIdx{}, InnerContent{InnerListOp{InnerListOp::Insert{SliceRange{0, 5}, 0}}}});
  ch.ops.push_back(Op{15, ContainerIdx{}, InnerContent{MapSet{"k", std::nullopt}}});
  return ch;
}

TEST(ChangeModifierTest, MetaOfAChange) {
  const Change ch = sample_change();
  ChangeMeta m = ChangeMeta::from_change(ch);
  EXPECT_EQ(m.id, (ID{3, 10}));
  EXPECT_EQ(m.lamport, 40u);
  EXPECT_EQ(m.len, 6u);
  EXPECT_EQ(m.message.get(), ch.commit_msg.get());  // shared, not copied
  EXPECT_EQ(m.deps, ch.deps);
  EXPECT_EQ(ChangeMeta::from_change(Change{}).len, 0u);
}

TEST(ChangeModifierTest, AppliesOnlyWhatWasSet) {
  {
    Change ch = sample_change();
    ChangeModifier().modify_change(ch);
    EXPECT_EQ(*ch.commit_msg, "old");
    EXPECT_EQ(ch.timestamp, 1000);
  }
  {
    Change ch = sample_change();
    ChangeModifier mod;
    ChangeModifier shared = mod;  // a subscriber's copy of the handle
    mod.set_message("first").set_timestamp(5);
    shared.set_message("");
    mod.modify_change(ch);
    ASSERT_TRUE(ch.commit_msg);
    EXPECT_EQ(*ch.commit_msg, "");  // the last call wins; empty stays present
    EXPECT_EQ(ch.timestamp, 5);
  }
}

TEST(ChangeModifierTest, TimestampNowRoundsHalvesUp) {
  struct Case {
    int64_t ms;
    int64_t seconds;
  };
  for (const Case& c : {Case{12500, 13}, Case{12499, 12}, Case{0, 0}, Case{999, 1}}) {
    support::ManualClock clock(c.ms);
    ChangeModifier mod;
    ASSERT_TRUE(mod.set_timestamp_now(clock).has_value());
    Change ch = sample_change();
    mod.modify_change(ch);
    EXPECT_EQ(ch.timestamp, c.seconds) << c.ms;
  }
  // A clock before the epoch is an error and sets nothing.
  support::ManualClock before(-1);
  ChangeModifier mod;
  EXPECT_FALSE(mod.set_timestamp_now(before).has_value());
  Change ch = sample_change();
  mod.modify_change(ch);
  EXPECT_EQ(ch.timestamp, 1000);
}

}  // namespace
}  // namespace sevo
