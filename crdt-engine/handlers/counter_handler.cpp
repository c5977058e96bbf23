#include "sevo/handlers/counter_handler.h"

#include <cmath>

#include "sevo/handlers/handler.h"

namespace sevo {

CounterHandler CounterHandler::new_detached() { return CounterHandler(std::make_shared<Record>()); }

ContainerID CounterHandler::id() const {
  return is_attached() ? basic().id() : detached_placeholder_id(ContainerType::Counter);
}

std::string CounterHandler::debug() const {
  return is_attached() ? "CounterHandler " + basic().id().to_string() : "CounterHandler Detached";
}

support::Result<void, SevoError> CounterHandler::increment(double amount) const {
  if (!std::isfinite(amount)) {
    return support::fail(SevoError::arg_err("A counter amount must be a finite number"));
  }
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    record().value += amount;
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) {
    return txn.apply_local_op(basic().idx(), RawOpContent{amount}, EventHint{EventHint::Counter{amount}},
                              *basic().doc());
  });
}

support::Result<void, SevoError> CounterHandler::clear() const {
  const double* current = nullptr;
  SevoValue value = get_value();
  current = value.as_double();
  return decrement(current ? *current : 0.0);
}

SevoValue CounterHandler::get_value() const {
  if (is_attached()) return basic().get_value();
  std::lock_guard<std::mutex> lock(record().mutex);
  return SevoValue(record().value);
}

support::Result<CounterHandler, SevoError> CounterHandler::attach(Transaction& txn, const BasicHandler& parent,
                                                                  const ContainerID& new_id) const {
  std::shared_ptr<DocInner> doc = is_attached() ? basic().doc() : parent.doc();
  CounterHandler target{BasicHandler(new_id, doc)};
  std::unique_lock<std::mutex> lock;
  double value = 0;
  if (is_attached()) {
    const double* d = basic().get_value().as_double();
    value = d ? *d : 0.0;
  } else {
    lock = std::unique_lock<std::mutex>(record().mutex);
    value = record().value;
  }
  auto r = txn.apply_local_op(target.basic().idx(), RawOpContent{value}, EventHint{EventHint::Counter{value}}, *doc);
  if (!r) return support::propagate(std::move(r));
  if (!is_attached()) record().attached = target.basic();
  return target;
}

std::optional<CounterHandler> CounterHandler::get_attached() const {
  auto basic = attached_form();
  if (!basic) return std::nullopt;
  return CounterHandler(std::move(*basic));
}

}  // namespace sevo
