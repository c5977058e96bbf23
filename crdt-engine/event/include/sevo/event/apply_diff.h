#pragma once
// Bringing a plain copy of a document's content up to date from the event
// diffs: maps as maps, lists and trees as lists, text as a string. A child
// container becomes its type's empty value (deep) or a reference to its id
// (shallow). Counter and tree diffs have no value form here.
#include <span>
#include <utility>
#include <vector>

#include "sevo/common/error.h"
#include "sevo/event/diff.h"
#include "support/result.h"

namespace sevo {

// Text positions count Unicode scalars, as the text events do. A diff that
// does not fit the value (another kind, a range past the end) is an error
// and leaves the value as it was.
support::Result<void, SevoError> apply_diff(SevoValue& value, std::span<const Diff> diffs);
support::Result<void, SevoError> apply_diff_shallow(SevoValue& value, std::span<const Diff> diffs);

// One step from a container to a child: the parent and the child's place.
using PathStep = std::pair<ContainerID, Index>;

// Finds or creates the value at `path` (maps gain the entries the path
// names), then applies the diffs there. A tree node missing from its list
// drops the diffs.
support::Result<void, SevoError> apply_diff_at(SevoValue& value, std::span<const PathStep> path,
                                               std::span<const Diff> diffs);

}  // namespace sevo
