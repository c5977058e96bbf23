#pragma once
// The two roads a document's bytes take, over its op log and state: export
// by mode, and import of one blob. The document calls these with its op-log
// lock held (and its state lock after it) and turns the results into events
// and checkouts.
#include <optional>

#include "sevo/common/error.h"
#include "sevo/encoding/export_mode.h"
#include "sevo/encoding/snapshot.h"
#include "sevo/oplog/oplog.h"
#include "sevo/state/doc_state.h"
#include "support/bytes.h"
#include "support/result.h"

namespace sevo {

// Every id must name an op the op log holds, at or after its shallow start;
// FrontiersNotFound with the frontiers' text otherwise.
support::Result<void, SevoEncodeError> check_frontiers_exportable(const OpLog& oplog, const Frontiers& frontiers);

// The blob of one export mode. The caller has committed the open
// transaction. Exports that need the state at a version other than the one
// it shows (a snapshot at an older version, a shallow or state-only snapshot
// starting elsewhere than where the state and history already are) need a
// checkout, which belongs to the document: they fail with an internal
// "Not implemented: " error here.
support::Result<support::Bytes, SevoEncodeError> export_blob(const OpLog& oplog, DocState& state,
                                                             const ExportMode& mode);

// What importing one blob did.
struct BlobImport {
  ImportStatus status;
  // A snapshot was loaded into the empty document: the state already holds
  // the loaded version (unless needs_checkout). Otherwise only the op log
  // changed and the document brings the state forward with a diff.
  bool loaded_snapshot = false;
  bool needs_checkout = false;
};

// Imports one blob: a snapshot into an empty document is loaded whole (op
// log and state); any other blob adds its changes to the op log. The
// checksum is checked first. A failed import leaves the op log, the change
// store, the arena and the state as they were.
support::Result<BlobImport, SevoError> import_blob(OpLog& oplog, DocState& state, support::ByteView blob);

}  // namespace sevo
