#pragma once
// Local commits into an op log, as a document's transaction would make them.
#include <utility>
#include <vector>

#include "sevo/oplog/oplog.h"

namespace sevo::testing {

using OpSpec = std::pair<ContainerID, RawOpContent>;

// One change of `peer` on top of the op log's current version.
inline Change commit_ops(OpLog& oplog, PeerID peer, const std::vector<OpSpec>& ops) {
  Change c;
  c.id = oplog.next_id(peer);
  c.deps = oplog.dag().frontiers();
  c.lamport = *oplog.dag().get_change_lamport_from_deps(c.deps);
  Counter counter = c.id.counter;
  for (const auto& [container, content] : ops) {
    c.push_op(oplog.arena().convert_single_op(container, counter, content));
    counter += static_cast<Counter>(content.atom_len());
  }
  AppDag& dag = oplog.dag();
  dag.set_pending_txn_node(std::make_shared<const AppDagNodeInner>(peer, c.id.counter, c.lamport, c.deps, c.atom_len()));
  dag.advance_version_for_txn(c.id_last(), c.deps);
  oplog.insert_new_change(c, true);
  return c;
}

}  // namespace sevo::testing
