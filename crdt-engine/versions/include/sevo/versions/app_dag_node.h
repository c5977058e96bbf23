#pragma once
// A node of a document's causal graph: a run of one peer's ops in which every
// op after the first depends only on the op before it. Only the first op has
// dependencies of its own; every other node that depends on the run depends
// on its last op. The change store builds these nodes for its blocks; the
// causal graph (AppDag) keeps them.
#include <atomic>
#include <memory>
#include <vector>

#include "sevo/versions/dag.h"
#include "sevo/versions/version_vector.h"

namespace sevo {

struct AppDagNodeInner : DagNode {
  // True when an op of another peer depends on the node's last op; such a
  // node is not extended by later changes of its peer.
  bool has_succ = false;

  AppDagNodeInner() = default;
  AppDagNodeInner(PeerID p, Counter c, Lamport l, Frontiers d, size_t n, bool succ = false)
      : DagNode(p, c, l, std::move(d), n), has_succ(succ) {}
  AppDagNodeInner(const AppDagNodeInner& other);
  AppDagNodeInner& operator=(const AppDagNodeInner&) = delete;

  // The version everything the node's first op depends on (transitively;
  // the node's own ops not included). Filled at most once, from any thread:
  // lookups run under the op log's shared lock, so two readers may fill the
  // same node; the first value wins. An atomic pointer instead of a mutex
  // per node keeps nodes small.
  std::shared_ptr<const ImVersionVector> vv_cache() const;
  // Keeps the first value when two threads fill it.
  void fill_vv_cache(ImVersionVector vv) const;

  // The node of ops from..to (a filled cache is carried over).
  AppDagNodeInner slice(size_t from, size_t to) const;
  // Whether `next` continues this node (same peer, adjacent counters and
  // Lamport numbers, depending only on this node's last op).
  bool is_mergable(const AppDagNodeInner& next) const;
  // Requires next's single dependency to be this node's last id.
  void merge(const AppDagNodeInner& next);

 private:
  mutable std::atomic<std::shared_ptr<const ImVersionVector>> vv_;
};

// Shared, immutable node handle; changes go through copy-on-write.
using AppDagNode = std::shared_ptr<const AppDagNodeInner>;

// A private copy of the node when it is shared, for changing it.
AppDagNodeInner& make_mut(AppDagNode& node);

}  // namespace sevo
