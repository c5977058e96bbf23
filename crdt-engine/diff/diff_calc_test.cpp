#include "sevo/diff/diff_calc.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace sevo {
namespace {

const ContainerID kMap = ContainerID::root("m", ContainerType::Map);
const ContainerID kCounter = ContainerID::root("c", ContainerType::Counter);

struct Version {
  VersionVector vv;
  Frontiers frontiers;
};

// A peer committing changes to its own op log, as a document would.
void commit(OpLog& oplog, PeerID peer, std::mt19937& rng) {
  Change c;
  c.id = oplog.next_id(peer);
  c.deps = oplog.dag().frontiers();
  c.lamport = *oplog.dag().get_change_lamport_from_deps(c.deps);
  const SharedArena& arena = oplog.arena();
  const size_t n = 1 + rng() % 3;
  for (size_t i = 0; i < n; ++i) {
    const Counter counter = c.id.counter + static_cast<Counter>(i);
    if (rng() % 3 == 0) {
      c.push_op(arena.convert_single_op(kCounter, counter, RawOpContent{double(int(rng() % 7) - 3)}));
    } else {
      std::optional<SevoValue> value;
      if (rng() % 4 != 0) value = SevoValue(int64_t(rng() % 3));  // repeated values test equal-value keys
      const std::string key(1, char('a' + rng() % 4));
      c.push_op(arena.convert_single_op(kMap, counter, RawOpContent{MapSet{key, value}}));
    }
  }
  AppDag& dag = oplog.dag();
  dag.set_pending_txn_node(std::make_shared<const AppDagNodeInner>(peer, c.id.counter, c.lamport, c.deps, c.atom_len()));
  dag.advance_version_for_txn(c.id_last(), c.deps);
  oplog.insert_new_change(c, true);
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

Model model_at(const std::vector<Change>& changes, const VersionVector& vv) {
  std::map<std::string, std::pair<std::pair<Lamport, PeerID>, std::optional<SevoValue>>> winners;
  Model m;
  for (const Change& c : changes) {
    for (const Op& op : c.ops) {
      if (!vv.includes_id(ID{c.id.peer, op.counter})) continue;
      const Lamport lamport = c.lamport + static_cast<Lamport>(op.counter - c.id.counter);
      if (const MapSet* set = op.content.as_map()) {
        auto& w = winners[std::string(set->key.as_str())];
        if (std::pair{lamport, c.id.peer} >= w.first) w = {{lamport, c.id.peer}, set->value};
      } else if (const auto* f = std::get_if<FutureContent>(&op.content.v)) {
        m.counter += std::get<double>(f->v);
      }
    }
  }
  for (auto& [k, w] : winners) {
    if (w.second) m.map.emplace(k, *w.second);
  }
  return m;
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
    std::optional<MapHistoryCache> cache;
    for (int round = 0; round < 30; ++round) {
      const Version& a = versions[rng() % versions.size()];
      const Version& b = versions[rng() % versions.size()];
      auto r = calc.calc_diff_internal(all, cache, a.vv, a.frontiers, b.vv, b.frontiers);
      ASSERT_TRUE(r.has_value()) << r.error();
      Model m = model_at(changes, a.vv);
      apply(m, all, r->first);
      ASSERT_EQ(m, model_at(changes, b.vv)) << "round " << round;
    }
  }
}

TEST(DiffCalculatorTest, EqualVersionsAndEmptyResults) {
  OpLog oplog{SharedArena(), Configure()};
  std::mt19937 rng(3);
  DiffCalculator once(DiffCalculator::RetainMode::Once);
  std::optional<MapHistoryCache> cache;
  auto same = once.calc_diff_internal(oplog, cache, {}, {}, {}, {});
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->first.empty());
  EXPECT_EQ(same->second, DiffApplyMode::Linear);

  // Increments that add up to nothing give no result.
  Change c;
  c.id = ID{5, 0};
  c.lamport = 0;
  c.ops.push_back(oplog.arena().convert_single_op(kCounter, 0, RawOpContent{1e-17}));
  AppDag& dag = oplog.dag();
  dag.set_pending_txn_node(std::make_shared<const AppDagNodeInner>(5, 0, 0, c.deps, c.atom_len()));
  dag.advance_version_for_txn(c.id_last(), c.deps);
  oplog.insert_new_change(c, true);
  auto tiny = once.calc_diff_internal(oplog, cache, {}, {}, oplog.dag().vv(), oplog.dag().frontiers());
  ASSERT_TRUE(tiny);
  EXPECT_TRUE(tiny->first.empty());
}

}  // namespace
}  // namespace sevo
