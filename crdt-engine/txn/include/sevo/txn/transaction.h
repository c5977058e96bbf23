#pragma once
// The open local transaction of one document: it numbers the local ops
// (peer, counter, Lamport), applies each to the document state at once and
// keeps the ops and their event hints until the document commits them.
//
// A transaction has no lock of its own: it lives in its document's
// transaction slot and is used only while that slot's lock is held.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sevo/changes/change.h"
#include "sevo/changes/configure.h"
#include "sevo/common/error.h"
#include "sevo/versions/frontiers.h"
#include "support/result.h"

namespace sevo {

class DocInner;

class Transaction {
 public:
  Transaction(std::weak_ptr<DocInner> doc, PeerID peer, Counter next_counter, Lamport next_lamport,
              Frontiers frontiers);

  PeerID peer() const { return peer_; }
  // The counter the next op receives: the id of a child container or tree
  // node that op creates.
  Counter next_counter() const { return next_counter_; }
  Lamport next_lamport() const { return next_lamport_; }
  Counter start_counter() const { return start_counter_; }
  Lamport start_lamport() const { return start_lamport_; }
  const Frontiers& frontiers() const { return frontiers_; }

  // Gives the op the next id, applies it to the state of `doc` under the
  // state lock and records it with its hint. Fails with UnmatchedContext
  // for another document's container, ContainerDeleted when the container
  // or one above it was removed, or the state's own error; a failed op
  // records nothing and leaves the counters as they were.
  // Requires: the caller holds `doc`'s transaction lock.
  support::Result<void, SevoError> apply_local_op(ContainerIdx container, RawOpContent content, EventHint hint,
                                                  DocInner& doc);

  bool is_empty() const { return local_ops_.empty(); }
  // Ops in application order; an op continuing the previous one is merged.
  const std::vector<Op>& local_ops() const { return local_ops_; }
  // Per container the hints of its ops, neighbours merged where they join.
  const std::unordered_map<ContainerIdx, std::vector<EventHint>>& event_hints() const { return event_hints_; }
  const std::string& origin() const { return origin_; }
  void set_origin(std::string origin) { origin_ = std::move(origin); }
  const std::shared_ptr<const std::string>& msg() const { return msg_; }
  void set_msg(std::shared_ptr<const std::string> msg) { msg_ = std::move(msg); }
  // An explicit timestamp for the change, in seconds; none lets the commit choose.
  const std::optional<int64_t>& timestamp() const { return timestamp_; }
  void set_timestamp(std::optional<int64_t> timestamp) { timestamp_ = timestamp; }
  // Moves the recorded ops and hints out for the commit.
  std::vector<Op> take_local_ops() { return std::move(local_ops_); }
  std::unordered_map<ContainerIdx, std::vector<EventHint>> take_event_hints() { return std::move(event_hints_); }

 private:
  std::weak_ptr<DocInner> doc_;
  PeerID peer_;
  Counter start_counter_;
  Counter next_counter_;
  Lamport start_lamport_;
  Lamport next_lamport_;
  Frontiers frontiers_;
  std::vector<Op> local_ops_;
  std::unordered_map<ContainerIdx, std::vector<EventHint>> event_hints_;
  std::string origin_;
  std::shared_ptr<const std::string> msg_;
  std::optional<int64_t> timestamp_;
};

}  // namespace sevo
