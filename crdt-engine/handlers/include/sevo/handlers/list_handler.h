#pragma once
// The handlers of the two sequence containers. A list holds values and
// child containers in order, each element named by the op that inserted
// it; a movable list also sets and moves elements in place. Both share the
// detached record shape (a vector of items) and the plain reads.
#include <unordered_map>
#include <vector>

#include "sevo/event/diff.h"
#include "sevo/handlers/basic_handler.h"
#include "sevo/handlers/cursor.h"

namespace sevo {

using ListItemsValue = std::vector<ValueOrHandler>;

// Old container id -> the id it was recreated under, for one batch of diffs
// applied by undo or revert.
using ContainerRemap = std::unordered_map<ContainerID, ContainerID>;

// What the two list kinds share: length, element reads, values.
class SequenceHandlerBase : public HandlerForm<ListItemsValue> {
 public:
  using HandlerForm::HandlerForm;

  size_t len() const;
  bool is_empty() const { return len() == 0; }
  std::optional<SevoValue> get(size_t pos) const;
  std::optional<ValueOrHandler> get_(size_t pos) const;
  // OutOfBound past the end; ArgErr "Expected container at index {}, but
  // found {}" for a plain value.
  support::Result<Handler, SevoError> get_child_handler(size_t pos) const;
  SevoValue get_value() const;
  SevoValue get_deep_value() const;
  support::Result<SevoValue, SevoError> get_deep_value_with_id() const;

 protected:
  // Copies each item of this sequence into `target` at its index through
  // `insert_value` and `insert_child`; the detached record is held for the
  // whole copy.
  template <class Target, class InsertValue, class InsertChild>
  support::Result<void, SevoError> copy_items(const Target& target, InsertValue&& insert_value,
                                              InsertChild&& insert_child) const;
};

class ListHandler : public SequenceHandlerBase {
 public:
  using SequenceHandlerBase::SequenceHandlerBase;
  static ListHandler new_detached();

  ContainerID id() const;
  std::string debug() const;

  // The id of the element's insert op; none when detached or past the end.
  std::optional<ID> get_id_at(size_t pos) const;
  std::optional<Cursor> get_cursor(size_t pos, Side side) const;

  support::Result<Handler, SevoError> insert_container(size_t pos, const Handler& child) const;
  support::Result<void, SevoError> push(SevoValue value) const;
  support::Result<std::optional<SevoValue>, SevoError> pop() const;
  support::Result<void, SevoError> delete_(size_t pos, size_t len) const;
  support::Result<void, SevoError> clear() const;

  support::Result<void, SevoError> insert_with_txn(Transaction& txn, size_t pos, SevoValue value) const;
  support::Result<Handler, SevoError> insert_container_with_txn(Transaction& txn, size_t pos,
                                                                const Handler& child) const;
  // One delete op per element, each at `pos`.
  support::Result<void, SevoError> delete_with_txn(Transaction& txn, size_t pos, size_t len) const;
  support::Result<void, SevoError> push_with_txn(Transaction& txn, SevoValue value) const;
  support::Result<std::optional<SevoValue>, SevoError> pop_with_txn(Transaction& txn) const;
  support::Result<void, SevoError> clear_with_txn(Transaction& txn) const;

  support::Result<ListHandler, SevoError> attach(Transaction& txn, const BasicHandler& parent,
                                                 const ContainerID& new_id) const;
  std::optional<ListHandler> get_attached() const;
};

class MovableListHandler : public SequenceHandlerBase {
 public:
  using SequenceHandlerBase::SequenceHandlerBase;
  static MovableListHandler new_detached();

  ContainerID id() const;
  // "MovableListHandler <id>", the placeholder id when detached.
  std::string debug() const;

  // Positions are user indices (visible elements); ops address op indices
  // (every item the state keeps).
  std::optional<Cursor> get_cursor(size_t pos, Side side) const;
  std::optional<PeerID> get_creator_at(size_t pos) const;
  std::optional<PeerID> get_last_mover_at(size_t pos) const;
  std::optional<PeerID> get_last_editor_at(size_t pos) const;
  // A multi-line diagnostic text of the items (attached) or the elements
  // (detached).
  std::string log_internal_state() const;

  support::Result<void, SevoError> insert_with_txn(Transaction& txn, size_t pos, SevoValue value) const;
  support::Result<Handler, SevoError> insert_container_with_txn(Transaction& txn, size_t pos,
                                                                const Handler& child) const;
  support::Result<void, SevoError> delete_with_txn(Transaction& txn, size_t pos, size_t len) const;
  support::Result<void, SevoError> set_with_txn(Transaction& txn, size_t pos, SevoValue value) const;
  support::Result<void, SevoError> move_with_txn(Transaction& txn, size_t from, size_t to) const;
  support::Result<void, SevoError> push_with_txn(Transaction& txn, SevoValue value) const;
  support::Result<std::optional<SevoValue>, SevoError> pop_with_txn(Transaction& txn) const;
  support::Result<void, SevoError> clear_with_txn(Transaction& txn) const;

  support::Result<void, SevoError> push(SevoValue value) const;
  support::Result<std::optional<SevoValue>, SevoError> pop() const;
  // The last element as stored: a child comes back as its handler.
  support::Result<std::optional<ValueOrHandler>, SevoError> pop_() const;
  support::Result<void, SevoError> mov(size_t from, size_t to) const;
  support::Result<void, SevoError> delete_(size_t pos, size_t len) const;
  support::Result<void, SevoError> clear() const;

  support::Result<MovableListHandler, SevoError> attach(Transaction& txn, const BasicHandler& parent,
                                                        const ContainerID& new_id) const;
  std::optional<MovableListHandler> get_attached() const;

  // Brings the list to the content the delta describes. Child containers
  // the delta deletes and inserts again are moved and keep their identity;
  // other inserted containers are created anew and recorded in `remap`.
  // Retains and deletions past the end fail before anything changes.
  support::Result<void, SevoError> apply_delta(const ListDiff& delta, ContainerRemap& remap) const;

 private:
  // User index -> op index: the user length maps to the op length.
  template <class F>
  auto with_list(F&& f) const;
};

}  // namespace sevo
