#include "sevo/txn/transaction.h"

#include <limits>

#include "sevo/txn/doc_inner.h"
#include "support/fatal.h"

namespace sevo {

Transaction::Transaction(std::weak_ptr<DocInner> doc, PeerID peer, Counter next_counter, Lamport next_lamport,
                         Frontiers frontiers)
    : doc_(std::move(doc)),
      peer_(peer),
      start_counter_(next_counter),
      next_counter_(next_counter),
      start_lamport_(next_lamport),
      next_lamport_(next_lamport),
      frontiers_(std::move(frontiers)) {}

support::Result<void, SevoError> Transaction::apply_local_op(ContainerIdx container, RawOpContent content,
                                                             EventHint hint, DocInner& doc) {
  std::shared_ptr<DocInner> own = doc_.lock();
  if (own.get() != &doc) {
    PeerID expected = own ? own->peer() : doc.peer();
    return support::fail(SevoError::unmatched_context(expected, doc.peer()));
  }
  size_t len = content.atom_len();
  support::check(len > 0, "assertion failed: len > 0");
  // Counters and Lamport numbers are 32-bit; a transaction that would run
  // past them cannot be numbered.
  if (len > static_cast<size_t>(std::numeric_limits<Counter>::max() - next_counter_) ||
      len > static_cast<size_t>(std::numeric_limits<Lamport>::max() - next_lamport_)) {
    return support::fail(SevoError::out_of_bound(len, 0, "op counter overflow"));
  }
  RawOp raw{IdFull{peer_, next_lamport_, next_counter_}, container, content};
  auto applied = doc.with_state([&](DocState& state) -> support::Result<Op, SevoError> {
    if (state.is_container_deleted(container)) {
      return support::fail(SevoError::container_deleted(*doc.arena().get_container_id(container)));
    }
    Op op = doc.arena().inner_convert_op(std::move(content), next_counter_, container);
    auto r = state.apply_local_op(raw, op);
    if (!r) return support::propagate(std::move(r));
    return op;
  });
  if (!applied) return support::propagate(std::move(applied));
  next_counter_ += static_cast<Counter>(len);
  next_lamport_ += static_cast<Lamport>(len);

  std::vector<EventHint>& hints = event_hints_[container];
  if (!hints.empty() && hints.back().can_merge(hint)) {
    hints.back().merge_right(hint);
  } else {
    hints.push_back(std::move(hint));
  }
  if (!local_ops_.empty() && local_ops_.back().is_mergable(*applied)) {
    local_ops_.back().merge(*applied);
  } else {
    local_ops_.push_back(std::move(*applied));
  }
  return {};
}

}  // namespace sevo
