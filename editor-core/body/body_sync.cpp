// Sync steps of a body: imports checked on a private copy, duplicate ids
// repaired the same way on every replica, exports, and the version texts.
#include "body_internal.h"
#include "support/encoding.h"
#include "support/sha256.h"
#include "support/varint.h"

namespace sevo_body {

using namespace detail;

namespace {

// The id a duplicate node takes: a function of the id and the node alone,
// so every replica that meets the same duplicate writes the same value and
// the concurrent writes agree.
BlockId repaired_id(const std::string& id, TreeID node) {
  support::TaggedSha256 h("morva-body-duplicate-block-id-v1");
  h.field(id).field(std::to_string(node.peer)).field(std::to_string(node.counter));
  auto digest = h.finish();
  support::Uuid uuid;
  std::copy_n(digest.begin(), 16, uuid.bytes.begin());
  uuid.bytes[6] = static_cast<uint8_t>((uuid.bytes[6] & 0x0F) | 0x80);  // version 8: name-derived
  uuid.bytes[8] = static_cast<uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
  return BlockId(uuid);
}

}  // namespace

BodyResult<ImportStatus> SevoBody::import_update(support::ByteView bytes) const {
  // Try the update on a copy first: a peer's update that leaves the body
  // unreadable (bad kind, bad id, too deep) must never reach the document,
  // since an import cannot be taken back once applied.
  std::lock_guard import_lock(index_->import_mutex);
  sevo::SevoDoc trial = doc_.fork();
  if (auto r = trial.import_with(bytes, ""); !r) return support::fail(SevoBodyError::engine(r.error()));
  SUPPORT_TRY_ASSIGN(Scan trial_scan, scan_body(trial, true));

  auto status = doc_.import_with(bytes, "");
  if (!status) return support::fail(SevoBodyError::engine(status.error()));
  TreeHandler tree = body_tree(doc_);
  tree.enable_fractional_index(0);
  if (!trial_scan.duplicates.empty()) {
    // Two replicas reused one id concurrently: the node first in (peer,
    // counter) order keeps it, the others are renamed.
    SUPPORT_TRY_ASSIGN(Scan scan, scan_body(doc_, true));
    for (const auto& [id, nodes] : scan.duplicates) {
      for (size_t k = 1; k < nodes.size(); ++k) {
        SUPPORT_TRY_ASSIGN(MapHandler meta, meta_of(tree, nodes[k]));
        if (auto r = meta.insert("block_id", sevo::SevoValue(repaired_id(id, nodes[k]).str())); !r)
          return support::fail(SevoBodyError::engine(r.error()));
      }
    }
    doc_.commit();
  }
  SUPPORT_TRY(validate());
  return std::move(*status);
}

BodyResult<support::Bytes> SevoBody::export_snapshot() const {
  auto r = doc_.export_blob(sevo::ExportMode{sevo::ExportMode::Snapshot{}});
  if (!r) return support::fail(SevoBodyError::encode(r.error()));
  return std::move(*r);
}

BodyResult<support::Bytes> SevoBody::export_all_updates() const { return export_updates_since(sevo::VersionVector()); }

BodyResult<support::Bytes> SevoBody::export_updates_since(const sevo::VersionVector& from) const {
  auto r = doc_.export_blob(sevo::ExportMode{sevo::ExportMode::Updates{from}});
  if (!r) return support::fail(SevoBodyError::encode(r.error()));
  return std::move(*r);
}

sevo::VersionVector SevoBody::version_vector() const { return doc_.oplog_vv(); }

namespace {
// Counters are 32-bit: (n << 1) ^ (n >> 31) on 32 bits.
uint64_t zigzag32(int32_t n) {
  return static_cast<uint32_t>((static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31));
}
}  // namespace

std::string state_vector_b64(const sevo::VersionVector& vv) {
  support::Bytes out;
  support::write_uleb(out, vv.size());
  for (const auto& [peer, counter] : vv) {
    support::write_uleb(out, peer);
    support::write_uleb(out, zigzag32(counter));
  }
  return support::base64_encode(out);
}

std::string revision_b64(const sevo::Frontiers& frontiers) {
  auto ids = frontiers.to_sorted_vec();
  support::Bytes out;
  support::write_uleb(out, ids.size());
  for (const auto& id : ids) {
    support::write_uleb(out, id.peer);
    support::write_uleb(out, zigzag32(id.counter));
  }
  return support::base64_encode(out);
}

std::string SevoBody::state_vector_b64() const { return sevo_body::state_vector_b64(version_vector()); }
std::string SevoBody::revision_b64() const { return sevo_body::revision_b64(doc_.state_frontiers()); }

}  // namespace sevo_body
