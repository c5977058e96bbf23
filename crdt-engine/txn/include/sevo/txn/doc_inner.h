#pragma once
// The inner record of a document as its handlers share it: the arena, the
// state behind the state lock, the transaction slot behind the transaction
// lock, the configuration and the two editing flags. Every handler holds it
// by shared pointer; the document wraps it.
//
// Locks (crdt-engine/LOCK_ORDER.md): the transaction lock is taken before
// the state lock and never while the state lock is held. Reads take only the
// state lock.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "sevo/state/doc_state.h"
#include "sevo/txn/transaction.h"

namespace sevo {

class DocInner final : public DocContext, public std::enable_shared_from_this<DocInner> {
 public:
  // Forms the handler of a child container for events; the handler layer
  // supplies it, since it sits above this record.
  using ChildHandlerFactory =
      std::function<std::shared_ptr<const ChildHandler>(const std::shared_ptr<DocInner>&, const ContainerID&)>;

  // Where a new transaction starts: the counter and Lamport number of its
  // first op and the version it builds on. The document that owns the op
  // log supplies it; an error keeps the transaction from opening.
  struct TxnStart {
    Counter counter = 0;
    Lamport lamport = 0;
    Frontiers frontiers;
  };
  // Called with the transaction lock held; it may take the op log and state
  // locks, which come after it.
  using TxnStartSource = std::function<support::Result<TxnStart, SevoError>()>;

  static std::shared_ptr<DocInner> create(PeerID peer, ChildHandlerFactory factory = nullptr);
  DocInner(const DocInner&) = delete;
  DocInner& operator=(const DocInner&) = delete;

  // ---- DocContext ----
  const SharedArena& arena() const override { return arena_; }
  std::shared_ptr<const ChildHandler> attached_handler(const ContainerID& id) override;
  // Takes the state lock: never call it while holding that lock.
  SevoValue container_deep_value(ContainerIdx idx) override;

  const Configure& config() const { return config_; }
  PeerID peer() const { return peer_->load(); }
  // Requires: no transaction is open (the next one is numbered for `peer`).
  void set_peer(PeerID peer) { peer_->store(peer); }

  // Runs `f(DocState&)` under the state lock and answers its result.
  template <class F>
  auto with_state(F&& f) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return f(*state_);
  }

  // ---- transaction slot ----
  std::unique_lock<std::mutex> lock_txn() { return std::unique_lock<std::mutex>(txn_mutex_); }
  // Requires: `lock` holds this document's transaction lock.
  std::optional<Transaction>& txn_slot(const std::unique_lock<std::mutex>& lock);
  // Turns auto-commit on and opens a transaction in the slot unless one is
  // open or the document is detached with detached editing off. Takes the
  // transaction lock itself.
  void start_auto_commit();
  // Takes the open transaction out of the slot (the commit's first step);
  // the document's next ops continue after its counters.
  std::optional<Transaction> take_transaction();
  bool auto_commit() const { return auto_commit_.load(); }
  void set_auto_commit(bool on) { auto_commit_.store(on); }
  // Set once by the owning document before it is shared. Without one, a
  // transaction continues after the last one this record opened.
  void set_txn_start_source(TxnStartSource source) { txn_start_ = std::move(source); }
  // Why the last attempt to open a transaction failed, if it did.
  // Requires: `lock` holds this document's transaction lock.
  const std::optional<SevoError>& open_failure(const std::unique_lock<std::mutex>& lock) const;

  // ---- editing flags ----
  // Whether the document shows a version other than its latest.
  bool is_detached() const { return detached_.load(); }
  void set_detached(bool detached) { detached_.store(detached); }
  bool is_detached_editing_enabled() const { return config_.editable_detached_mode->load(); }

 private:
  DocInner(PeerID peer, ChildHandlerFactory factory);

  SharedArena arena_;
  Configure config_;
  SharedPeer peer_;
  ChildHandlerFactory factory_;

  std::mutex txn_mutex_;
  std::optional<Transaction> txn_;  // guarded by txn_mutex_
  Counter next_counter_ = 0;        // guarded by txn_mutex_
  Lamport next_lamport_ = 0;        // guarded by txn_mutex_
  std::optional<SevoError> open_failure_;  // guarded by txn_mutex_
  TxnStartSource txn_start_;

  std::mutex state_mutex_;
  std::unique_ptr<DocState> state_;  // guarded by state_mutex_

  std::atomic<bool> detached_{false};
  std::atomic<bool> auto_commit_{false};
};

}  // namespace sevo
