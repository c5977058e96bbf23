#include "sevo/versions/dag.h"

#include <algorithm>
#include <limits>
#include <queue>
#include <unordered_set>

#include "support/fatal.h"

namespace sevo {
namespace {

Counter add_len(Counter c, size_t len) {
  int64_t r = static_cast<int64_t>(c) + static_cast<int64_t>(len);
  return r > std::numeric_limits<Counter>::max() ? std::numeric_limits<Counter>::max() : static_cast<Counter>(r);
}

OrdIdSpan span_of_node_ending_at(const DagNode& n, ID id) {
  return OrdIdSpan{ID{n.peer, n.cnt}, n.lamport, static_cast<size_t>(id.counter - n.cnt) + 1, n.deps};
}

void add_unique(std::vector<ID>& into, const std::vector<ID>& from) {
  for (ID id : from) {
    if (std::find(into.begin(), into.end(), id) == into.end()) into.push_back(id);
  }
}

}  // namespace

Counter DagNode::end_counter() const { return add_len(cnt, len); }
ID DagNode::last_id() const { return ID{peer, end_counter() - 1}; }

std::optional<Lamport> Dag::lamport_of(ID id) const {
  DagNodeRef n = get(id);
  if (!n || !n->contains_counter(id.counter)) return std::nullopt;
  return n->lamport + static_cast<Lamport>(id.counter - n->cnt);
}

Counter OrdIdSpan::last_counter() const { return add_len(id.counter, len) - 1; }

bool OrdIdSpan::contains(ID other) const {
  return other.peer == id.peer && other.counter >= id.counter && other.counter <= last_counter();
}

std::strong_ordering operator<=>(const OrdIdSpan& a, const OrdIdSpan& b) {
  if (auto c = a.last_lamport() <=> b.last_lamport(); c != 0) return c;
  if (auto c = a.id.peer <=> b.id.peer; c != 0) return c;
  return b.len <=> a.len;
}

bool operator==(const OrdIdSpan& a, const OrdIdSpan& b) {
  return a.id == b.id && a.lamport == b.lamport && a.len == b.len && a.deps == b.deps;
}

std::optional<std::vector<OrdIdSpan>> spans_ending_at(const Dag& dag, const Frontiers& f) {
  std::vector<OrdIdSpan> out;
  out.reserve(f.size());
  bool missing = false;
  f.for_each([&](ID id) {
    if (missing) return;
    DagNodeRef n = dag.get(id);
    if (!n || !n->contains_counter(id.counter)) {
      missing = true;
      return;
    }
    out.push_back(span_of_node_ending_at(*n, id));
  });
  if (missing) return std::nullopt;
  return out;
}

std::optional<std::vector<OrdIdSpan>> span_parents(const Dag& dag, const OrdIdSpan& span) {
  auto parents = spans_ending_at(dag, span.deps);
  if (!parents) return std::nullopt;
  if (span.id.counter > 0) {
    ID prev{span.id.peer, span.id.counter - 1};
    bool covered = std::any_of(parents->begin(), parents->end(), [&](const OrdIdSpan& p) { return p.contains(prev); });
    if (!covered) {
      if (DagNodeRef n = dag.get(prev); n && n->contains_counter(prev.counter)) {
        parents->push_back(span_of_node_ending_at(*n, prev));
      }
    }
  }
  return parents;
}

bool frontiers_include_all(const Dag& dag, const Frontiers& from, const std::vector<ID>& targets) {
  if (targets.empty()) return true;
  struct Target {
    ID id;
    Lamport lamport;
  };
  std::vector<Target> remaining;
  for (ID t : targets) {
    auto lp = dag.lamport_of(t);
    if (!lp) return false;
    remaining.push_back(Target{t, *lp});
  }
  auto spans = spans_ending_at(dag, from);
  if (!spans) return false;
  std::priority_queue<OrdIdSpan> heap(std::less<OrdIdSpan>(), std::move(*spans));
  std::unordered_set<ID> visited;  // node start ids already expanded
  while (!heap.empty() && !remaining.empty()) {
    OrdIdSpan cur = heap.top();
    heap.pop();
    Lamport highest = 0;
    for (const Target& t : remaining) highest = std::max(highest, t.lamport);
    // Nothing left on the heap can reach a target above this Lamport number.
    if (cur.last_lamport() < highest) return false;
    if (!visited.insert(cur.id).second) continue;
    std::erase_if(remaining, [&](const Target& t) { return cur.contains(t.id); });
    if (remaining.empty()) return true;
    auto parents = span_parents(dag, cur);
    if (!parents) continue;
    for (auto& p : *parents) heap.push(std::move(p));
  }
  return remaining.empty();
}

bool is_boundary_id(const Dag& dag, ID id) {
  DagNodeRef n = dag.get(id);
  if (!n) return true;
  bool boundary = false;
  n->deps.for_each([&](ID d) { boundary = boundary || !dag.contains(d); });
  return boundary;
}

void remove_included_frontiers(VersionVector& vv, std::span<const ID> deps) {
  for (ID d : deps) {
    auto e = vv.get(d.peer);
    if (e && *e > 0 && *e - 1 <= d.counter) vv.remove(d.peer);
  }
}

Frontiers single_common_ancestor(const Dag& dag, const Frontiers& a, const Frontiers& b) {
  if (a.empty() || b.empty()) return {};
  auto sa = spans_ending_at(dag, a);
  auto sb = spans_ending_at(dag, b);
  if (!sa || !sb) return {};
  std::priority_queue<OrdIdSpan> heap;
  for (auto& s : *sa) heap.push(std::move(s));
  for (auto& s : *sb) heap.push(std::move(s));
  OrdIdSpan cur = heap.top();
  heap.pop();
  while (!heap.empty()) {
    while (!heap.empty() &&
           (heap.top() == cur || (heap.top().id.peer == cur.id.peer && heap.top().last_counter() == cur.last_counter()))) {
      heap.pop();
    }
    if (heap.empty()) break;
    const OrdIdSpan& top = heap.top();
    if (top.id.peer == cur.id.peer && cur.contains(top.last_id())) {
      cur.len = static_cast<size_t>(top.last_counter() - cur.id.counter) + 1;
      heap.push(cur);
    } else if (cur.len == 1) {
      auto parents = span_parents(dag, cur);
      if (!parents || parents->empty()) return {};
      for (auto& p : *parents) heap.push(std::move(p));
    } else {
      Lamport top_last = top.last_lamport();
      cur.len = top_last < cur.lamport ? 1 : std::min<size_t>(top_last - cur.lamport + 1, cur.len - 1);
      heap.push(cur);
    }
    cur = heap.top();
    heap.pop();
  }
  return Frontiers(cur.last_id());
}

namespace {

enum class Side { kA, kB, kShared };

struct WalkEntry {
  OrdIdSpan span;
  Side side;
  std::vector<ID> origins;
  friend bool operator<(const WalkEntry& x, const WalkEntry& y) { return x.span < y.span; }
};

std::vector<ID> origins_or_last(const WalkEntry& e) {
  return e.origins.empty() ? std::vector<ID>{e.span.last_id()} : e.origins;
}

bool included_in(const Dag& dag, const Frontiers& a, const std::unordered_set<ID>& s, ID id) {
  return s.count(id) != 0 || frontiers_include_all(dag, a, {id});
}

// Every change between a and b must come after all of a, not after only part
// of it; otherwise a forward-only application would miss concurrent ops.
bool forward_check(const Dag& dag, const Frontiers& a, const Frontiers& b) {
  std::vector<ID> a_ids = a.to_vec();
  std::unordered_set<ID> s(a_ids.begin(), a_ids.end());
  std::vector<OrdIdSpan> stack;
  bool ok = true;
  b.for_each([&](ID id) {
    if (!ok || included_in(dag, a, s, id)) return;
    DagNodeRef n = dag.get(id);
    if (!n || !n->contains_counter(id.counter)) {
      ok = false;
      return;
    }
    stack.push_back(span_of_node_ending_at(*n, id));
  });
  if (!ok) return false;
  std::unordered_set<ID> visited;
  while (!stack.empty()) {
    OrdIdSpan span = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(span.id).second) continue;
    auto parents = span_parents(dag, span);
    if (!parents) return false;
    Frontiers contact;
    bool all_contact = true;
    for (auto& p : *parents) {
      ID last = p.last_id();
      if (included_in(dag, a, s, last)) {
        contact.push(last);
      } else {
        all_contact = false;
        stack.push_back(std::move(p));
      }
    }
    if (all_contact && !(contact == a || frontiers_include_all(dag, contact, a_ids))) return false;
  }
  return true;
}

// Keeps the ids of `result` that no other kept id reaches.
std::vector<ID> reduce_ancestors(const Dag& dag, const std::vector<ID>& result) {
  auto spans = spans_ending_at(dag, Frontiers::from_ids(result));
  support::check(spans.has_value(), "common ancestors should be in dag");
  std::sort(spans->begin(), spans->end());
  std::vector<ID> kept;
  for (auto it = spans->rbegin(); it != spans->rend(); ++it) {
    ID last = it->last_id();
    if (!kept.empty() && frontiers_include_all(dag, Frontiers::from_ids(kept), {last})) continue;
    kept.push_back(last);
  }
  return kept;
}

}  // namespace

CommonAncestors common_ancestor_search(const Dag& dag, const Frontiers& a, const Frontiers& b) {
  if (b.empty()) return {Frontiers(), DiffStrategy::kCheckout};
  if (a.empty()) {
    auto single = b.as_single();
    if (!single) return {Frontiers(), DiffStrategy::kImportGreaterUpdates};
    DagNodeRef n = dag.get(*single);
    while (true) {
      if (!n || n->deps.size() >= 2) return {Frontiers(), DiffStrategy::kImportGreaterUpdates};
      if (n->deps.empty()) return {Frontiers(), DiffStrategy::kLinear};
      n = dag.get(*n->deps.as_single());
    }
  }
  auto sa = a.as_single();
  auto sb = b.as_single();
  if (sa && sb && sa->peer == sb->peer) {
    DagNodeRef na = dag.get(*sa);
    DagNodeRef nb = dag.get(*sb);
    support::check(na && nb, "common_ancestor_search: id not in the causal graph");
    if (na->cnt == nb->cnt) {
      if (sa->counter < sb->counter) return {Frontiers(*sa), DiffStrategy::kLinear};
      return {Frontiers(*sb), DiffStrategy::kCheckout};
    }
    if (auto d = na->deps.as_single(); d && nb->peer == d->peer && nb->contains_counter(d->counter)) {
      return {Frontiers(*sb), DiffStrategy::kCheckout};
    }
    if (auto d = nb->deps.as_single(); d && na->peer == d->peer && na->contains_counter(d->counter)) {
      return {Frontiers(*sa), DiffStrategy::kLinear};
    }
  }

  std::priority_queue<WalkEntry> heap;
  size_t side_count[2] = {0, 0};  // entries of side A and side B in the heap
  auto push = [&](WalkEntry e) {
    ++side_count[e.side == Side::kA ? 0 : 1];
    heap.push(std::move(e));
  };
  auto pop = [&] {
    WalkEntry e = heap.top();
    heap.pop();
    --side_count[e.side == Side::kA ? 0 : 1];
    return e;
  };
  auto push_side = [&](const Frontiers& f, Side side) {
    auto spans = spans_ending_at(dag, f);
    support::check(spans.has_value(), "common_ancestor_search: id not in the causal graph");
    for (auto& s : *spans) {
      std::vector<ID> origins;
      if (f.size() >= 2) origins.push_back(s.last_id());
      push(WalkEntry{std::move(s), side, std::move(origins)});
    }
  };
  push_side(a, Side::kA);
  push_side(b, Side::kB);
  bool no_side_a = true, missing_node = false, single_target = b.is_single();
  std::vector<ID> result, terminal;

  while (!heap.empty()) {
    // Once only one side is left, no further ancestor can be shared: the
    // rest of the walk would only descend to the roots.
    if (side_count[0] == 0 || side_count[1] == 0) break;
    WalkEntry cur = pop();
    while (!heap.empty() && (heap.top().span == cur.span || (heap.top().span.id.peer == cur.span.id.peer &&
                                                             heap.top().span.last_counter() == cur.span.last_counter()))) {
      if (heap.top().side != cur.side) cur.side = Side::kShared;
      WalkEntry other = pop();
      add_unique(cur.origins, other.origins);
    }
    if (heap.empty()) {
      if (cur.side == Side::kShared) {
        result.push_back(cur.span.last_id());
      } else {
        add_unique(terminal, origins_or_last(cur));
      }
      break;
    }
    if (cur.side == Side::kShared) {
      result.push_back(cur.span.last_id());
      continue;
    }
    if (cur.side == Side::kA) no_side_a = false;
    const WalkEntry& top = heap.top();
    if (top.span.id.peer == cur.span.id.peer && cur.span.contains(top.span.last_id()) && top.side != cur.side) {
      cur.span.len = static_cast<size_t>(top.span.last_counter() - cur.span.id.counter) + 1;
      push(std::move(cur));
    } else if (cur.span.len == 1) {
      auto parents = span_parents(dag, cur.span);
      if (!parents) {
        missing_node = true;
      } else if (parents->empty()) {
        add_unique(terminal, origins_or_last(cur));
      } else {
        single_target = false;
        bool own_origins = cur.origins.empty() && parents->size() >= 2;
        for (auto& p : *parents) {
          std::vector<ID> origins = own_origins ? std::vector<ID>{p.last_id()} : cur.origins;
          push(WalkEntry{std::move(p), cur.side, std::move(origins)});
        }
      }
    } else {
      Lamport top_last = top.span.last_lamport();
      cur.span.len =
          top_last < cur.span.lamport ? 1 : std::min<size_t>(top_last - cur.span.lamport + 1, cur.span.len - 1);
      push(std::move(cur));
    }
  }

  if (result.size() >= 2) result = reduce_ancestors(dag, result);
  Frontiers found = Frontiers::from_ids(result);

  if (!missing_node && frontiers_include_all(dag, found, terminal)) {
    if (found == a || no_side_a) {
      if (a.size() >= 2 && !forward_check(dag, a, b)) {
        return {single_common_ancestor(dag, a, b), DiffStrategy::kCheckout};
      }
      return {found, single_target ? DiffStrategy::kLinear : DiffStrategy::kImportGreaterUpdates};
    }
    return {found, DiffStrategy::kCheckout};
  }
  bool has_boundary = std::any_of(result.begin(), result.end(), [&](ID id) { return is_boundary_id(dag, id); });
  if (result.empty() || !has_boundary) found = single_common_ancestor(dag, a, b);
  return {found, DiffStrategy::kCheckout};
}

}  // namespace sevo
