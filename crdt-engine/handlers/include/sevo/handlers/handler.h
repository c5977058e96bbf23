#pragma once
// A handler of any container kind, in the declared kind order: Text, Map,
// List, MovableList, Tree, Counter, Unknown.
#include <variant>

#include "sevo/handlers/basic_handler.h"
#include "sevo/handlers/counter_handler.h"
#include "sevo/handlers/list_handler.h"
#include "sevo/handlers/map_handler.h"
#include "sevo/handlers/text_handler.h"
#include "sevo/handlers/tree_handler.h"

namespace sevo {

// A container of a kind this build does not know: always attached; its
// value is Null and it takes no edits.
class UnknownHandler {
 public:
  explicit UnknownHandler(BasicHandler basic) : basic_(std::move(basic)) {}
  const BasicHandler& basic() const { return basic_; }
  const ContainerID& id() const { return basic_.id(); }
  bool is_deleted() const { return basic_.is_deleted(); }
  friend bool operator==(const UnknownHandler&, const UnknownHandler&) = default;

 private:
  BasicHandler basic_;
};

class Handler {
 public:
  using Variant =
      std::variant<TextHandler, MapHandler, ListHandler, MovableListHandler, TreeHandler, CounterHandler, UnknownHandler>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  Handler(T&& h) : v_(std::forward<T>(h)) {}  // NOLINT: every kind is a Handler

  // The attached handler of the id's kind; registers the id in the arena.
  static Handler new_attached(const ContainerID& id, std::shared_ptr<DocInner> doc);
  // An empty detached handler; the Unknown kind has no detached form (ArgErr).
  static support::Result<Handler, SevoError> new_detached(ContainerType kind);

  // Attached: its id; detached: the placeholder id of its kind.
  ContainerID id() const;
  ContainerType c_type() const;
  std::shared_ptr<DocInner> doc() const;
  bool is_attached() const;
  bool is_deleted() const;
  support::Result<void, SevoError> clear() const;
  // Unknown kinds answer Null.
  SevoValue get_value() const;
  SevoValue get_deep_value() const;
  support::Result<Handler, SevoError> attach(Transaction& txn, const BasicHandler& parent,
                                             const ContainerID& new_id) const;
  std::optional<Handler> get_attached() const;
  std::string debug() const;

  // The handler of kind T inside, or nullptr.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&v_);
  }
  const Variant& variant() const { return v_; }

  friend bool operator==(const Handler&, const Handler&) = default;

 private:
  Variant v_;
};

// Whether `child` is the detached value behind `record` or holds it among
// its detached children: inserting it there would make a value that
// contains itself. Takes the records' locks one at a time, never the lock of
// `record` itself.
bool detached_holds(const Handler& child, const void* record);

// Refuses to copy an attached container into itself or into one of its own
// descendants (the copy would contain the copy without end): ArgErr.
support::Result<void, SevoError> ensure_not_copied_into_itself(const BasicHandler& target, const Handler& child);

// Wraps a kind's result as a Handler result.
template <class T>
support::Result<Handler, SevoError> to_handler_result(support::Result<T, SevoError> r) {
  if (!r) return support::propagate(std::move(r));
  return Handler(std::move(*r));
}

}  // namespace sevo
