#pragma once
// Generic algorithms over a causal graph whose nodes are runs of one peer's
// atoms: atom k of a node has id (peer, cnt + k) and Lamport lamport + k,
// depends on atom k - 1, and atom 0 depends on `deps`. Every walk here is
// iterative (explicit heaps and stacks), so deep histories cannot exhaust the
// call stack.
#include <compare>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "sevo/versions/common_types.h"
#include "sevo/versions/frontiers.h"
#include "sevo/versions/version_vector.h"

namespace sevo {

// What the algorithms read of a graph node.
struct DagNode {
  PeerID peer = 0;
  Counter cnt = 0;
  Lamport lamport = 0;
  Frontiers deps;
  size_t len = 0;

  Counter end_counter() const;
  ID last_id() const;
  bool contains_counter(Counter c) const { return c >= cnt && c < end_counter(); }
  virtual ~DagNode() = default;
  DagNode() = default;
  DagNode(PeerID p, Counter c, Lamport l, Frontiers d, size_t n)
      : peer(p), cnt(c), lamport(l), deps(std::move(d)), len(n) {}
  DagNode(const DagNode&) = default;
  DagNode& operator=(const DagNode&) = default;
};

using DagNodeRef = std::shared_ptr<const DagNode>;

// A causal graph that answers node lookups. Implementations may load nodes
// lazily; lookups must be safe from several readers at once.
class Dag {
 public:
  virtual ~Dag() = default;
  // The node that contains the atom, or null when the graph lacks it.
  virtual DagNodeRef get(ID id) const = 0;
  virtual bool contains(ID id) const { return get(id) != nullptr; }
  // Lamport number of the atom, none when the graph lacks it.
  std::optional<Lamport> lamport_of(ID id) const;
};

// A run of atoms of one node used during walks.
struct OrdIdSpan {
  ID id;
  Lamport lamport = 0;
  size_t len = 0;
  Frontiers deps;

  Counter last_counter() const;
  ID last_id() const { return ID{id.peer, last_counter()}; }
  Lamport last_lamport() const { return lamport + static_cast<Lamport>(len) - 1; }
  // Same peer and the counter lies inside the span.
  bool contains(ID other) const;
  // Last Lamport, then peer; of equal ones the shorter span is the greater.
  friend std::strong_ordering operator<=>(const OrdIdSpan& a, const OrdIdSpan& b);
  friend bool operator==(const OrdIdSpan& a, const OrdIdSpan& b);
};

enum class DiffStrategy { kCheckout, kImport, kImportGreaterUpdates, kLinear };

struct CommonAncestors {
  Frontiers ancestors;
  DiffStrategy strategy;
};

// Greatest common ancestors of source `a` and target `b`, with the strategy
// they imply. Requires every id of a and b to be in the graph.
CommonAncestors common_ancestor_search(const Dag& dag, const Frontiers& a, const Frontiers& b);
// The simple walk used as the fallback: one id or empty.
Frontiers single_common_ancestor(const Dag& dag, const Frontiers& a, const Frontiers& b);
// One span per id, from its node's first atom through the id; none when an
// id is missing.
std::optional<std::vector<OrdIdSpan>> spans_ending_at(const Dag& dag, const Frontiers& f);
std::optional<std::vector<OrdIdSpan>> span_parents(const Dag& dag, const OrdIdSpan& span);
// Whether every target is an ancestor of, or equal to, some id of `from`.
bool frontiers_include_all(const Dag& dag, const Frontiers& from, const std::vector<ID>& targets);
bool is_boundary_id(const Dag& dag, ID id);
void remove_included_frontiers(VersionVector& vv, std::span<const ID> deps);

}  // namespace sevo
