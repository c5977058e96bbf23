#include "sevo/txn/doc_inner.h"

namespace sevo {

DocInner::DocInner(PeerID peer, ChildHandlerFactory factory)
    : peer_(std::make_shared<std::atomic<uint64_t>>(peer)),
      factory_(std::move(factory)) {}

std::shared_ptr<DocInner> DocInner::create(PeerID peer, ChildHandlerFactory factory) {
  std::shared_ptr<DocInner> doc(new DocInner(peer, std::move(factory)));
  doc->state_ = std::make_unique<DocState>(doc->arena_, doc->config_, doc->peer_, doc);
  return doc;
}

std::shared_ptr<const ChildHandler> DocInner::attached_handler(const ContainerID& id) {
  arena_.register_container(id);
  if (!factory_) return nullptr;
  return factory_(shared_from_this(), id);
}

SevoValue DocInner::container_deep_value(ContainerIdx idx) {
  return with_state([&](DocState& state) { return state.get_container_deep_value(idx); });
}

std::optional<Transaction>& DocInner::txn_slot(const std::unique_lock<std::mutex>& lock) {
  (void)lock;
  return txn_;
}

void DocInner::start_auto_commit() {
  auto_commit_.store(true);
  std::lock_guard<std::mutex> lock(txn_mutex_);
  if (txn_ || (is_detached() && !is_detached_editing_enabled())) return;
  if (txn_start_) {
    auto start = txn_start_();
    if (!start) {
      open_failure_ = std::move(start.error());
      return;
    }
    open_failure_.reset();
    with_state([](DocState& state) { state.set_in_txn(true); });
    txn_.emplace(weak_from_this(), peer(), start->counter, start->lamport, std::move(start->frontiers));
    return;
  }
  Frontiers frontiers = with_state([](DocState& state) {
    state.set_in_txn(true);
    return state.frontiers();
  });
  txn_.emplace(weak_from_this(), peer(), next_counter_, next_lamport_, std::move(frontiers));
}

const std::optional<SevoError>& DocInner::open_failure(const std::unique_lock<std::mutex>& lock) const {
  (void)lock;
  return open_failure_;
}

std::optional<Transaction> DocInner::take_transaction() {
  std::lock_guard<std::mutex> lock(txn_mutex_);
  std::optional<Transaction> out = std::move(txn_);
  txn_.reset();
  if (out) {
    next_counter_ = out->next_counter();
    next_lamport_ = out->next_lamport();
    with_state([](DocState& state) { state.set_in_txn(false); });
  }
  return out;
}

}  // namespace sevo
