#pragma once
// The one interface of every container state. The document state keeps one
// state per container and calls these operations, one at a time, while it
// holds its own lock; states lock nothing themselves.
//
// Failures a caller can cause with ordinary input (a cyclic tree move, a
// list diff that does not fit, malformed snapshot bytes) are SevoError
// values. A diff or op of another container kind is a broken contract of the
// caller and stops the program ("internal error: entered unreachable code").
//
// Snapshot decoding is per kind (each state's static decode_value and
// decode_snapshot_fast); encoding is encode_snapshot here.
#include <memory>
#include <optional>
#include <vector>

#include "sevo/changes/arena.h"
#include "sevo/changes/change.h"
#include "sevo/changes/configure.h"
#include "sevo/changes/container_idx.h"
#include "sevo/common/container_id.h"
#include "sevo/common/error.h"
#include "sevo/common/value.h"
#include "sevo/common/value_register.h"
#include "sevo/event/diff.h"
#include "support/bytes.h"
#include "support/result.h"

namespace sevo {

// What a state needs of its document while it turns diffs into events: the
// shared arena (values stored there, container indices) and handlers for
// child containers. The document implements it.
class DocContext {
 public:
  virtual ~DocContext() = default;
  virtual const SharedArena& arena() const = 0;
  // The handler of a child container attached to this document; registers
  // the container in the arena when it is new.
  virtual std::shared_ptr<const ChildHandler> attached_handler(const ContainerID& id) = 0;
  // The deep value of a container (a tree node's metadata map).
  virtual SevoValue container_deep_value(ContainerIdx idx) = 0;

  // A plain value stays a value; a container id becomes its handler.
  ValueOrHandler to_value_or_handler(const SevoValue& value);
};

// What the diff operations receive besides the diff.
struct ApplyContext {
  std::weak_ptr<DocContext> doc;
  DiffApplyMode mode = DiffApplyMode::Checkout;

  // The document for the duration of a call; the document only calls while
  // it lives, so a dropped one stops the program.
  std::shared_ptr<DocContext> upgrade() const;
};

// What a local op changed beyond the state: the child containers it removed
// from this container, in the order removed.
struct LocalOpEffect {
  std::vector<ContainerID> removed_children;
};

// A new local op as the transaction made it: its exchange-form content and
// the id of its first atom.
struct RawOp {
  IdFull id;
  ContainerIdx container;
  RawOpContent content;
};

class ContainerState {
 public:
  virtual ~ContainerState() = default;

  virtual ContainerIdx container_idx() const = 0;

  virtual support::Result<LocalOpEffect, SevoError> apply_local_op(const RawOp& raw, const Op& op) = 0;
  // Checks a remote diff before a batch applies anything; a failure aborts
  // the whole batch. Accepts by default.
  virtual support::Result<void, SevoError> validate_diff(const StateDiff& diff) const;
  // The same check for a diff that will apply in `mode`: a diff some modes
  // allow (a map key removed, which only a checkout may do) is refused in
  // the others instead of stopping the program when it applies.
  virtual support::Result<void, SevoError> validate_diff_in_mode(const StateDiff& diff, DiffApplyMode mode) const;
  virtual Diff apply_diff_and_convert(StateDiff diff, const ApplyContext& ctx) = 0;
  virtual support::Result<void, SevoError> apply_diff(StateDiff diff, const ApplyContext& ctx) = 0;
  // The diff that builds the whole current content from an empty container.
  virtual Diff to_diff(DocContext& doc) const = 0;
  // This container's value; children appear as their container ids.
  virtual SevoValue get_value() const = 0;
  virtual std::optional<Index> get_child_index(const ContainerID& child) const = 0;
  virtual std::vector<ContainerID> get_child_containers() const = 0;
  virtual bool contains_child(const ContainerID& child) const = 0;
  // An independent copy for a forked document.
  virtual std::unique_ptr<ContainerState> fork(const Configure& config) const = 0;
  virtual bool is_state_empty() const = 0;

  // Appends the state's fast-snapshot bytes: value part, then state part.
  virtual void encode_snapshot(support::Bytes& out) const = 0;
};

// ---- Shared pieces of snapshot state bytes ----

// Registers values in order of first appearance; the index of a value is its
// position.
class PeerRegister {
 public:
  size_t register_peer(PeerID peer) { return register_.register_value(peer); }
  const std::vector<PeerID>& peers() const { return register_.values(); }
  size_t size() const { return register_.size(); }
  // LEB128 count, then each peer as 8 bytes little-endian.
  void write(support::Bytes& out) const;

 private:
  ValueRegister<PeerID> register_;
};

// Reads a peer table; failures are DecodeErrors "<context>: invalid peer
// table length", ": peer table byte length overflow", ": truncated peer table".
support::Result<std::vector<PeerID>, SevoError> decode_peer_table(std::string_view context,
                                                                  support::ByteReader& in);

// An encoded op id (peer index, counter, Lamport minus counter) back to an
// IdFull: the peer index must be in the table, the counter not negative and
// the Lamport number representable and not negative.
support::Result<IdFull, SevoError> decode_id_full(std::string_view context, const std::vector<PeerID>& peers,
                                                  uint64_t peer_idx, int32_t counter, int32_t lamport_sub);
// counter + offset as a Lamport number, with the same failures.
support::Result<Lamport, SevoError> decode_id_lamport(std::string_view context, int32_t counter, int32_t offset);
// The peer at an index of the table; ": peer index out of range" otherwise.
support::Result<PeerID, SevoError> decode_peer(std::string_view context, const std::vector<PeerID>& peers,
                                               uint64_t peer_idx);

// "internal error: entered unreachable code" and the program stops.
[[noreturn]] void unreachable();

}  // namespace sevo
