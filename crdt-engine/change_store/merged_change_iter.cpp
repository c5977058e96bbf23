#include "sevo/change_store/merged_change_iter.h"

#include <algorithm>

#include "support/fatal.h"

namespace sevo {

PeerChangesIter::PeerChangesIter(std::deque<SharedBlock> blocks, size_t index,
                                 Counter lower_bound)
    : blocks_(std::move(blocks)), index_(index), lower_bound_(lower_bound) {}

Lamport PeerChangesIter::current_lamport() const {
  if (blocks_.empty()) return 0;
  const auto& changes = blocks_.back()->changes();
  support::check(changes != nullptr && index_ < changes->size(), "a walked block holds no parsed change there");
  return (*changes)[index_].lamport;
}

std::optional<StoredChange> PeerChangesIter::next() {
  if (blocks_.empty()) return std::nullopt;
  SharedBlock block = blocks_.back();
  const auto& changes = block->changes();
  support::check(changes != nullptr && index_ < changes->size(), "a walked block holds no parsed change there");
  const Change& c = (*changes)[index_];
  if (c.ctr_end() - 1 < lower_bound_) return std::nullopt;
  StoredChange out(block, index_);
  if (index_ == 0) {
    blocks_.pop_back();
    if (!blocks_.empty()) {
      const auto& older = blocks_.back()->changes();
      support::check(older != nullptr && !older->empty(), "a walked block holds no parsed change");
      index_ = older->size() - 1;
    }
  } else {
    --index_;
  }
  return out;
}

namespace {
bool lower(const PeerChangesIter& a, const PeerChangesIter& b) { return a.current_lamport() < b.current_lamport(); }
}  // namespace

MergedChangeIter::MergedChangeIter(std::vector<PeerChangesIter> peers) : heap_(std::move(peers)) {
  std::make_heap(heap_.begin(), heap_.end(), lower);
}

std::optional<StoredChange> MergedChangeIter::next() {
  while (!heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), lower);
    std::optional<StoredChange> c = heap_.back().next();
    if (c) {
      std::push_heap(heap_.begin(), heap_.end(), lower);
      return c;
    }
    // This peer's range is done; the other peers still hold changes.
    heap_.pop_back();
  }
  return std::nullopt;
}

}  // namespace sevo
