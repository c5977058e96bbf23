#pragma once
// Newest-first walks over stored changes: the changes of one peer's counter
// range, stepping back through its blocks, and the merge of several such
// walks in descending Lamport order.
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "sevo/change_store/change_store.h"
#include "sevo/change_store/changes_block.h"

namespace sevo {

class PeerChangesIter {
 public:
  // `blocks` oldest first, each with its change list parsed; the walk starts
  // at change `index` of the newest block and stops before the first change
  // that ends below `lower_bound`.
  PeerChangesIter(std::deque<SharedBlock> blocks, size_t index, Counter lower_bound);

  // The next change, newest first; nothing when the walk is over (the
  // iterator is then left as it was).
  std::optional<StoredChange> next();
  // The Lamport number of the change the next step returns; 0 when no block is left.
  Lamport current_lamport() const;

 private:
  std::deque<SharedBlock> blocks_;
  size_t index_;
  Counter lower_bound_;
};

// The changes of several peers, newest (highest Lamport number) first.
class MergedChangeIter {
 public:
  explicit MergedChangeIter(std::vector<PeerChangesIter> peers);
  // When the walk of one peer ends, the others go on: every change of
  // every range is returned before the merge ends.
  std::optional<StoredChange> next();

 private:
  std::vector<PeerChangesIter> heap_;
};

}  // namespace sevo
