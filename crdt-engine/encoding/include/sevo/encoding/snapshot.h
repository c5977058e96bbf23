#pragma once
// Fast snapshots of a document: gathering the three sections from the op
// log and the state, writing them as a mode-3 blob, and loading a body into
// an empty op log and state.
//
// Lock order as everywhere in the engine: the caller holds the op log's lock
// before the state's for every call here.
#include <optional>

#include "sevo/common/error.h"
#include "sevo/encoding/encode_mode.h"
#include "sevo/kv_store/shared_bytes.h"
#include "sevo/oplog/oplog.h"
#include "sevo/state/doc_state.h"
#include "sevo/versions/version_vector.h"
#include "support/bytes.h"
#include "support/result.h"

namespace sevo {

// The three sections of a fast snapshot body, owned.
struct SnapshotParts {
  SharedBytes oplog;
  std::optional<SharedBytes> state;  // none: the snapshot carries no state ("E")
  SharedBytes shallow_root_state;    // empty for a complete history
};

// Appends the body of `parts`; a section too long for its 32-bit length
// field fails with "snapshot length overflow" before anything is appended.
support::Result<void, SevoEncodeError> write_snapshot_body(const SnapshotParts& parts, support::Bytes& out);

// The version vector of a shallow start, in which every id of the start
// names an op after the start (it travels with the history); none when the
// start is not in the history.
std::optional<VersionVector> shallow_start_vv(const AppDag& dag, const Frontiers& start);
// The ops of `latest` beyond `start` (negative counters count as 0).
uint64_t ops_after_start(const VersionVector& latest, const VersionVector& start);

// At most this many ops after a shallow start travel without a state section:
// the loader rebuilds the current state from the start state and the history.
inline constexpr uint64_t kMaxOpsForStatelessSnapshot = 256;

// The sections of a snapshot of the document at its latest version. A
// complete history exports the change store and the container store; a
// shallow one (its state holds a shallow root) exports the history from its
// own start, the stored start state and, when more than 256 ops follow the
// start, the containers whose state differs from the start. The state must
// show the op log's latest version (the document checks it out first);
// otherwise, and inside a transaction, this is an internal error.
support::Result<SnapshotParts, SevoEncodeError> gather_snapshot(const OpLog& oplog, DocState& state);

// A whole mode-3 blob of gather_snapshot's sections, its buffer sized in
// advance to the blob's exact length.
support::Result<support::Bytes, SevoEncodeError> export_snapshot(const OpLog& oplog, DocState& state);

// Loads a stored history (the op-log section) into an empty op log: its
// version, its shallow start, its op count. A history whose version claims
// ops that its blocks do not hold, whose blocks overlap or leave gaps, or
// whose dependencies lie outside its version is refused as corrupt; the
// caller rolls the op log back then.
support::Result<void, SevoError> load_oplog_section(OpLog& oplog, SharedBytes bytes);

// What loading a snapshot did.
struct SnapshotImport {
  VersionRange imported;  // per peer of the loaded version: 0 to its counter
  // The snapshot carried no current state: the document must check the
  // state out to the op log's latest version.
  bool needs_checkout = false;
};

// Loads the sections into an empty op log and state. The checks that the
// document is empty come first and change nothing; any later failure leaves
// both empty again (op log rolled back to the arena as it was, state reset).
support::Result<SnapshotImport, SevoError> install_snapshot(const SnapshotParts& parts, OpLog& oplog,
                                                            DocState& state);

// Reads a fast snapshot body of a blob of `mode` and installs it. The body
// is parsed whole before anything changes.
support::Result<SnapshotImport, SevoError> decode_snapshot(OpLog& oplog, DocState& state, EncodeMode mode,
                                                           support::ByteView body);

}  // namespace sevo
