#pragma once
// Emptiness and composition of event diffs: what the document state needs to
// fold a run of recorded batches into one event per container, and what
// undo and the subscribers' tools build on.
#include "sevo/event/diff.h"

namespace sevo {

// Whether the diff changes nothing. A rope holding only retains is not empty.
bool diff_is_empty(const Diff& diff);

// Folds `later` into `earlier`, so that applying the result equals applying
// both in turn. Answers false (leaving `earlier` unchanged) when the kinds
// differ or both are of an unknown kind.
bool diff_compose(Diff& earlier, const Diff& later);

}  // namespace sevo
