#pragma once
// The checkout form of the tree diff: the creations, moves and deletions
// that turn one tree as it stood at one version into the tree at another,
// worked out by moving the tree's move cache between the two versions.
#include "sevo/diff/history_cache.h"
#include "sevo/event/tree_diff.h"
#include "sevo/oplog/oplog.h"
#include "sevo/versions/version_vector.h"
#include "support/result.h"

namespace sevo {

// Moves `history`'s cache to `from` without recording anything, then to
// `to`, recording an item for every node whose place changes. The cache
// stays at `to`. Concurrent moves are ordered by (Lamport, peer); a move
// under the node's own subtree has no effect.
//
// Every move whose effect can change is undone and redone: the moves that
// one version has and the other lacks, and every move ordered after the
// least of those (whatever Lamport numbers the versions' frontiers carry).
// A node may appear in several items; its last one gives its final place.
support::Result<TreeDelta, SevoError> tree_checkout_diff(const OpLog& oplog, TreeHistory& history,
                                                         const VersionVector& from, const VersionVector& to);

}  // namespace sevo
