#pragma once
// The values of list and map events: a plain value, or the handler of a
// child container attached to the document. The handler layer owns the
// handler types; events only carry them behind this interface, so the
// states that build events need nothing above them.
#include <memory>
#include <ostream>

#include "sevo/common/container_id.h"
#include "sevo/common/value.h"

namespace sevo {

// A handler of one child container, as events hand it to subscribers. The
// handler layer implements it; a subscriber downcasts to the concrete kind.
class ChildHandler {
 public:
  virtual ~ChildHandler() = default;
  virtual const ContainerID& id() const = 0;
};

class ValueOrHandler {
 public:
  ValueOrHandler() = default;
  ValueOrHandler(SevoValue value) : value_(std::move(value)) {}                          // NOLINT
  ValueOrHandler(std::shared_ptr<const ChildHandler> handler) : handler_(std::move(handler)) {}  // NOLINT

  bool is_handler() const { return handler_ != nullptr; }
  // nullptr when this holds a handler.
  const SevoValue* value() const { return handler_ ? nullptr : &value_; }
  // nullptr when this holds a plain value.
  const ChildHandler* handler() const { return handler_.get(); }
  const std::shared_ptr<const ChildHandler>& shared_handler() const { return handler_; }
  // The plain value, or the container id of the handler.
  SevoValue to_value() const;

  // Values compare by content, handlers by the container they stand for.
  friend bool operator==(const ValueOrHandler& a, const ValueOrHandler& b);
  friend std::ostream& operator<<(std::ostream& os, const ValueOrHandler& v);

 private:
  SevoValue value_;                              // when there is no handler
  std::shared_ptr<const ChildHandler> handler_;  // null for a plain value
};

}  // namespace sevo
