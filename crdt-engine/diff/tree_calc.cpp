#include "sevo/diff/tree_calc.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "sevo/change_store/tree_child_cache.h"

namespace sevo {
namespace {

auto internal(std::string what) { return support::fail(SevoError::unknown(std::move(what))); }

// The least Lamport number among the ops that `a` has and `b` lacks; none
// when `b` has all of them.
support::Result<std::optional<Lamport>, SevoError> least_lamport_of_difference(const OpLog& oplog,
                                                                              const VersionVector& a,
                                                                              const VersionVector& b) {
  std::optional<Lamport> least;
  std::optional<SevoError> failed;
  a.sub_iter(b, [&](const IdSpan& span) {
    if (failed) return;
    const ID first{span.peer, span.counter.start};
    std::optional<BlockChangeRef> change = oplog.get_change_at(first);
    if (!change) {
      failed = SevoError::unknown("the change holding " + first.to_string() + " cannot be read");
      return;
    }
    const Lamport l = (*change)->lamport + static_cast<Lamport>(first.counter - (*change)->id.counter);
    least = least ? std::min(*least, l) : l;
  });
  if (failed) return support::fail(*failed);
  return least;
}

bool position_less(const std::optional<FractionalIndex>& a, const std::optional<FractionalIndex>& b) {
  if (!a || !b) return !a && b;
  return *a < *b;
}

class Mover {
 public:
  Mover(const OpLog& oplog, TreeHistory& h, TreeDelta* items) : oplog_(oplog), h_(h), cache_(h.cache), items_(items) {}

  support::Result<std::monostate, SevoError> move_to(const VersionVector& target) {
    const VersionVector current = cache_.current_vv();
    if (current == target) return std::monostate{};
    auto retreat_from = least_lamport_of_difference(oplog_, current, target);
    if (!retreat_from) return support::fail(retreat_from.error());
    auto forward_from = least_lamport_of_difference(oplog_, target, current);
    if (!forward_from) return support::fail(forward_from.error());
    if (items_ != nullptr) {
      auto built = build_children();
      if (!built) return built;
    }

    // Undo every move from the least Lamport number that either version
    // lacks on: the moves the target lacks, and every move ordered after a
    // move that comes or goes, since whether it takes effect was decided
    // with that move in place (or without it).
    const Lamport bound = std::min(retreat_from->value_or(UINT32_MAX), forward_from->value_or(UINT32_MAX));
    std::vector<TreeMove> undo;
    for (const auto& [node, moves] : cache_.tree()) {
      for (auto m = moves.rbegin(); m != moves.rend() && m->first.first >= bound; ++m) undo.push_back(m->second);
    }
    std::stable_sort(undo.begin(), undo.end(), [](const TreeMove& a, const TreeMove& b) {
      return std::pair(a.id.lamport, a.id.peer) < std::pair(b.id.lamport, b.id.peer);
    });
    for (auto m = undo.rbegin(); m != undo.rend(); ++m) {
      auto r = retreat(*m);
      if (!r) return r;
    }

    // Redo, in (Lamport, peer) order, every op of the target the cache lacks.
    if (forward_from->has_value() || !undo.empty()) {
      const Lamport from = bound;
      const VersionVector& now = cache_.current_vv();
      std::vector<TreeMove> redo;
      for (auto it = h_.ops.ops().lower_bound({from, 0}); it != h_.ops.ops().end(); ++it) {
        const ID id{it->first.second, it->second.counter};
        if (!target.includes_id(id) || now.includes_id(id)) continue;
        redo.push_back(TreeMove{it->second.op, IdFull{id.peer, it->first.first, id.counter}, false});
      }
      for (TreeMove& m : redo) {
        auto r = forward(std::move(m));
        if (!r) return r;
      }
    }
    cache_.set_current_vv(target);
    return std::monostate{};
  }

 private:
  support::Result<std::monostate, SevoError> build_children() {
    for (const auto& [node, moves] : cache_.tree()) {
      if (const TreeMove* m = cache_.last_effective_move(node)) children_.insert(tree_op_parent(*m->op), node);
    }
    return std::monostate{};
  }

  support::Result<std::monostate, SevoError> record_change(TreeID target, const TreeParentId& old_parent,
                                                           const TreeParentId& new_parent) {
    if (items_ == nullptr) return std::monostate{};
    auto r = children_.move_child(target, old_parent, new_parent);
    if (!r) return support::fail(r.error());
    return std::monostate{};
  }

  support::Result<std::monostate, SevoError> push(TreeChangeAction action, TreeID target, IdFull id) {
    if (items_ == nullptr) return std::monostate{};
    const bool created = action.kind == TreeChangeAction::Kind::Create;
    if ((created || action.kind == TreeChangeAction::Kind::Move) && !action.position) {
      return internal("a tree item that places a node has no position");
    }
    items_->push_back(TreeChangeItem{std::move(action), target, id});
    if (created) return push_subtree(target);
    return std::monostate{};
  }

  // Every node below a node that (re)appears, each after its parent.
  support::Result<std::monostate, SevoError> push_subtree(TreeID root) {
    std::vector<TreeID> stack{root};
    size_t budget = cache_.tree().size() + 1;
    while (!stack.empty()) {
      if (budget-- == 0) return internal("the children of tree node " + root.debug() + " form a cycle");
      const TreeID n = stack.back();
      stack.pop_back();
      const TreeParentId parent = TreeParentId::node(n);
      const auto* children = children_.children(parent);
      if (children == nullptr) continue;
      struct Child {
        TreeID id;
        std::optional<FractionalIndex> position;
        IdFull move;
      };
      std::vector<Child> sorted;
      for (TreeID c : *children) {
        const TreeMove* m = cache_.last_effective_move(c);
        if (m == nullptr) return internal("child " + c.debug() + " has no last effective move");
        if (!(tree_op_parent(*m->op) == parent)) return internal("child " + c.debug() + " is listed under another parent");
        sorted.push_back(Child{c, tree_op_position(*m->op), m->id});
      }
      std::stable_sort(sorted.begin(), sorted.end(), [](const Child& a, const Child& b) {
        if (position_less(a.position, b.position)) return true;
        if (position_less(b.position, a.position)) return false;
        return std::pair(a.move.lamport, a.move.peer) < std::pair(b.move.lamport, b.move.peer);
      });
      for (const Child& c : sorted) {
        if (!c.position) return internal("a tree item that places a node has no position");
        items_->push_back(TreeChangeItem{TreeChangeAction{TreeChangeAction::Kind::Create, parent, c.position}, c.id, c.move});
      }
      for (const Child& c : sorted) stack.push_back(c.id);
    }
    return std::monostate{};
  }

  support::Result<std::monostate, SevoError> retreat(const TreeMove& m) {
    auto r = cache_.retreat_op(m);
    if (!r) return r;
    if (!m.effected || items_ == nullptr) return std::monostate{};
    const TreeID target = m.op->target;
    const TreeCacheForDiff::ParentAt now = cache_.get_parent(target);
    const TreeParentId old_parent = tree_op_parent(*m.op);
    auto old_deleted = cache_.is_parent_deleted(old_parent);
    if (!old_deleted) return support::fail(old_deleted.error());
    auto new_deleted = cache_.is_parent_deleted(now.parent);
    if (!new_deleted) return support::fail(new_deleted.error());
    if (target.peer == m.id.peer && target.counter == m.id.counter &&
        now.parent.kind() != TreeParentId::Kind::kUnexist) {
      return internal("old_parent = " + now.parent.debug() + " instead");
    }
    auto changed = record_change(target, old_parent, now.parent);
    if (!changed) return changed;
    using K = TreeChangeAction::Kind;
    TreeChangeAction action;
    if (now.parent.kind() == TreeParentId::Kind::kUnexist) {
      action = TreeChangeAction{K::UnCreate, now.parent, std::nullopt};
    } else if (*old_deleted && *new_deleted) {
      action = TreeChangeAction{K::MoveInDelete, now.parent, now.position};
    } else if (*old_deleted) {
      action = TreeChangeAction{K::Create, now.parent, now.position};
    } else if (*new_deleted) {
      action = TreeChangeAction{K::Delete, now.parent, now.position};
    } else {
      action = TreeChangeAction{K::Move, now.parent, now.position};
    }
    return push(std::move(action), target, now.last_effective_move_op_id);
  }

  support::Result<std::monostate, SevoError> forward(TreeMove m) {
    const TreeID target = m.op->target;
    const TreeCacheForDiff::ParentAt old = cache_.get_parent(target);
    const TreeParentId parent = tree_op_parent(*m.op);
    std::optional<FractionalIndex> position = tree_op_position(*m.op);
    const IdFull id = m.id;
    bool new_deleted = false, old_deleted = false;
    if (items_ != nullptr) {
      auto n = cache_.is_parent_deleted(parent);
      if (!n) return support::fail(n.error());
      auto o = cache_.is_parent_deleted(old.parent);
      if (!o) return support::fail(o.error());
      new_deleted = *n, old_deleted = *o;
    }
    auto effected = cache_.apply_op(std::move(m));
    if (!effected) return support::fail(effected.error());
    if (!*effected || items_ == nullptr) return std::monostate{};
    using K = TreeChangeAction::Kind;
    K kind;
    if (old_deleted || old.parent.kind() == TreeParentId::Kind::kUnexist) {
      kind = new_deleted ? K::MoveInDelete : K::Create;
    } else {
      kind = new_deleted ? K::Delete : K::Move;
    }
    auto changed = record_change(target, old.parent, parent);
    if (!changed) return changed;
    return push(TreeChangeAction{kind, parent, std::move(position)}, target, id);
  }

  const OpLog& oplog_;
  TreeHistory& h_;
  TreeCacheForDiff& cache_;
  TreeDelta* items_;
  TreeParentToChildrenCache children_;
};

}  // namespace

support::Result<TreeDelta, SevoError> tree_checkout_diff(const OpLog& oplog, TreeHistory& history,
                                                         const VersionVector& from, const VersionVector& to) {
  auto at_from = Mover(oplog, history, nullptr).move_to(from);
  if (!at_from) return support::fail(at_from.error());
  TreeDelta items;
  auto at_to = Mover(oplog, history, &items).move_to(to);
  if (!at_to) return support::fail(at_to.error());
  return items;
}

}  // namespace sevo
