#pragma once
// A causal graph for tests: one node per change, plus a brute-force
// ancestor closure to compare the graph algorithms against.
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <vector>

#include "sevo/versions/dag.h"

namespace sevo {
inline void PrintTo(const ID& id, std::ostream* os) { *os << id.counter << "@" << id.peer; }
}  // namespace sevo

namespace sevo::testing {

class TestDag : public Dag {
 public:
  // Appends a node of `len` atoms to `peer` depending on `deps` (each must be
  // the last id of an existing node); returns its last id.
  ID add(PeerID peer, size_t len, Frontiers deps) {
    Counter cnt = next_[peer];
    Lamport lp = 0;
    if (cnt > 0) lp = *lamport_of(ID{peer, cnt - 1}) + 1;
    deps.for_each([&](ID d) { lp = std::max(lp, *lamport_of(d) + 1); });
    auto node = std::make_shared<DagNode>(peer, cnt, lp, std::move(deps), len);
    nodes_[peer][cnt] = node;
    next_[peer] = cnt + static_cast<Counter>(len);
    last_ids_.push_back(node->last_id());
    return node->last_id();
  }
  DagNodeRef get(ID id) const override {
    auto p = nodes_.find(id.peer);
    if (p == nodes_.end()) return nullptr;
    auto it = p->second.upper_bound(id.counter);
    if (it == p->second.begin()) return nullptr;
    --it;
    return it->second->contains_counter(id.counter) ? it->second : nullptr;
  }
  const std::vector<ID>& last_ids() const { return last_ids_; }
  Counter next_counter(PeerID peer) const {
    auto it = next_.find(peer);
    return it == next_.end() ? 0 : it->second;
  }

  // Every atom that `f` includes (the ids themselves and all they depend on).
  std::set<ID> ancestors(const Frontiers& f) const {
    std::set<ID> out;
    std::vector<ID> stack = f.to_vec();
    while (!stack.empty()) {
      ID id = stack.back();
      stack.pop_back();
      if (!out.insert(id).second) continue;
      auto n = get(id);
      if (id.counter > n->cnt) {
        stack.push_back(ID{id.peer, id.counter - 1});
      } else {
        if (id.counter > 0) stack.push_back(ID{id.peer, id.counter - 1});
        n->deps.for_each([&](ID d) { stack.push_back(d); });
      }
    }
    return out;
  }
  // The maximal atoms of a downward-closed set: those that are no other
  // member's immediate predecessor.
  std::set<ID> maximal(const std::set<ID>& closed) const {
    std::set<ID> covered;
    for (ID id : closed) {
      if (id.counter > 0) covered.insert(ID{id.peer, id.counter - 1});
      auto n = get(id);
      if (n->cnt == id.counter) n->deps.for_each([&](ID d) { covered.insert(d); });
    }
    std::set<ID> out;
    for (ID id : closed) {
      if (!covered.count(id)) out.insert(id);
    }
    return out;
  }
  void dump(std::ostream& os) const {
    for (const auto& [peer, nodes] : nodes_) {
      for (const auto& [cnt, n] : nodes) {
        os << "node " << peer << " cnt " << cnt << " len " << n->len << " lp " << n->lamport << " deps";
        n->deps.for_each([&](ID d) { os << " " << d.counter << "@" << d.peer; });
        os << "\n";
      }
    }
  }

 private:
  std::map<PeerID, std::map<Counter, std::shared_ptr<DagNode>>> nodes_;
  std::map<PeerID, Counter> next_;
  std::vector<ID> last_ids_;
};

// A random history of `changes` changes over `peers` peers; each change
// depends on up to two earlier change ends.
inline TestDag random_dag(std::mt19937& rng, int peers, int changes) {
  TestDag dag;
  for (int i = 0; i < changes; ++i) {
    PeerID peer = 1 + rng() % peers;
    std::vector<ID> deps;
    const auto& ends = dag.last_ids();
    if (!ends.empty()) {
      int k = static_cast<int>(rng() % 3);
      for (int j = 0; j < k; ++j) {
        // Mostly recent ends, so the graph has real concurrency and merges.
        size_t back = std::min<size_t>(ends.size(), 1 + rng() % 6);
        deps.push_back(ends[ends.size() - back]);
      }
    }
    // A change always builds on its own peer's earlier ops; deps hold only
    // the ids that nothing else in them reaches, as real frontiers do.
    if (dag.next_counter(peer) > 0) deps.push_back(ID{peer, dag.next_counter(peer) - 1});
    std::set<ID> heads = dag.maximal(dag.ancestors(Frontiers::from_ids(deps)));
    dag.add(peer, 1 + rng() % 3, Frontiers::from_ids(std::vector<ID>(heads.begin(), heads.end())));
  }
  return dag;
}

inline Frontiers random_frontiers(std::mt19937& rng, const TestDag& dag, int max_ids) {
  std::vector<ID> ids;
  int k = static_cast<int>(rng() % (max_ids + 1));
  for (int j = 0; j < k && !dag.last_ids().empty(); ++j) {
    ID id = dag.last_ids()[rng() % dag.last_ids().size()];
    // Sometimes an atom inside the node rather than its end.
    auto n = dag.get(id);
    id.counter = n->cnt + static_cast<Counter>(rng() % n->len);
    ids.push_back(id);
  }
  return Frontiers::from_ids(ids);
}

}  // namespace sevo::testing
