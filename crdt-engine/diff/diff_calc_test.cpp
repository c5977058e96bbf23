#include "sevo/diff/diff_calc.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "test_support.h"

namespace sevo {
namespace {

const ContainerID kMap = ContainerID::root("m", ContainerType::Map);
const ContainerID kCounter = ContainerID::root("c", ContainerType::Counter);

struct Version {
  VersionVector vv;
  Frontiers frontiers;
};

// A peer committing a random change to its own op log.
void commit(OpLog& oplog, PeerID peer, std::mt19937& rng) {
  std::vector<testing::OpSpec> ops;
  const size_t n = 1 + rng() % 3;
  for (size_t i = 0; i < n; ++i) {
    if (rng() % 3 == 0) {
      ops.emplace_back(kCounter, RawOpContent{double(int(rng() % 7) - 3)});
    } else {
      std::optional<SevoValue> value;
      if (rng() % 4 != 0) value = SevoValue(int64_t(rng() % 3));  // repeated values test equal-value keys
      const std::string key(1, char('a' + rng() % 4));
      ops.emplace_back(kMap, RawOpContent{MapSet{key, value}});
    }
  }
  testing::commit_ops(oplog, peer, ops);
}

std::vector<Change> all_changes(const OpLog& oplog) {
  std::vector<Change> out;
  oplog.change_store().visit_all_changes([&](const Change& c) { out.push_back(c); });
  return out;
}

// The state at a version, worked out directly from the ops it contains.
struct Model {
  std::map<std::string, SevoValue> map;
  double counter = 0;
  friend bool operator==(const Model&, const Model&) = default;
};

using Registers = std::map<std::string, std::pair<std::pair<Lamport, PeerID>, std::optional<SevoValue>>>;

// The winning write of every key at a version, and the counter's sum.
std::pair<Registers, double> registers_at(const std::vector<Change>& changes, const VersionVector& vv) {
  Registers winners;
  double counter = 0;
  for (const Change& c : changes) {
    for (const Op& op : c.ops) {
      if (!vv.includes_id(ID{c.id.peer, op.counter})) continue;
      const Lamport lamport = c.lamport + static_cast<Lamport>(op.counter - c.id.counter);
      if (const MapSet* set = op.content.as_map()) {
        auto& w = winners[std::string(set->key.as_str())];
        if (std::pair{lamport, c.id.peer} >= w.first) w = {{lamport, c.id.peer}, set->value};
      } else if (const auto* f = std::get_if<FutureContent>(&op.content.v)) {
        counter += std::get<double>(f->v);
      }
    }
  }
  return {winners, counter};
}

Model to_model(const Registers& winners, double counter) {
  Model m;
  m.counter = counter;
  for (const auto& [k, w] : winners) {
    if (w.second) m.map.emplace(k, *w.second);
  }
  return m;
}

Model model_at(const std::vector<Change>& changes, const VersionVector& vv) {
  auto [winners, counter] = registers_at(changes, vv);
  return to_model(winners, counter);
}

void apply(Model& m, const OpLog& oplog, const std::vector<CalcContainerDiff>& diffs) {
  for (const CalcContainerDiff& d : diffs) {
    ASSERT_TRUE(d.diff);
    std::optional<ContainerID> id = oplog.arena().get_container_id(d.idx);
    ASSERT_TRUE(id);
    if (*id == kMap) {
      ASSERT_TRUE(d.diff->as_map());
      for (const auto& [key, value] : *d.diff->as_map()) {
        if (value && value->value) m.map[std::string(key.as_str())] = *value->value;
        else m.map.erase(std::string(key.as_str()));
      }
    } else {
      ASSERT_EQ(*id, kCounter);
      m.counter += d.diff->as_counter()->increment;
    }
  }
}

// Random histories of up to three peers: the diff from A to B applied to the
// state at A gives the state at B, for ancestors, descendants and
// concurrent versions alike.
TEST(DiffCalculatorTest, DiffBetweenAnyTwoVersionsLeadsFromOneStateToTheOther) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const size_t peers = 2 + seed % 2;
    // One arena, so that the container indices of copied changes agree.
    SharedArena arena;
    std::vector<std::unique_ptr<OpLog>> docs;
    for (size_t i = 0; i < peers; ++i) docs.push_back(std::make_unique<OpLog>(arena.share(), Configure()));
    std::vector<Version> versions{{}};
    for (int step = 0; step < 40; ++step) {
      const size_t k = rng() % peers;
      if (rng() % 4 == 0) {
        const size_t from = rng() % peers;
        if (from != k) {
          ASSERT_TRUE(apply_decoded_changes_to_oplog(*docs[k], all_changes(*docs[from])));
        }
      } else {
        commit(*docs[k], 100 + k, rng);
      }
      versions.push_back({docs[k]->dag().vv(), docs[k]->dag().frontiers()});
    }
    OpLog& all = *docs[0];
    for (size_t i = 1; i < peers; ++i) ASSERT_TRUE(apply_decoded_changes_to_oplog(all, all_changes(*docs[i])));
    const std::vector<Change> changes = all_changes(all);

    DiffCalculator calc(DiffCalculator::RetainMode::Reusable);
    DiffHistoryCache cache;
    for (int round = 0; round < 30; ++round) {
      const Version& a = versions[rng() % versions.size()];
      const Version& b = versions[rng() % versions.size()];
      auto r = calc.calc_diff_internal(all, cache, a.vv, a.frontiers, b.vv, b.frontiers);
      ASSERT_TRUE(r.has_value()) << r.error();
      Model m = model_at(changes, a.vv);
      apply(m, all, r->first);
      ASSERT_EQ(m, model_at(changes, b.vv)) << "round " << round;

      // A one-shot calculator runs in the op log's mode (linear or import
      // for a later version), where the map hands over its changed keys.
      if (b.vv.includes_vv(a.vv)) {
        DiffCalculator once(DiffCalculator::RetainMode::Once);
        auto forward = once.calc_diff_internal(all, cache, a.vv, a.frontiers, b.vv, b.frontiers);
        ASSERT_TRUE(forward.has_value());
        // Outside checkout mode the state keeps the greater of its register
        // and the incoming one.
        auto [regs, counter] = registers_at(changes, a.vv);
        for (const CalcContainerDiff& d : forward->first) {
          ASSERT_TRUE(d.diff);
          if (const CounterDiff* c = d.diff->as_counter()) {
            counter += c->increment;
            continue;
          }
          for (const auto& [key, value] : *d.diff->as_map()) {
            ASSERT_TRUE(value);
            auto& reg = regs[std::string(key.as_str())];
            if (d.mode == DiffApplyMode::Checkout || std::pair{value->lamp, value->peer} > reg.first) {
              reg = {{value->lamp, value->peer}, value->value};
            }
          }
        }
        ASSERT_EQ(to_model(regs, counter), model_at(changes, b.vv)) << "forward round " << round;
      }
    }
  }
}

TEST(DiffCalculatorTest, EqualVersionsAndEmptyResults) {
  OpLog oplog{SharedArena(), Configure()};
  DiffCalculator once(DiffCalculator::RetainMode::Once);
  DiffHistoryCache cache;
  auto same = once.calc_diff_internal(oplog, cache, {}, {}, {}, {});
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->first.empty());
  EXPECT_EQ(same->second, DiffApplyMode::Linear);

  // Increments that add up to nothing give no result.
  testing::commit_ops(oplog, 5, {{kCounter, RawOpContent{1e-17}}});
  auto tiny = once.calc_diff_internal(oplog, cache, {}, {}, oplog.dag().vv(), oplog.dag().frontiers());
  ASSERT_TRUE(tiny);
  EXPECT_TRUE(tiny->first.empty());
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

// A child container that the map's diff brings back without ops of its own
// is reported as new, without a diff; its parent's diff holds it.
TEST(DiffCalculatorTest, ChildContainersBroughtBackByAParent) {
  OpLog oplog{SharedArena(), Configure()};
  const ContainerID child = ContainerID::normal(9, 0, ContainerType::Map);
  testing::commit_ops(oplog, 9, {{kMap, RawOpContent{MapSet{"child", SevoValue(child)}}}});
  const VersionVector v1 = oplog.dag().vv();
  const Frontiers f1 = oplog.dag().frontiers();
  testing::commit_ops(oplog, 9, {{kMap, RawOpContent{MapSet{"child", std::nullopt}}}});

  DiffCalculator calc(DiffCalculator::RetainMode::Reusable);
  DiffHistoryCache cache;
  // Back from the version without the child to the one with it.
  auto r = calc.calc_diff_internal(oplog, cache, oplog.dag().vv(), oplog.dag().frontiers(), v1, f1);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->first.size(), 2u);
  const ContainerIdx child_idx = *oplog.arena().id_to_idx(child);
  for (const CalcContainerDiff& d : r->first) {
    if (d.idx == child_idx) {
      EXPECT_TRUE(d.is_new);
      EXPECT_FALSE(d.diff);
    } else {
      ASSERT_TRUE(d.diff && d.diff->as_map());
      EXPECT_EQ(d.diff->as_map()->at("child")->value, SevoValue(child));
    }
  }
}

// A container of a known kind that holds an op of another kind (as remote
// data may) makes the calculation fail instead of stopping the program.
TEST(DiffCalculatorTest, OpOfTheWrongKindIsAnError) {
  OpLog oplog{SharedArena(), Configure()};
  testing::commit_ops(oplog, 4, {{kCounter, RawOpContent{MapSet{"k", SevoValue(1)}}}});
  DiffCalculator calc(DiffCalculator::RetainMode::Reusable);
  DiffHistoryCache cache;
  EXPECT_FALSE(calc.calc_diff_internal(oplog, cache, {}, {}, oplog.dag().vv(), oplog.dag().frontiers()).has_value());
}

}  // namespace
}  // namespace sevo
