#pragma once
// The changes a parsed export blob adds to an op log.
#include <vector>

#include "sevo/changes/change.h"
#include "sevo/common/error.h"
#include "sevo/encoding/export_blob.h"
#include "sevo/oplog/oplog.h"
#include "support/result.h"

namespace sevo {

// The changes of `blob` beyond the op log's version, cut where they reach
// past it, sorted by Lamport number. A snapshot's op-log section is read
// into a fresh store, so the op log itself is never changed; the outdated
// modes are refused.
support::Result<std::vector<Change>, SevoError> decode_oplog(const OpLog& oplog, const ParsedBlob& blob);

}  // namespace sevo
