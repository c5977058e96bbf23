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

SevoEncodeError not_implemented(std::string_view what) {
  return SevoEncodeError::internal_error("Not implemented: " + std::string(what));
}

support::Result<support::Bytes, SevoEncodeError> updates_blob(const std::function<void(support::Bytes&)>& write) {
  return encode_blob(EncodeMode::FastUpdates, kBlobHeaderLen, [&](support::Bytes& out) {
    write(out);
    return support::Result<void, SevoEncodeError>{};
  });
}

bool state_at_latest(const OpLog& oplog, const DocState& state) {
  return state.frontiers() == oplog.dag().frontiers();
}

// A shallow export can be served without a checkout only where the history
// and the stored start state already are: the document's own shallow start,
// with the state at the latest version.
support::Result<support::Bytes, SevoEncodeError> shallow_blob(const OpLog& oplog, DocState& state,
                                                              const Frontiers& start) {
  SUPPORT_TRY(check_frontiers_exportable(oplog, start));
  const auto& root = state.store().shallow_root_store();
  if (!root || !(start == oplog.dag().shallow_since_frontiers()) || !state_at_latest(oplog, state)) {
    return support::fail(not_implemented("shallow export away from the document's own start needs a checkout"));
  }
  return export_snapshot(oplog, state);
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
          return shallow_blob(oplog, state, payload(m.frontiers));
        } else if constexpr (std::is_same_v<M, ExportMode::StateOnly>) {
          const Frontiers& wanted = m.frontiers ? payload(*m.frontiers) : oplog.dag().frontiers();
          SUPPORT_TRY(check_frontiers_exportable(oplog, wanted));
          return support::fail(not_implemented("state-only export needs a checkout"));
        } else {
          const Frontiers& version = payload(m.version);
          SUPPORT_TRY(check_frontiers_exportable(oplog, version));
          if (state.store().shallow_root_store()) return support::fail(not_implemented("fork_at on shallow docs"));
          // At the latest version the at-version snapshot is the full one.
          if (version == oplog.dag().frontiers() && state_at_latest(oplog, state)) return export_snapshot(oplog, state);
          if (!excursion) return support::fail(not_implemented("snapshot at an older version needs a checkout"));
          return encode_blob(EncodeMode::FastSnapshot, kBlobHeaderLen, [&](support::Bytes& out) {
            return encode_snapshot_at(oplog, state, *excursion, version, out);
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
  auto alive = state.alive_containers();
  if (!alive) return support::fail(SevoEncodeError::from(alive.error()));
  std::set<SharedBytes> keys;
  for (ContainerIdx idx : **alive) {
    if (idx.is_unknown()) return support::fail(SevoEncodeError::unknown_container());
    if (auto id = state.arena().get_container_id(idx)) keys.insert(SharedBytes(id->to_bytes()));
  }
  state.store().inner().flush();
  KvWrapper copy = state.store().inner().kv().clone();
  copy.keep_keys(keys);
  parts.state = copy.export_all();
  return parts;
}

}  // namespace

support::Result<void, SevoEncodeError> encode_snapshot_at(const OpLog& oplog, DocState& state,
                                                          VersionExcursion& excursion, const Frontiers& version,
                                                          support::Bytes& out) {
  const Frontiers before = state.frontiers();
  const bool was_detached = excursion.is_detached();
  if (auto moved = excursion.checkout_quietly(version); !moved) {
    return support::fail(SevoEncodeError::from(moved.error()));
  }
  auto parts = gather_at(oplog, state, version);
  // Put back the version and attachment whatever happened; a failure to
  // get back replaces a success.
  support::Result<void, SevoEncodeError> restored;
  if (!(state.frontiers() == before)) {
    if (auto back = excursion.checkout_quietly(before); !back) restored = support::fail(SevoEncodeError::from(back.error()));
  }
  excursion.set_detached(was_detached);
  excursion.drop_pending_events();
  if (!parts) return support::propagate(std::move(parts));
  if (!restored) return restored;
  return write_snapshot_body(*parts, out);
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
