#pragma once
// The two errors a core call can end with: the core's own MorvaError, which
// the application decides on by case, and BindingError, raised by the
// bindings themselves (a failure inside the core, a result that does not
// decode, a call that was cancelled or ran out of time).
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "support/result.h"

namespace morva::app::bindings {

struct MorvaError {
  // Case numbers as they travel: a big-endian i32 counted from 1.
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
  // "morva::app::bindings::MorvaError.WrongPassphrase", or for Other
  // "morva::app::bindings::MorvaError.Other(message: \"...\")".
  std::string description() const;
  friend bool operator==(const MorvaError&, const MorvaError&) = default;
};

enum class BindingErrorKind : uint8_t {
  kCorePanic,                 // call status 2: a failure inside the core
  kBufferOverflow,            // a read would pass the end of the bytes
  kIncompleteData,            // bytes left after the whole value
  kUnexpectedOptionalTag,     // an optional's tag is neither 0 nor 1
  kUnexpectedEnumCase,        // an enum case number out of range
  kUnexpectedNullPointer,     // a zero object handle
  kUnexpectedCallStatusCode,  // a call status outside 0..3
  kUnexpectedCallError,       // status 1 where no error was expected
  kUnexpectedStaleHandle,     // a handle that is not (or no longer) in its map
  kMalformedValue,            // a negative count or text that is not UTF-8
  kValueTooLarge,             // a value the buffer encoding cannot carry
  kMissingExport,             // the loaded core has no entry point for the method
  kCancelled,                 // the caller cancelled the call
  kTimedOut,                  // the call ran past its time limit
};

struct BindingError {
  BindingErrorKind kind;
  std::string message;  // the panic text, or details of the other cases

  // The case name ("unexpectedStaleHandle"): the plain text form the
  // observer table reports back to the core.
  std::string_view case_name() const;
  // The text shown to a person: a panic's message unchanged, a fixed text
  // per case otherwise (details appended where there are any).
  std::string description() const;
  friend bool operator==(const BindingError&, const BindingError&) = default;
};

inline constexpr std::string_view kDefaultPanicMessage = "The core failed without a message";

using CallError = std::variant<MorvaError, BindingError>;

template <class T>
using CallResult = support::Result<T, CallError>;

// Results of the converters: every decoding failure is a BindingError.
template <class T>
using Lift = support::Result<T, BindingError>;

std::string describe(const CallError& e);

inline BindingError binding_error(BindingErrorKind kind, std::string message = {}) {
  return BindingError{kind, std::move(message)};
}

}  // namespace morva::app::bindings

template <>
struct std::hash<morva::app::bindings::MorvaError> {
  size_t operator()(const morva::app::bindings::MorvaError& e) const noexcept;
};
