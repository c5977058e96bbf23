#pragma once
// The handler of a counter container: a number that peers change by adding
// amounts, so that concurrent changes add up.
#include "sevo/handlers/basic_handler.h"

namespace sevo {

class CounterHandler : public HandlerForm<double> {
 public:
  using HandlerForm::HandlerForm;
  static CounterHandler new_detached();

  ContainerID id() const;
  std::string debug() const;

  // NaN and infinite amounts are refused (ArgErr): one such op would make
  // the counter unusable on every peer for good.
  support::Result<void, SevoError> increment(double amount) const;
  support::Result<void, SevoError> decrement(double amount) const { return increment(-amount); }
  // Subtracts the current value, so that concurrent increments still count.
  support::Result<void, SevoError> clear() const;

  SevoValue get_value() const;
  SevoValue get_deep_value() const { return get_value(); }
  support::Result<CounterHandler, SevoError> attach(Transaction& txn, const BasicHandler& parent,
                                                    const ContainerID& new_id) const;
  std::optional<CounterHandler> get_attached() const;
};

}  // namespace sevo
