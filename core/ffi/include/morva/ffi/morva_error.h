#pragma once
// MorvaError: the one error every core method and the constructor report at
// the call interface. Internal errors become it here, at the interface.
#include <cstdint>
#include <string>
#include <utility>

#include "core/ffi/morva_core.h"
#include "morva/error/error.h"

namespace morva::ffi {

struct MorvaError {
  // Case numbers as they travel (a signed 32-bit integer, counted from 1).
  enum class Kind : int32_t {
    kVaultLocked = 1,
    kVaultAlreadyInitialized = 2,
    kVaultNotInitialized = 3,
    kWrongPassphrase = 4,
    kNotFound = 5,
    kOther = 6,
  };

  Kind kind = Kind::kOther;
  std::string message;  // only for kOther

  static MorvaError other(std::string text) { return MorvaError{Kind::kOther, std::move(text)}; }
  friend bool operator==(const MorvaError&, const MorvaError&) = default;
};

// The nested form: the case number, then for Other the message as a string.
CallBuffer lower_morva_error(const MorvaError& e);

// The identity conversion; the internal errors of the core's modules add
// overloads of to_morva_error next to this one so that a method body may
// return whichever error its routines produced.
inline MorvaError to_morva_error(MorvaError e) { return e; }

// The core's internal error at the interface: the four vault states and "not
// found" keep their own case, every other case becomes Other carrying the
// error's display text ("database error: ...", "relay error: ...").
// Consumes the error; cannot fail.
MorvaError to_morva_error(error::Error&& e);

}  // namespace morva::ffi
