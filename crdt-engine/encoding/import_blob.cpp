#include "sevo/encoding/import_blob.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "sevo/change_store/change_store.h"
#include "sevo/encoding/snapshot.h"
#include "sevo/encoding/update_body.h"

namespace sevo {

support::Result<std::vector<Change>, SevoError> decode_oplog(const OpLog& oplog, const ParsedBlob& blob) {
  switch (blob.mode) {
    case EncodeMode::OutdatedRle:
    case EncodeMode::OutdatedSnapshot:
      return support::fail(SevoError::import_unsupported_encoding_mode());
    case EncodeMode::FastUpdates:
      return decode_updates(oplog, SharedBytes::copy_of(blob.body));
    case EncodeMode::FastSnapshot: break;
    case EncodeMode::Auto:
      return support::fail(SevoError::decode_error("Invalid import mode `Auto` in encoded blob"));
  }
  auto section = snapshot_oplog_section(blob.body);
  if (!section) return support::propagate(std::move(section));
  ChangeStore store = ChangeStore::new_mem(oplog.arena().share(), std::make_shared<std::atomic<int64_t>>(0));
  if (auto loaded = store.decode_all(*section); !loaded) return support::propagate(std::move(loaded));
  const VersionVector& known = oplog.dag().vv();
  std::vector<Change> out;
  store.visit_all_changes([&](const Change& change) { append_change_beyond(change, known, out); });
  sort_by_lamport(out);
  return out;
}

support::Result<BlobMetadata, SevoError> decode_updates_blob_meta(const ParsedBlob& blob) {
  if (blob.mode == EncodeMode::OutdatedRle || blob.mode == EncodeMode::OutdatedSnapshot) {
    return support::fail(SevoError::import_unsupported_encoding_mode());
  }
  if (blob.mode != EncodeMode::FastUpdates) {
    return support::fail(SevoError::decode_error("Invalid import mode `Auto` in encoded blob"));
  }
  SharedArena arena;
  auto changes = decode_updates(VersionVector{}, arena, SharedBytes::copy_of(blob.body));
  if (!changes) return support::propagate(std::move(changes));
  BlobMetadata meta;
  meta.kind = BlobKind::Updates;
  meta.change_count = changes->size();
  for (const Change& c : *changes) {
    PeerID peer = c.id.peer;
    if (auto from = meta.from_vv.get(peer); !from || c.id.counter < *from) meta.from_vv.insert(peer, c.id.counter);
    if (auto to = meta.to_vv.get(peer); !to || c.ctr_end() > *to) meta.to_vv.insert(peer, c.ctr_end());
  }
  // Of one peer's outside ids only the latest is kept.
  std::map<PeerID, Counter> outside;
  for (const Change& c : *changes) {
    c.deps.for_each([&](ID dep) {
      auto from = meta.from_vv.get(dep.peer);
      if (from && dep.counter >= *from) return;
      auto [it, added] = outside.emplace(dep.peer, dep.counter);
      if (!added) it->second = std::max(it->second, dep.counter);
    });
  }
  for (const auto& [peer, counter] : outside) meta.base_frontiers.push(ID{peer, counter});
  if (!changes->empty()) {
    meta.first_timestamp = changes->front().timestamp;
    meta.last_timestamp = changes->back().timestamp;
  }
  return meta;
}

support::Result<BlobMetadata, SevoError> decode_snapshot_blob_meta(const ParsedBlob& blob) {
  if (blob.mode == EncodeMode::OutdatedRle || blob.mode == EncodeMode::OutdatedSnapshot) {
    return support::fail(SevoError::import_unsupported_encoding_mode());
  }
  if (blob.mode != EncodeMode::FastSnapshot) {
    return support::fail(SevoError::decode_error("Invalid import mode `Auto` in encoded blob"));
  }
  SUPPORT_TRY(check_snapshot_section_lengths(blob.body));
  auto sections = decode_snapshot_sections(blob.body);
  if (!sections) return support::propagate(std::move(sections));
  OpLog oplog(SharedArena(), Configure{});
  SUPPORT_TRY(load_oplog_section(oplog, SharedBytes::copy_of(sections->oplog)));
  const AppDag& dag = oplog.dag();
  BlobMetadata meta;
  for (const auto& [peer, counter] : dag.shallow_since_vv()) meta.from_vv.insert(peer, counter);
  meta.to_vv = dag.vv();
  meta.base_frontiers = dag.shallow_since_frontiers();
  meta.first_timestamp = oplog.get_timestamp_of_version(meta.base_frontiers);
  // Loading checked that the changes at the frontiers decode.
  meta.last_timestamp = oplog.get_timestamp_of_version(dag.frontiers());
  meta.change_count = oplog.change_store().change_num();
  meta.kind = sections->shallow_root_state.empty() ? BlobKind::Snapshot : BlobKind::ShallowSnapshot;
  return meta;
}

support::Result<BlobMetadata, SevoError> decode_import_blob_meta(support::ByteView bytes, bool check_checksum) {
  auto blob = parse_blob_header(bytes, check_checksum);
  if (!blob) return support::propagate(std::move(blob));
  if (blob->mode == EncodeMode::FastSnapshot) return decode_snapshot_blob_meta(*blob);
  return decode_updates_blob_meta(*blob);
}

support::Result<ImportStatus, SevoError> import_decoded_changes(OpLog& oplog, const ParsedBlob& blob) {
  // One journal over the whole step: decoding registers containers in the
  // arena, and a refusal after the changes were appended must still leave
  // the op log as it was. A caller that already keeps a journal (a batch of
  // blobs) rolls back itself.
  const bool own_journal = oplog.import_journal() == nullptr;
  if (own_journal) oplog.begin_import_rollback_with_arena(oplog.arena().checkpoint_for_rollback());
  auto refuse = [&](SevoError e) -> support::Result<ImportStatus, SevoError> {
    if (own_journal) oplog.rollback_import();
    return support::fail(std::move(e));
  };
  auto changes = decode_oplog(oplog, blob);
  if (!changes) return refuse(changes.error());
  auto status = apply_decoded_changes_to_oplog(oplog, std::move(*changes));
  if (!status) return refuse(status.error());
  if (status->depends_on_trimmed) return refuse(SevoError::import_updates_that_depends_on_outdated_version());
  if (own_journal) oplog.commit_import_rollback();
  return status;
}

}  // namespace sevo
