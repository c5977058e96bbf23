#pragma once
// The error of a core object method: the core's internal error, or a
// message that crosses the call interface as `Other` exactly as it is (a
// failed room flush, a wrong request shape, "failed to start runtime: ...").
//
// Lowering to the application's MorvaError: an internal error whose
// is_state() is true keeps its case (VaultLocked, VaultAlreadyInitialized,
// VaultNotInitialized, WrongPassphrase, NotFound); every other internal
// error becomes Other with its text(); an `other` becomes Other with
// message().
#include <optional>
#include <string>

#include "morva/error/error.h"
#include "support/result.h"

namespace morva::ffi {

class CoreError {
 public:
  // Implicit, so method bodies can fail with an internal error directly.
  CoreError(error::Error e) : internal_(std::move(e)) {}  // NOLINT
  static CoreError other(std::string message) {
    CoreError c;
    c.message_ = std::move(message);
    return c;
  }

  bool is_other() const { return !internal_.has_value(); }
  // The internal error; requires !is_other().
  const error::Error& internal() const { return *internal_; }
  // The text the application receives as `Other` (or the state's text).
  std::string message() const { return internal_ ? internal_->text() : message_; }

 private:
  CoreError() = default;
  std::optional<error::Error> internal_;
  std::string message_;
};

template <class T>
using CoreResult = support::Result<T, CoreError>;

}  // namespace morva::ffi
