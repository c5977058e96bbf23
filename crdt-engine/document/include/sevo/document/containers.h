#pragma once
// The typed containers the rest of the system reads and edits a document
// through. Each is its kind's handler (so every engine operation stays at
// hand through `to_handler`) with the reads and results the callers see:
// map entries come back as `ValueOrContainer` (a mergeable child's marker
// as the child itself), mergeable children as typed containers, tree
// metadata as a `SevoMap`. Attached containers edit in the document's open
// transaction; a default-constructed one is detached and lives on its own
// until it is inserted into a document.
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "sevo/handlers/handler.h"

namespace sevo {

class ValueOrContainer;
class SevoText;

class SevoMap : public MapHandler {
 public:
  SevoMap() : MapHandler(MapHandler::new_detached()) {}
  explicit SevoMap(MapHandler h) : MapHandler(std::move(h)) {}
  const MapHandler& to_handler() const { return *this; }

  // None when the key is absent; a child container (a mergeable child's
  // marker included) as its typed container; else the plain value.
  std::optional<ValueOrContainer> get(std::string_view key) const;
  // Every entry of the current state in key order, values as `get` gives them.
  void for_each(const std::function<void(std::string_view, const ValueOrContainer&)>& visit) const;

  // The child container every peer that asks for this key shares. Fails on
  // a detached map and on a key holding another value (which it keeps).
  support::Result<SevoMap, SevoError> ensure_mergeable_map(std::string_view key) const;
  support::Result<SevoText, SevoError> ensure_mergeable_text(std::string_view key) const;
};

class SevoText : public TextHandler {
 public:
  SevoText() : TextHandler(TextHandler::new_detached()) {}
  explicit SevoText(TextHandler h) : TextHandler(std::move(h)) {}
  const TextHandler& to_handler() const { return *this; }
};

class SevoList : public ListHandler {
 public:
  SevoList() : ListHandler(ListHandler::new_detached()) {}
  explicit SevoList(ListHandler h) : ListHandler(std::move(h)) {}
  const ListHandler& to_handler() const { return *this; }
};

class SevoMovableList : public MovableListHandler {
 public:
  SevoMovableList() : MovableListHandler(MovableListHandler::new_detached()) {}
  explicit SevoMovableList(MovableListHandler h) : MovableListHandler(std::move(h)) {}
  const MovableListHandler& to_handler() const { return *this; }
};

class SevoCounter : public CounterHandler {
 public:
  SevoCounter() : CounterHandler(CounterHandler::new_detached()) {}
  explicit SevoCounter(CounterHandler h) : CounterHandler(std::move(h)) {}
  const CounterHandler& to_handler() const { return *this; }
};

class SevoTree : public TreeHandler {
 public:
  SevoTree() : TreeHandler(TreeHandler::new_detached()) {}
  explicit SevoTree(TreeHandler h) : TreeHandler(std::move(h)) {}
  const TreeHandler& to_handler() const { return *this; }

  // None when the node does not exist.
  std::optional<TreeParentId> parent(TreeID node) const { return get_node_parent(node); }
  support::Result<SevoMap, SevoError> get_meta(TreeID node) const;
  // Live nodes in traversal order, then (when asked) the deleted ones.
  std::vector<TreeNodeRecord> get_nodes(bool with_deleted) const;
};

class SevoUnknown : public UnknownHandler {
 public:
  explicit SevoUnknown(UnknownHandler h) : UnknownHandler(std::move(h)) {}
  const UnknownHandler& to_handler() const { return *this; }
};

// Any typed container.
using Container = std::variant<SevoList, SevoMap, SevoText, SevoTree, SevoMovableList, SevoCounter, SevoUnknown>;

// The typed container of a handler of any kind.
Container to_container(const Handler& handler);
ContainerID container_id(const Container& container);

// A read result: a plain value or a typed container.
class ValueOrContainer {
 public:
  ValueOrContainer(SevoValue value) : v_(std::move(value)) {}          // NOLINT: either case converts
  ValueOrContainer(Container container) : v_(std::move(container)) {}  // NOLINT

  bool is_value() const { return std::holds_alternative<SevoValue>(v_); }
  // nullptr for the other case.
  const SevoValue* value() const { return std::get_if<SevoValue>(&v_); }
  const Container* container() const { return std::get_if<Container>(&v_); }
  template <class T>
  const T* as() const {
    const Container* c = container();
    return c ? std::get_if<T>(c) : nullptr;
  }

  // The value with every container replaced by its deep value: a text as
  // its string, a counter as its number, an unknown kind as null.
  SevoValue get_deep_value() const;

 private:
  std::variant<SevoValue, Container> v_;
};

// An event or read item in its public form.
ValueOrContainer to_value_or_container(const ValueOrHandler& item);

}  // namespace sevo
