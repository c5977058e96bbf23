#include "sevo/event/value_or_handler.h"

#include "sevo/common/value_json.h"

namespace sevo {

SevoValue ValueOrHandler::to_value() const {
  if (const auto* h = handler()) return SevoValue(h->id());
  return value_;
}

bool operator==(const ValueOrHandler& a, const ValueOrHandler& b) {
  if (a.is_handler() != b.is_handler()) return false;
  if (a.is_handler()) return a.handler()->id() == b.handler()->id();
  return *a.value() == *b.value();
}

std::ostream& operator<<(std::ostream& os, const ValueOrHandler& v) {
  if (const auto* h = v.handler()) return os << "Handler(" << h->id() << ")";
  return os << "Value(" << to_json(*v.value()) << ")";
}

}  // namespace sevo
