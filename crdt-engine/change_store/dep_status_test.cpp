#include "sevo/change_store/dep_status.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

// A change of `len` map sets by `peer` from `counter`, depending on `deps`.
Change change_of(PeerID peer, Counter counter, size_t len, Frontiers deps) {
  SharedArena arena;
  ContainerID map = ContainerID::root("m", ContainerType::Map);
  Change c;
  c.id = ID{peer, counter};
  c.deps = std::move(deps);
  for (size_t i = 0; i < len; ++i) {
    c.push_op(arena.convert_single_op(map, counter + static_cast<Counter>(i),
                                      RawOpContent{MapSet{InternalString("k" + std::to_string(i)), SevoValue(1)}}));
  }
  return c;
}

TEST(CheckChangeDeps, KnownReadyOrWaitingForTheFirstMissingId) {
  using K = DepStatus::Kind;
  struct Case {
    const char* name;
    VersionVector known;
    Change change;
    DepStatus want;
  };
  const std::vector<Case> cases = {
      {"covered entirely", {{1, 8}}, change_of(1, 5, 3, {}), {K::kAlreadyKnown, {}}},
      {"starts past the known ops", {{1, 3}}, change_of(1, 5, 1, {}), {K::kMissing, ID{1, 4}}},
      {"peer unknown, change not at 0", {}, change_of(1, 2, 1, {}), {K::kMissing, ID{1, 1}}},
      {"dependency just beyond", {{1, 5}, {2, 9}}, change_of(1, 5, 1, Frontiers(ID{2, 9})), {K::kMissing, ID{2, 9}}},
      {"dependency just inside", {{1, 5}, {2, 10}}, change_of(1, 5, 1, Frontiers(ID{2, 9})), {K::kReady, {}}},
      {"dependency on an absent peer", {{1, 5}}, change_of(1, 5, 1, Frontiers(ID{3, 0})), {K::kMissing, ID{3, 0}}},
      {"overlapping what is known", {{1, 6}}, change_of(1, 5, 3, {}), {K::kReady, {}}},
      {"first change of a peer", {}, change_of(4, 0, 2, {}), {K::kReady, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(check_change_deps(c.known, c.change), c.want) << c.name;
}

}  // namespace
}  // namespace sevo
