#pragma once
// A document's op log and state side by side, edited by hand for tests of
// export and import: every edit is one change appended to the op log and
// applied to the state. Header-only; used by tests and benchmarks only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sevo/encoding/update_body.h"
#include "sevo/oplog/oplog.h"
#include "sevo/state/doc_state.h"

namespace sevo::test {

struct TestDoc {
  SharedArena arena;
  Configure config;
  OpLog oplog{arena.share(), config};
  DocState state{arena, config, std::make_shared<std::atomic<uint64_t>>(1), {}};

  static const ContainerID& root_map() {
    static const ContainerID map = ContainerID::root("doc", ContainerType::Map);
    return map;
  }

  // Commits one change of `ops` (container, content) by `peer` on top of
  // the latest version. Returns false when the op log or state refused it.
  bool commit(PeerID peer, const std::vector<std::pair<ContainerID, RawOpContent>>& ops, int64_t timestamp = 0) {
    Counter counter = oplog.dag().vv().get_or_zero(peer);
    Frontiers deps = oplog.dag().frontiers();
    Lamport lamport = oplog.dag().get_change_lamport_from_deps(deps).value_or(0);
    Change change;
    change.id = ID{peer, counter};
    change.lamport = lamport;
    change.deps = deps;
    change.timestamp = timestamp;
    state.set_in_txn(true);
    Counter at = counter;
    Lamport lp = lamport;
    for (const auto& [container, content] : ops) {
      Op op = arena.convert_single_op(container, at, content);
      ContainerIdx idx = arena.register_container(container);
      if (!state.apply_local_op(RawOp{IdFull{peer, lp, at}, idx, content}, op)) {
        state.set_in_txn(false);
        return false;
      }
      size_t len = content.atom_len();
      at += static_cast<Counter>(len);
      lp += static_cast<Lamport>(len);
      change.push_op(std::move(op));
    }
    state.set_in_txn(false);
    auto status = apply_decoded_changes_to_oplog(oplog, {std::move(change)});
    if (!status || oplog.dag().vv().get_or_zero(peer) != at) return false;
    StateDiffBatch batch;
    batch.new_frontiers = oplog.dag().frontiers();
    return static_cast<bool>(state.apply_diff(std::move(batch), DiffApplyMode::Import));
  }

  bool set(PeerID peer, std::string key, SevoValue value, int64_t timestamp = 0) {
    return commit(peer, {{root_map(), RawOpContent{MapSet{InternalString(key), std::move(value)}}}}, timestamp);
  }

  // A counter child of the root map under `key`, created by the next op of `peer`.
  ContainerID add_counter(PeerID peer, std::string key) {
    ContainerID child = ContainerID::normal(peer, oplog.dag().vv().get_or_zero(peer), ContainerType::Counter);
    set(peer, std::move(key), SevoValue(child));
    return child;
  }
  bool increment(PeerID peer, const ContainerID& counter, double by) {
    return commit(peer, {{counter, RawOpContent{by}}});
  }
};

// What differs between two documents' history, pending changes, containers
// and state; empty when nothing does.
inline std::string doc_difference(TestDoc& a, TestDoc& b) {
  if (!(a.oplog.dag().vv() == b.oplog.dag().vv())) return "version vectors";
  if (!(a.oplog.dag().frontiers() == b.oplog.dag().frontiers())) return "frontiers";
  // Stored text ops point into each document's own arena, so histories
  // are compared by their encoded blocks.
  support::Bytes history_a, history_b;
  write_updates_since(a.oplog, VersionVector{}, history_a);
  write_updates_since(b.oplog, VersionVector{}, history_b);
  if (history_a != history_b) return "histories";
  if (a.oplog.pending_changes().size() != b.oplog.pending_changes().size()) return "pending changes";
  if (a.arena.container_count() != b.arena.container_count()) return "arena containers";
  if (!(a.state.frontiers() == b.state.frontiers())) return "state frontiers";
  if (!(a.state.get_deep_value() == b.state.get_deep_value())) return "state values";
  return "";
}

}  // namespace sevo::test
