#pragma once
// Reading a fast update body into the changes an op log does not know yet.
#include <vector>

#include "sevo/changes/arena.h"
#include "sevo/changes/change.h"
#include "sevo/common/error.h"
#include "sevo/kv_store/shared_bytes.h"
#include "sevo/oplog/oplog.h"
#include "sevo/versions/version_vector.h"
#include "support/result.h"

namespace sevo {

// Orders decoded changes by Lamport number; equal numbers come in no fixed order.
void sort_by_lamport(std::vector<Change>& changes);

// Decodes every block of `body` against `arena` and keeps what `known` does
// not cover (a change reaching past a known counter is cut at it), sorted by
// Lamport number. Any malformed block fails the whole body.
support::Result<std::vector<Change>, SevoError> decode_updates(const VersionVector& known,
                                                               const SharedArena& arena,
                                                               const SharedBytes& body);

// The same against an op log's version and arena; the caller keeps the op
// log from changing during the call.
support::Result<std::vector<Change>, SevoError> decode_updates(const OpLog& oplog,
                                                               const SharedBytes& body);

// Appends the update body of every change of `oplog` beyond `from` (a
// missing peer counts as 0), never reaching below the op log's shallow start.
void write_updates_since(const OpLog& oplog, const VersionVector& from, support::Bytes& out);

// Appends the update body of the changes of `oplog` inside `spans`, each cut
// to its span. A span whose end is below its start names the counters from
// end + 1 up to start + 1; a span ending at or below 0 is skipped and a
// negative start is raised to 0.
void write_updates_in_spans(const OpLog& oplog, const std::vector<IdSpan>& spans, support::Bytes& out);

}  // namespace sevo
