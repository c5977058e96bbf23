#include "sevo/changes/slice_with_id.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

SliceWithId run(uint32_t start, uint32_t end, PeerID peer, Counter counter, Lamport lamport) {
  return SliceWithId{SliceRange{start, end}, std::nullopt, IdFull{peer, lamport, counter}};
}

constexpr uint32_t kP = SliceRange::kPlaceholderStart;

TEST(SliceWithId, RunsMergeOnlyWhenIdsAndRangesBothContinue) {
  struct Case {
    const char* name;
    SliceWithId first, second;
    bool merged;
  };
  const std::vector<Case> cases = {
      {"continuing", run(10, 13, 1, 5, 20), run(13, 15, 1, 8, 23), true},
      {"Lamport does not continue", run(10, 13, 1, 5, 20), run(13, 15, 1, 8, 24), false},
      {"another peer", run(10, 13, 1, 5, 20), run(13, 15, 2, 8, 23), false},
      {"ranges apart", run(10, 13, 1, 5, 20), run(14, 15, 1, 8, 23), false},
      {"two placeholders", run(kP, kP + 3, 1, 5, 20), run(kP, kP + 2, 1, 8, 23), false},
      {"a single value", SliceWithId{SevoValue(1), std::nullopt, IdFull{1, 20, 5}},
       SliceWithId{SevoValue(2), std::nullopt, IdFull{1, 21, 6}}, false},
  };
  for (Case c : cases) {
    SliceWithId before = c.first;
    auto handed_back = c.first.value_extend(c.second);
    EXPECT_EQ(!handed_back, c.merged) << c.name;
    if (c.merged) {
      EXPECT_EQ(c.first.length(), 5u) << c.name;
      EXPECT_EQ(c.first.id, before.id) << c.name;
    } else {
      EXPECT_EQ(c.first.values, before.values) << c.name;
    }
  }
}

TEST(SliceWithId, TakeSplitsOffAPrefixAndMovesTheIdOn) {
  SliceWithId r = run(10, 15, 1, 7, 20);
  SliceWithId front = r.take(2);
  EXPECT_EQ(std::get<SliceRange>(front.values), (SliceRange{10, 12}));
  EXPECT_EQ(front.id, (IdFull{1, 20, 7}));
  EXPECT_EQ(std::get<SliceRange>(r.values), (SliceRange{12, 15}));
  EXPECT_EQ(r.id, (IdFull{1, 22, 9}));

  SliceWithId placeholder = run(kP, kP + 5, 1, 0, 0);
  SliceWithId head = placeholder.take(2);
  EXPECT_EQ(std::get<SliceRange>(head.values), (SliceRange{kP, kP + 2}));
  EXPECT_EQ(std::get<SliceRange>(placeholder.values), (SliceRange{kP, kP + 3}));
  EXPECT_EQ(run(15, 10, 1, 0, 0).length(), 0u);
}

}  // namespace
}  // namespace sevo
