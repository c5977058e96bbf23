#pragma once
// The handler of a map container: string keys to plain values or child
// containers. Attached maps read the document state and record map-set ops;
// detached maps keep their entries until they are copied into a document.
#include <map>
#include <string>
#include <vector>

#include "sevo/handlers/basic_handler.h"

namespace sevo {

class TextHandler;
class ListHandler;
class MovableListHandler;
class TreeHandler;
class CounterHandler;

using MapEntriesValue = std::map<std::string, ValueOrHandler>;

class MapHandler : public HandlerForm<MapEntriesValue> {
 public:
  using HandlerForm::HandlerForm;
  static MapHandler new_detached();

  ContainerID id() const;
  // "MapHandler Detached" or "MapHandler <id>".
  std::string debug() const;

  // ---- reads ----
  // A mergeable child's marker reads as the child's Container value.
  std::optional<SevoValue> get(std::string_view key) const;
  std::optional<ValueOrHandler> get_(std::string_view key) const;
  bool contains_key(std::string_view key) const { return get(key).has_value(); }
  // ArgErr "Key {} does not exist" or "Expected Handler but found {}".
  support::Result<Handler, SevoError> get_child_handler(std::string_view key) const;
  size_t len() const;
  bool is_empty() const { return len() == 0; }
  std::vector<InternalString> keys() const;
  std::vector<ValueOrHandler> values() const;
  // The peer of the last op that set or deleted the key; none when
  // detached or the key never had an entry.
  std::optional<PeerID> get_last_editor(std::string_view key) const;
  support::Result<SevoValue, SevoError> get_deep_value_with_id() const;
  SevoValue get_value() const;
  SevoValue get_deep_value() const;

  // ---- edits ----
  support::Result<void, SevoError> insert(std::string_view key, SevoValue value) const;
  // As insert, but records the op even when the key holds an equal value.
  support::Result<void, SevoError> insert_always(std::string_view key, SevoValue value) const;
  support::Result<Handler, SevoError> insert_container(std::string_view key, const Handler& child) const;
  support::Result<void, SevoError> delete_(std::string_view key) const;
  support::Result<void, SevoError> clear() const;
  support::Result<void, SevoError> insert_with_txn(Transaction& txn, std::string_view key, SevoValue value) const;
  support::Result<void, SevoError> delete_with_txn(Transaction& txn, std::string_view key) const;
  support::Result<void, SevoError> clear_with_txn(Transaction& txn) const;
  support::Result<Handler, SevoError> insert_container_with_txn(Transaction& txn, std::string_view key,
                                                                const Handler& child) const;

  // ---- mergeable children: the same container for every peer that asks ----
  support::Result<MapHandler, SevoError> ensure_mergeable_map(std::string_view key) const;
  support::Result<ListHandler, SevoError> ensure_mergeable_list(std::string_view key) const;
  support::Result<TextHandler, SevoError> ensure_mergeable_text(std::string_view key) const;
  support::Result<TreeHandler, SevoError> ensure_mergeable_tree(std::string_view key) const;
  support::Result<CounterHandler, SevoError> ensure_mergeable_counter(std::string_view key) const;
  support::Result<MovableListHandler, SevoError> ensure_mergeable_movable_list(std::string_view key) const;

  // Copies this map into the new container `new_id` (recorded by the
  // caller) of the parent's document.
  support::Result<MapHandler, SevoError> attach(Transaction& txn, const BasicHandler& parent,
                                                const ContainerID& new_id) const;
  std::optional<MapHandler> get_attached() const;

 private:
  support::Result<void, SevoError> insert_steps(Transaction& txn, std::string_view key, SevoValue value,
                                                bool skip_equal) const;
  support::Result<Handler, SevoError> ensure_mergeable(std::string_view key, ContainerType kind) const;
};

}  // namespace sevo
