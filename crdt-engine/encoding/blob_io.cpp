#include "sevo/encoding/blob_io.h"

#include <algorithm>
#include <set>
#include <string>
#include <variant>

#include "sevo/encoding/export_blob.h"
#include "sevo/encoding/import_blob.h"
#include "sevo/encoding/update_body.h"

namespace sevo {
namespace {

// "Frontiers([3@1, 0@2])": ids sorted, so the text of a version is stable.
std::string frontiers_text(const Frontiers& f) {
  std::string out = "Frontiers([";
  bool first = true;
  for (ID id : f.to_sorted_vec()) {
    if (!first) out += ", ";
    first = false;
    out += std::to_string(id.counter) + "@" + std::to_string(id.peer);
  }
  return out + "])";
}

support::Result<support::Bytes, SevoEncodeError> updates_blob(const std::function<void(support::Bytes&)>& write) {
  return encode_blob(EncodeMode::FastUpdates, kBlobHeaderLen, [&](support::Bytes& out) {
    write(out);
    return support::Result<void, SevoEncodeError>{};
  });
}

// Stands in for the document's checkout where none was given: the state
// may only be asked for the version it shows.
class StayPut : public VersionExcursion {
 public:
  explicit StayPut(const DocState& state) : state_(state) {}
  support::Result<void, SevoError> checkout_quietly(const Frontiers& to) override {
    if (to == state_.frontiers()) return {};
    return support::fail(SevoError::not_implemented("export at another version needs the document's checkout"));
  }
  bool is_detached() const override { return false; }
  void set_detached(bool) override {}
  void drop_pending_events() override {}

 private:
  const DocState& state_;
};

SevoEncodeError unreachable(std::string_view where, const Frontiers& f) {
  return SevoEncodeError::frontiers_not_found(std::string(where) + ": unreachable frontiers " + frontiers_text(f));
}

// The keys of the containers alive at the version the state shows.
support::Result<std::set<SharedBytes>, SevoEncodeError> alive_keys(DocState& state) {
  auto alive = state.alive_containers();
  if (!alive) return support::fail(SevoEncodeError::from(alive.error()));
  std::set<SharedBytes> keys;
  for (ContainerIdx idx : **alive) {
    if (idx.is_unknown()) return support::fail(SevoEncodeError::unknown_container());
    if (auto id = state.arena().get_container_id(idx)) keys.insert(SharedBytes(id->to_bytes()));
  }
  return keys;
}

// Adds the key of every container the store holds a state for, except those
// created by the ops at the start (they are exported with the history).
void add_stored_keys(DocState& state, const Frontiers& start, std::set<SharedBytes>& keys) {
  InnerStore& store = state.store().inner();
  store.flush();
  store.load_all();
  store.for_each_wrapper([&](ContainerIdx idx, ContainerWrapper&) {
    auto id = state.arena().get_container_id(idx);
    if (!id || (id->is_normal() && start.contains(id->id()))) return;
    keys.insert(SharedBytes(id->to_bytes()));
  });
}

// Runs `body` between checkouts and puts the document back at `before` and
// its attachment afterwards, dropping the queued events; a failure to get
// back replaces a success.
template <class F>
support::Result<void, SevoEncodeError> with_restore(DocState& state, VersionExcursion& excursion, F&& body) {
  const Frontiers before = state.frontiers();
  const bool was_detached = excursion.is_detached();
  support::Result<void, SevoEncodeError> result = body();
  support::Result<void, SevoEncodeError> restored;
  if (!(state.frontiers() == before)) {
    if (auto back = excursion.checkout_quietly(before); !back) restored = support::fail(SevoEncodeError::from(back.error()));
  }
  excursion.set_detached(was_detached);
  excursion.drop_pending_events();
  if (!result) return result;
  return restored;
}

support::Result<void, SevoEncodeError> checkout(VersionExcursion& excursion, const Frontiers& to) {
  if (auto moved = excursion.checkout_quietly(to); !moved) return support::fail(SevoEncodeError::from(moved.error()));
  return {};
}

}  // namespace

support::Result<void, SevoEncodeError> check_frontiers_exportable(const OpLog& oplog, const Frontiers& frontiers) {
  const AppDag& dag = oplog.dag();
  bool ok = true;
  frontiers.for_each([&](ID id) {
    auto end = dag.vv().get(id.peer);
    ok = ok && id.counter >= 0 && end && id.counter < *end;
  });
  if (ok && !frontiers.empty() && dag.deps_before_shallow_start(frontiers)) ok = false;
  if (!ok) return support::fail(SevoEncodeError::frontiers_not_found(frontiers_text(frontiers)));
  return {};
}

support::Result<support::Bytes, SevoEncodeError> export_blob(const OpLog& oplog, DocState& state,
                                                             const ExportMode& mode, VersionExcursion* excursion) {
  StayPut stay_put(state);
  return std::visit(
      [&](const auto& m) -> support::Result<support::Bytes, SevoEncodeError> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ExportMode::Snapshot>) {
          return export_snapshot(oplog, state);
        } else if constexpr (std::is_same_v<M, ExportMode::Updates>) {
          return updates_blob([&](support::Bytes& out) { write_updates_since(oplog, payload(m.from), out); });
        } else if constexpr (std::is_same_v<M, ExportMode::UpdatesInRange>) {
          return updates_blob([&](support::Bytes& out) { write_updates_in_spans(oplog, payload(m.spans), out); });
        } else if constexpr (std::is_same_v<M, ExportMode::ShallowSnapshot>) {
          const Frontiers& wanted = payload(m.frontiers);
          SUPPORT_TRY(check_frontiers_exportable(oplog, wanted));
          return encode_blob(EncodeMode::FastSnapshot, kBlobHeaderLen, [&](support::Bytes& out) {
            return export_shallow_snapshot(oplog, state, excursion ? *excursion : stay_put, wanted, out);
          });
        } else if constexpr (std::is_same_v<M, ExportMode::StateOnly>) {
          const Frontiers& wanted = m.frontiers ? payload(*m.frontiers) : oplog.dag().frontiers();
          SUPPORT_TRY(check_frontiers_exportable(oplog, wanted));
          return encode_blob(EncodeMode::FastSnapshot, kBlobHeaderLen, [&](support::Bytes& out) {
            return export_state_only_snapshot(oplog, state, excursion ? *excursion : stay_put, wanted, out);
          });
        } else {
          const Frontiers& version = payload(m.version);
          SUPPORT_TRY(check_frontiers_exportable(oplog, version));
          return encode_blob(EncodeMode::FastSnapshot, kBlobHeaderLen, [&](support::Bytes& out) {
            return encode_snapshot_at(oplog, state, excursion ? *excursion : stay_put, version, out);
          });
        }
      },
      mode.v);
}

namespace {

// The sections of the history and state at `version`, read while the state
// shows it.
support::Result<SnapshotParts, SevoEncodeError> gather_at(const OpLog& oplog, DocState& state,
                                                          const Frontiers& version) {
  if (state.store().shallow_root_store()) {
    return support::fail(SevoEncodeError::from(SevoError::not_implemented("fork_at on shallow docs")));
  }
  if (state.is_in_txn()) {
    return support::fail(SevoEncodeError::internal_error(
        format_internal_error_message("encode_snapshot_at: state is unexpectedly still in a transaction")));
  }
  const AppDag& dag = oplog.dag();
  auto vv = dag.frontiers_to_vv(version);
  if (!vv) {
    return support::fail(SevoEncodeError::frontiers_not_found("frontiers: " + frontiers_text(version) +
                                                              " when export in SnapshotAt mode"));
  }
  ChangeStore fresh = ChangeStore::new_mem(oplog.arena().share(), oplog.configure().merge_interval_in_s);
  for (const auto& [peer, end] : *vv) {
    Counter bound = std::max<Counter>(dag.shallow_since_vv().get_or_zero(peer), 0);
    if (bound < end) oplog.change_store().copy_range_into(fresh, peer, bound, end);
  }
  SnapshotParts parts;
  parts.oplog = SharedBytes(fresh.encode_all(*vv, version));
  if (!dag.shallow_since_vv().empty()) {
    return support::fail(SevoEncodeError::internal_error(
        format_internal_error_message("encode_snapshot_at: shallow oplog is missing shallow root frontiers")));
  }
  auto keys = alive_keys(state);
  if (!keys) return support::propagate(std::move(keys));
  state.store().inner().flush();
  KvWrapper copy = state.store().inner().kv().clone();
  copy.keep_only_keys(*keys);
  parts.state = copy.export_all();
  return parts;
}

}  // namespace

support::Result<void, SevoEncodeError> encode_snapshot_at(const OpLog& oplog, DocState& state,
                                                          VersionExcursion& excursion, const Frontiers& version,
                                                          support::Bytes& out) {
  return with_restore(state, excursion, [&]() -> support::Result<void, SevoEncodeError> {
    SUPPORT_TRY(checkout(excursion, version));
    auto parts = gather_at(oplog, state, version);
    if (!parts) return support::propagate(std::move(parts));
    return write_snapshot_body(*parts, out);
  });
}

Frontiers choose_shallow_start(const OpLog& oplog, const Frontiers& requested) {
  const AppDag& dag = oplog.dag();
  Frontiers f = requested;
  while (f.size() >= 2) {
    std::vector<ID> ids = f.to_vec();
    Frontiers next;
    auto merge = [&](ID id) {
      bool replaced = false;
      for (ID have : next.to_vec()) {
        if (have.peer != id.peer) continue;
        replaced = true;
        if (have.counter < id.counter) {
          next.remove(have);
          next.push(id);
        }
      }
      if (!replaced) next.push(id);
    };
    for (size_t i = 0; i < ids.size(); i += 2) {
      if (i + 1 == ids.size()) {
        merge(ids[i]);
        break;
      }
      if (!dag.contains(ids[i]) || !dag.contains(ids[i + 1])) return dag.shallow_since_frontiers();
      common_ancestor_search(dag, Frontiers(ids[i]), Frontiers(ids[i + 1])).ancestors.for_each(merge);
    }
    if (next == f) {
      f = Frontiers();
      break;
    }
    f = std::move(next);
  }
  Frontiers start;
  f.for_each([&](ID id) {
    ID chosen = id;
    if (auto held = oplog.get_op_containing(id)) {
      const Op& op = (*held->first).ops[held->second];
      const InnerListOp* list = op.content.as_list();
      if (list && std::holds_alternative<InnerListOp::StyleStart>(list->v) && id.counter < INT32_MAX) {
        chosen.counter = id.counter + 1;
      }
    }
    start.push(chosen);
  });
  // Not before the op log's own shallow start.
  if (dag.shallow_since_vv().empty()) return start;
  auto vv = dag.frontiers_to_vv(start);
  if (!vv) return dag.shallow_since_frontiers();
  auto order = vv->partial_cmp(VersionVector::from_im_vv(dag.shallow_since_vv()));
  if (order == std::partial_ordering::equivalent || order == std::partial_ordering::greater) return start;
  return dag.shallow_since_frontiers();
}

namespace {

struct ShallowStart {
  Frontiers frontiers;
  VersionVector vv;
};

support::Result<ShallowStart, SevoEncodeError> shallow_start_for(const OpLog& oplog, const Frontiers& requested,
                                                                 std::string_view where) {
  Frontiers start = choose_shallow_start(oplog, requested);
  auto vv = shallow_start_vv(oplog.dag(), start);
  if (!vv) return support::fail(unreachable(where, start));
  return ShallowStart{std::move(start), std::move(*vv)};
}

// The store at a shallow start and the keys of the containers alive there.
struct StartCapture {
  std::set<SharedBytes> keys;
  KvWrapper kv;
};

// Checks the state out to the start and copies its store.
support::Result<StartCapture, SevoEncodeError> capture_start(DocState& state, VersionExcursion& excursion,
                                                             const Frontiers& start) {
  SUPPORT_TRY(checkout(excursion, start));
  auto keys = alive_keys(state);
  if (!keys) return support::propagate(std::move(keys));
  state.store().inner().flush();
  return StartCapture{std::move(*keys), state.store().inner().kv().clone()};
}

// Checks the state out to `to`; with `changed`, the states there that
// differ from the start's, over the start's keys and every container stored
// since (except those the ops at the start create).
support::Result<std::optional<SharedBytes>, SevoEncodeError> changed_states(DocState& state, VersionExcursion& excursion,
                                                                            const Frontiers& to, const Frontiers& start,
                                                                            StartCapture& capture, bool changed) {
  SUPPORT_TRY(checkout(excursion, to));
  if (!changed) return std::optional<SharedBytes>();
  if (auto alive = state.alive_containers(); !alive) return support::fail(SevoEncodeError::from(alive.error()));
  add_stored_keys(state, start, capture.keys);
  KvWrapper current = state.store().inner().kv().clone();
  current.remove_unchanged(capture.kv);
  current.keep_only_keys(capture.keys);
  return std::optional<SharedBytes>(current.export_all());
}

// The start's store cut to the keys, with the start version under "fr".
SharedBytes start_section(StartCapture& capture, const Frontiers& start) {
  capture.kv.keep_only_keys(capture.keys);
  capture.kv.set_frontiers(SharedBytes(start.encode()));
  return capture.kv.export_all();
}

// A shallow body from `start` up to `to`: the history between them, the
// start state, and the states at `to` that differ when `changed`.
support::Result<void, SevoEncodeError> shallow_body(const OpLog& oplog, DocState& state, VersionExcursion& excursion,
                                                    const ShallowStart& start, const VersionVector& to_vv,
                                                    const Frontiers& to, bool changed, support::Bytes& out) {
  SnapshotParts parts;
  parts.oplog = SharedBytes(oplog.change_store().export_from(start.vv, start.frontiers, to_vv, to));
  SUPPORT_TRY(with_restore(state, excursion, [&]() -> support::Result<void, SevoEncodeError> {
    auto capture = capture_start(state, excursion, start.frontiers);
    if (!capture) return support::propagate(std::move(capture));
    auto states = changed_states(state, excursion, to, start.frontiers, *capture, changed);
    if (!states) return support::propagate(std::move(states));
    parts.state = std::move(*states);
    parts.shallow_root_state = start_section(*capture, start.frontiers);
    return {};
  }));
  return write_snapshot_body(parts, out);
}

}  // namespace

support::Result<void, SevoEncodeError> export_shallow_snapshot(const OpLog& oplog, DocState& state,
                                                               VersionExcursion& excursion,
                                                               const Frontiers& requested, support::Bytes& out) {
  const AppDag& dag = oplog.dag();
  auto start = shallow_start_for(oplog, requested, "export_shallow_snapshot");
  if (!start) return support::propagate(std::move(start));
  // Already shallow at that start and showing the latest version: the
  // stored start state serves as it is.
  if (start->frontiers == dag.shallow_since_frontiers() && state.frontiers() == dag.frontiers() &&
      state.store().shallow_root_store()) {
    auto parts = gather_snapshot(oplog, state);
    if (!parts) return support::propagate(std::move(parts));
    return write_snapshot_body(*parts, out);
  }
  bool with_state = ops_after_start(dag.vv(), start->vv) > kMaxOpsForStatelessSnapshot;
  return shallow_body(oplog, state, excursion, *start, dag.vv(), dag.frontiers(), with_state, out);
}

support::Result<void, SevoEncodeError> export_state_only_snapshot(const OpLog& oplog, DocState& state,
                                                                  VersionExcursion& excursion,
                                                                  const Frontiers& requested, support::Bytes& out) {
  auto start = shallow_start_for(oplog, requested, "export_state_only_snapshot");
  if (!start) return support::propagate(std::move(start));
  auto end_vv = oplog.dag().frontiers_to_vv(requested);
  if (!end_vv) return support::fail(unreachable("export_state_only_snapshot", requested));
  return shallow_body(oplog, state, excursion, *start, *end_vv, requested, true, out);
}

support::Result<BlobImport, SevoError> import_blob(OpLog& oplog, DocState& state, support::ByteView bytes) {
  auto blob = parse_blob_header(bytes, true);
  if (!blob) return support::propagate(std::move(blob));
  BlobImport result;
  if (blob->mode == EncodeMode::FastSnapshot && oplog.dag().vv().empty() && state.can_import_snapshot() &&
      !state.is_in_txn()) {
    auto loaded = decode_snapshot(oplog, state, blob->mode, blob->body);
    if (!loaded) return support::propagate(std::move(loaded));
    result.status.success = std::move(loaded->imported);
    result.loaded_snapshot = true;
    result.needs_checkout = loaded->needs_checkout;
    return result;
  }
  auto status = import_decoded_changes(oplog, *blob);
  if (!status) return support::propagate(std::move(status));
  result.status = std::move(*status);
  return result;
}

}  // namespace sevo
