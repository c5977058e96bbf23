#include "sevo/encoding/snapshot.h"

#include <algorithm>
#include <set>
#include <string>

#include "sevo/encoding/export_blob.h"

namespace sevo {
namespace {

SevoEncodeError internal(std::string_view text) {
  return SevoEncodeError::internal_error(format_internal_error_message(text));
}

SevoError corrupt_history(std::string_view what) {
  return SevoError::decode_error("decode_snapshot: stored history is inconsistent: " + std::string(what));
}

bool is_start_op_container(const ContainerID& id, const Frontiers& start) {
  return !id.is_root() && start.contains(id.id());
}

// A shallow document at its own start and latest version: the history from
// the start, the stored start state, and the latest states that differ from
// it when too many ops follow the start to rebuild them cheaply.
support::Result<SnapshotParts, SevoEncodeError> gather_shallow(const OpLog& oplog, DocState& state,
                                                               const ShallowRootStore& root) {
  const AppDag& dag = oplog.dag();
  const Frontiers& start = dag.shallow_since_frontiers();
  VersionVector start_vv = shallow_start_vv(dag, start).value_or(VersionVector{});
  SnapshotParts parts;
  parts.oplog = SharedBytes(oplog.change_store().export_from(start_vv, start, dag.vv(), dag.frontiers()));
  parts.shallow_root_state = root.root_bytes;
  if (ops_after_start(dag.vv(), start_vv) <= kMaxOpsForStatelessSnapshot) return parts;

  KvWrapper root_copy = root.root_store.kv().clone();
  std::set<SharedBytes> keys;
  for (const auto& [key, value] : root_copy.entries()) {
    if (key.chars() == kFrontiersKey) continue;
    auto id = ContainerID::try_from_bytes(key.view());
    if (id && id->container_type().is_unknown()) return support::fail(SevoEncodeError::unknown_container());
    keys.insert(key);
  }
  if (auto alive = state.alive_containers(); !alive) return support::fail(SevoEncodeError::from(alive.error()));
  InnerStore& store = state.store().inner();
  store.flush();
  store.load_all();
  const SharedArena& arena = state.arena();
  store.for_each_wrapper([&](ContainerIdx idx, ContainerWrapper&) {
    auto id = arena.get_container_id(idx);
    if (!id || is_start_op_container(*id, start)) return;
    keys.insert(SharedBytes(id->to_bytes()));
  });
  KvWrapper latest = store.kv().clone();
  latest.remove_unchanged(root_copy);
  latest.keep_only_keys(keys);
  parts.state = latest.export_all();
  return parts;
}

uint64_t section_len(const std::optional<SharedBytes>& s) { return s ? s->size() : 1; }

// Checks that the stored blocks hold exactly what the stored version claims,
// peer by peer from the top down: the causal graph looks ops up by that
// version and must find every one of them.
support::Result<void, SevoError> check_stored_history(const OpLog& oplog, const VersionVector& vv,
                                                      const Frontiers& frontiers,
                                                      const std::optional<std::pair<VersionVector, Frontiers>>& shallow) {
  bool bad_frontier = false;
  frontiers.for_each([&](ID id) { bad_frontier = bad_frontier || !vv.includes_id(id); });
  if (bad_frontier) return support::fail(corrupt_history("frontiers outside the version"));
  if ((vv.empty()) != frontiers.empty()) return support::fail(corrupt_history("frontiers do not match the version"));
  const ChangeStore& store = oplog.change_store();
  for (const auto& [peer, end] : vv) {
    Counter low = shallow ? std::max<Counter>(shallow->first.get_or_zero(peer), 0) : 0;
    if (end < low) return support::fail(corrupt_history("version below the shallow start"));
    Counter cur = end;
    bool top = true;
    while (cur > low) {
      auto nodes = store.get_dag_nodes_that_contains(ID{peer, cur - 1});
      if (!nodes || nodes->empty()) return support::fail(corrupt_history("missing block"));
      const AppDagNode& first = nodes->front();
      const AppDagNode& last = nodes->back();
      if (top && last->end_counter() != end) return support::fail(corrupt_history("last block does not end at the version"));
      if (last->end_counter() != cur || first->cnt >= cur) return support::fail(corrupt_history("blocks overlap"));
      for (const AppDagNode& node : *nodes) {
        bool outside = false;
        node->deps.for_each([&](ID d) { outside = outside || !vv.includes_id(d); });
        if (outside) return support::fail(corrupt_history("dependency outside the version"));
      }
      if (first->cnt < low) return support::fail(corrupt_history("block below the shallow start"));
      cur = first->cnt;
      top = false;
    }
  }
  return {};
}

}  // namespace

std::optional<VersionVector> shallow_start_vv(const AppDag& dag, const Frontiers& start) {
  auto vv = dag.frontiers_to_vv(start);
  if (!vv) return std::nullopt;
  start.for_each([&](ID id) { vv->insert(id.peer, id.counter); });
  return vv;
}

uint64_t ops_after_start(const VersionVector& latest, const VersionVector& start) {
  uint64_t n = 0;
  for (const auto& [peer, end] : latest) {
    int64_t c = std::max<Counter>(end, 0);
    int64_t s = std::max<Counter>(start.get_or_zero(peer), 0);
    if (c > s) n += static_cast<uint64_t>(c - s);
  }
  return n;
}

support::Result<void, SevoEncodeError> write_snapshot_body(const SnapshotParts& parts, support::Bytes& out) {
  std::optional<support::ByteView> state;
  if (parts.state) state = parts.state->view();
  return write_snapshot_sections(parts.oplog.view(), state, parts.shallow_root_state.view(), out);
}

support::Result<SnapshotParts, SevoEncodeError> gather_snapshot(const OpLog& oplog, DocState& state) {
  if (state.is_in_txn()) return support::fail(internal("gather_snapshot: state is unexpectedly still in a transaction"));
  if (!(state.frontiers() == oplog.dag().frontiers())) {
    return support::fail(internal("gather_snapshot: the state must show the latest version"));
  }
  if (const auto& root = state.store().shallow_root_store()) {
    if (!(root->root_frontiers == oplog.dag().shallow_since_frontiers())) {
      return support::fail(internal("gather_snapshot: shallow root does not match the shallow start"));
    }
    std::lock_guard lock(root->mutex);
    return gather_shallow(oplog, state, *root);
  }
  if (!oplog.dag().shallow_since_vv().empty()) {
    return support::fail(internal("gather_snapshot: shallow oplog is missing shallow root frontiers"));
  }
  SnapshotParts parts;
  parts.oplog = SharedBytes(oplog.encode_change_store());
  parts.state = state.export_state();
  return parts;
}

support::Result<support::Bytes, SevoEncodeError> export_snapshot(const OpLog& oplog, DocState& state) {
  auto parts = gather_snapshot(oplog, state);
  if (!parts) return support::propagate(std::move(parts));
  // Checked before the blob is built, so a refused export allocates nothing.
  for (uint64_t len : {uint64_t{parts->oplog.size()}, section_len(parts->state), uint64_t{parts->shallow_root_state.size()}}) {
    if (auto fits = check_snapshot_section_len(len); !fits) return support::propagate(std::move(fits));
  }
  size_t capacity = kBlobHeaderLen + 12 + parts->oplog.size() + section_len(parts->state) + parts->shallow_root_state.size();
  return encode_blob(EncodeMode::FastSnapshot, capacity,
                     [&](support::Bytes& out) { return write_snapshot_body(*parts, out); });
}

support::Result<void, SevoError> load_oplog_section(OpLog& oplog, SharedBytes bytes) {
  AppDag& dag = oplog.dag();
  if (!dag.vv().empty()) return support::fail(SevoError::unknown(format_internal_error_message("load_oplog_section: oplog is not empty")));
  ChangeStore store = oplog.change_store().share();
  auto decoded = store.decode_all(bytes.view());
  if (!decoded) return support::propagate(std::move(decoded));
  SUPPORT_TRY(check_stored_history(oplog, decoded->vv, decoded->frontiers, decoded->shallow_start));
  dag.set_loaded_version(decoded->vv, decoded->frontiers, decoded->vv);
  uint64_t ops = 0;
  for (const auto& [peer, end] : decoded->vv) ops += static_cast<uint64_t>(std::max<Counter>(end, 0));
  if (decoded->shallow_start) {
    const auto& [start_vv, start_frontiers] = *decoded->shallow_start;
    Frontiers root_deps;
    if (!start_frontiers.empty()) {
      auto single = start_frontiers.as_single();
      if (!single || !decoded->vv.includes_id(*single) || single->counter < start_vv.get_or_zero(single->peer)) {
        return support::fail(corrupt_history("shallow start is not one stored op"));
      }
      auto nodes = oplog.change_store().get_dag_nodes_that_contains(*single);
      if (!nodes) return support::fail(corrupt_history("shallow start is not one stored op"));
      auto node = std::find_if(nodes->begin(), nodes->end(), [&](const AppDagNode& n) { return n->contains_counter(single->counter); });
      if (node == nodes->end() || (*node)->cnt != single->counter) {
        return support::fail(corrupt_history("shallow start falls inside a change"));
      }
      root_deps = (*node)->deps;
    }
    ImVersionVector since = ImVersionVector::from_vv(start_vv);
    for (const auto& [peer, start] : start_vv) ops -= std::min<uint64_t>(ops, static_cast<uint64_t>(std::max<Counter>(start, 0)));
    dag.set_shallow(start_frontiers, std::move(root_deps), std::move(since));
  }
  // The stored frontiers must be the heads of the stored version: new
  // changes depend on them and checkouts start from them.
  auto heads = dag.try_vv_to_frontiers(decoded->vv);
  if (!heads || !(*heads == decoded->frontiers)) return support::fail(corrupt_history("frontiers do not match the version"));
  oplog.shared_op_count()->store(ops);
  return {};
}

support::Result<SnapshotImport, SevoError> install_snapshot(const SnapshotParts& parts, OpLog& oplog,
                                                            DocState& state) {
  if (!oplog.dag().vv().empty() || !oplog.arena().can_import_snapshot()) {
    return support::fail(SevoError::decode_error("decode_snapshot: cannot import snapshot into a non-empty doc"));
  }
  if (state.is_in_txn()) return support::fail(SevoError::decode_error("State is in txn"));
  if (!state.can_import_snapshot()) {
    return support::fail(SevoError::decode_error("State is not empty, cannot import snapshot directly"));
  }
  if (!state.frontiers().empty()) {
    return support::fail(SevoError::decode_error("decode_snapshot: app state frontiers must be empty before import"));
  }
  if (!oplog.dag().frontiers().empty()) {
    return support::fail(SevoError::decode_error("decode_snapshot: oplog frontiers must be empty before import"));
  }
  ArenaCheckpoint checkpoint = oplog.arena().checkpoint_for_rollback();
  auto undo = [&](SevoError e) {
    state.reset_to_empty();
    oplog.reset_with_arena_rollback(checkpoint);
    return support::fail(std::move(e));
  };
  if (auto loaded = load_oplog_section(oplog, parts.oplog); !loaded) return undo(loaded.error());
  SnapshotImport result;
  const bool shallow = !parts.shallow_root_state.empty();
  if (shallow != !oplog.dag().shallow_since_vv().empty()) {
    // A shallow history without its start state (or the reverse) could
    // never be checked out or exported again.
    return undo(SevoError::decode_error("decode_snapshot: shallow root state does not match the history"));
  }
  if (!shallow) {
    if (parts.state) {
      if (auto ok = state.import_state(*parts.state, oplog); !ok) return undo(ok.error());
    } else {
      result.needs_checkout = !oplog.dag().vv().empty();
    }
  } else {
    if (auto ok = state.import_shallow_state(parts.shallow_root_state, parts.state, oplog); !ok) return undo(ok.error());
    result.needs_checkout = !(state.frontiers() == oplog.dag().frontiers());
  }
  // The changes at the frontiers are read on every export and timestamp
  // query. Decoding them stores their text in the arena, which a state
  // import refuses, so this comes after the state is in.
  bool frontier_decodes = true;
  oplog.dag().frontiers().for_each([&](ID id) { frontier_decodes = frontier_decodes && oplog.change_store().get_change(id); });
  if (!frontier_decodes) return undo(corrupt_history("the change of a frontier does not decode"));
  for (const auto& [peer, end] : oplog.dag().vv()) {
    if (end > 0) result.imported.insert(peer, 0, end);
  }
  return result;
}

support::Result<SnapshotImport, SevoError> decode_snapshot(OpLog& oplog, DocState& state, EncodeMode mode,
                                                           support::ByteView body) {
  switch (mode) {
    case EncodeMode::FastSnapshot: break;
    case EncodeMode::OutdatedSnapshot: return support::fail(SevoError::import_unsupported_encoding_mode());
    case EncodeMode::OutdatedRle: return support::fail(SevoError::decode_error("Invalid snapshot encoding mode: OutdatedRle"));
    case EncodeMode::FastUpdates: return support::fail(SevoError::decode_error("Invalid snapshot encoding mode: FastUpdates"));
    case EncodeMode::Auto: return support::fail(SevoError::decode_error("Invalid snapshot encoding mode: Auto"));
  }
  SharedBytes owned = SharedBytes::copy_of(body);
  auto sections = decode_snapshot_sections(owned.view());
  if (!sections) return support::propagate(std::move(sections));
  auto share = [&](support::ByteView part) {
    size_t from = part.empty() ? 0 : static_cast<size_t>(part.data() - owned.data());
    return owned.slice(from, from + part.size());
  };
  SnapshotParts parts;
  parts.oplog = share(sections->oplog);
  if (!(sections->state.size() == 1 && sections->state[0] == 'E')) parts.state = share(sections->state);
  parts.shallow_root_state = share(sections->shallow_root_state);
  return install_snapshot(parts, oplog, state);
}

}  // namespace sevo
