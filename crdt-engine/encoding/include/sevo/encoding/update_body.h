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

}  // namespace sevo
