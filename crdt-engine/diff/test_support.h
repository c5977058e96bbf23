#pragma once
// Local commits into an op log, as a document's transaction would make them.
#include <utility>
#include <vector>

#include <algorithm>
#include <string>

#include "sevo/containers/container_state.h"
#include "sevo/containers/tree_state.h"
#include "sevo/oplog/oplog.h"

namespace sevo::testing {

using OpSpec = std::pair<ContainerID, RawOpContent>;

using InnerOpSpec = std::pair<ContainerID, InnerContent>;

// A change of `peer` on top of the op log's current version, filled by
// add(change), committed as a transaction commits it.
template <class F>
Change commit_change(OpLog& oplog, PeerID peer, F&& add) {
  Change c;
  c.id = oplog.next_id(peer);
  c.deps = oplog.dag().frontiers();
  c.lamport = *oplog.dag().get_change_lamport_from_deps(c.deps);
  add(c);
  AppDag& dag = oplog.dag();
  dag.set_pending_txn_node(std::make_shared<const AppDagNodeInner>(peer, c.id.counter, c.lamport, c.deps, c.atom_len()));
  dag.advance_version_for_txn(c.id_last(), c.deps);
  oplog.insert_new_change(c, true);
  return c;
}

// From ops in arena form as a peer may send them (their kinds unchecked).
inline Change commit_inner_ops(OpLog& oplog, PeerID peer, const std::vector<InnerOpSpec>& ops) {
  return commit_change(oplog, peer, [&](Change& c) {
    Counter counter = c.id.counter;
    for (const auto& [container, content] : ops) {
      c.push_op(Op{counter, oplog.arena().register_container(container), content});
      counter += static_cast<Counter>(content.atom_len());
    }
  });
}

// From ops as a local transaction makes them.
inline Change commit_ops(OpLog& oplog, PeerID peer, const std::vector<OpSpec>& ops) {
  return commit_change(oplog, peer, [&](Change& c) {
    Counter counter = c.id.counter;
    for (const auto& [container, content] : ops) {
      c.push_op(oplog.arena().convert_single_op(container, counter, content));
      counter += static_cast<Counter>(content.atom_len());
    }
  });
}

class NamedHandler : public ChildHandler {
 public:
  explicit NamedHandler(ContainerID id) : id_(std::move(id)) {}
  const ContainerID& id() const override { return id_; }

 private:
  ContainerID id_;
};

// The document as the states see it while they apply diffs.
class TestDoc : public DocContext {
 public:
  explicit TestDoc(const SharedArena& arena) : arena_(arena.share()) {}
  const SharedArena& arena() const override { return arena_; }
  std::shared_ptr<const ChildHandler> attached_handler(const ContainerID& id) override {
    arena_.register_container(id);
    return std::make_shared<NamedHandler>(id);
  }
  SevoValue container_deep_value(ContainerIdx) override { return SevoValue(); }

 private:
  SharedArena arena_;
};

// Every node with its parent and position, in id order.
inline std::string show_tree(const TreeState& t) {
  std::vector<TreeID> nodes = t.nodes();
  std::sort(nodes.begin(), nodes.end());
  std::string out;
  for (TreeID n : nodes) {
    const TreeNodeState* st = t.node_state(n);
    out += n.to_string() + "<" + st->parent.debug() + ":" + (st->position ? st->position->to_string() : "-") + " ";
  }
  return out;
}

}  // namespace sevo::testing
