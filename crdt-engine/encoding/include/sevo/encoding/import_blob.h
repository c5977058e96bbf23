#pragma once
// The changes a parsed export blob adds to an op log.
#include <vector>

#include "sevo/changes/change.h"
#include "sevo/common/error.h"
#include "sevo/encoding/export_blob.h"
#include "sevo/oplog/oplog.h"
#include "sevo/versions/version_vector.h"
#include "support/result.h"

namespace sevo {

// The changes of `blob` beyond the op log's version, cut where they reach
// past it, sorted by Lamport number. A snapshot's op-log section is read
// into a fresh store, so the op log itself is never changed; the outdated
// modes are refused.
support::Result<std::vector<Change>, SevoError> decode_oplog(const OpLog& oplog, const ParsedBlob& blob);

// What a blob holds, read without touching any document. Kinds are ordered
// so that a batch of blobs sorts snapshots first.
enum class BlobKind : uint8_t { Snapshot, ShallowSnapshot, Updates };

struct BlobMetadata {
  VersionVector from_vv;    // per peer the lowest counter the blob carries
  VersionVector to_vv;      // per peer the end counter the blob carries
  Frontiers base_frontiers; // ids outside the blob its changes depend on
  int64_t first_timestamp = 0;
  int64_t last_timestamp = 0;
  size_t change_count = 0;
  BlobKind kind = BlobKind::Updates;
};

// The metadata of an update blob (mode 4), its changes decoded against a
// fresh arena; the outdated modes are refused.
support::Result<BlobMetadata, SevoError> decode_updates_blob_meta(const ParsedBlob& blob);

// The metadata of a snapshot blob (mode 3): its section lengths must fill
// the body exactly (the corruption error otherwise), and its op-log section
// is loaded into a temporary op log. The state is not read.
support::Result<BlobMetadata, SevoError> decode_snapshot_blob_meta(const ParsedBlob& blob);

// The metadata of any blob, read without touching a document; the checksum
// is checked when asked.
support::Result<BlobMetadata, SevoError> decode_import_blob_meta(support::ByteView blob, bool check_checksum);

// Decodes the changes of a parsed blob and appends them to the op log. A
// change that depends on history before a shallow op log's start fails the
// import with ImportUpdatesThatDependsOnOutdatedVersion. Every failure
// leaves the op log, its change store, pending changes and arena as they
// were; when the caller keeps an import journal already, restoring them is
// the caller's rollback.
support::Result<ImportStatus, SevoError> import_decoded_changes(OpLog& oplog, const ParsedBlob& blob);

}  // namespace sevo
