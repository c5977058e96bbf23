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

// What an export at another version needs of the document: moving the
// state to a version without emitting events, and the attachment flag. The
// document implements it over its checkout.
class VersionExcursion {
 public:
  virtual ~VersionExcursion() = default;
  virtual support::Result<void, SevoError> checkout_quietly(const Frontiers& to) = 0;
  virtual bool is_detached() const = 0;
  virtual void set_detached(bool detached) = 0;
  // Drops the events the checkouts queued.
  virtual void drop_pending_events() = 0;
};

// The body of a snapshot of the history and state as they were at
// `version`: the state is checked out there and always put back (version
// and attachment) afterwards. A shallow document refuses with
// "Not implemented: fork_at on shallow docs". The op log and state must not
// change meanwhile except through the excursion's checkouts.
support::Result<void, SevoEncodeError> encode_snapshot_at(const OpLog& oplog, DocState& state,
                                                          VersionExcursion& excursion, const Frontiers& version,
                                                          support::Bytes& out);

// The start version of a shallow or state-only export for `requested`:
// several ids are reduced pairwise to their common ancestors until one
// remains (no progress: the empty version), an id on a style start moves to
// the op after it, and a start before the op log's own shallow start is
// replaced by that start.
Frontiers choose_shallow_start(const OpLog& oplog, const Frontiers& requested);

// The body of a shallow snapshot: the history from the start chosen for
// `requested`, the state at that start (with its version under "fr"), and,
// when more than 256 ops follow the start, the latest states that differ
// from it. A document that is already shallow at that start and shows its
// latest version reuses its stored start state without a checkout.
support::Result<void, SevoEncodeError> export_shallow_snapshot(const OpLog& oplog, DocState& state,
                                                               VersionExcursion& excursion,
                                                               const Frontiers& requested, support::Bytes& out);

// The body of a state-only snapshot at `requested`: the history from the
// chosen start to `requested`, the state at the start (with "fr") and the
// states at `requested` that differ from it.
support::Result<void, SevoEncodeError> export_state_only_snapshot(const OpLog& oplog, DocState& state,
                                                                  VersionExcursion& excursion,
                                                                  const Frontiers& requested, support::Bytes& out);

// The blob of one export mode. The caller has committed the open
// transaction. Exports that need the state at a version other than the one
// it shows need `excursion`; without one they fail with an internal
// "Not implemented: " error, and only those that find the state where they
// need it succeed.
support::Result<support::Bytes, SevoEncodeError> export_blob(const OpLog& oplog, DocState& state,
                                                             const ExportMode& mode,
                                                             VersionExcursion* excursion = nullptr);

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
