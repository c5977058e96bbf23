#include "morva/app/bindings/errors.h"

#include "morva/app/bindings/hashing.h"

namespace morva::app::bindings {

namespace {

std::string_view kind_name(MorvaError::Kind k) {
  switch (k) {
    case MorvaError::Kind::kVaultLocked: return "VaultLocked";
    case MorvaError::Kind::kVaultAlreadyInitialized: return "VaultAlreadyInitialized";
    case MorvaError::Kind::kVaultNotInitialized: return "VaultNotInitialized";
    case MorvaError::Kind::kWrongPassphrase: return "WrongPassphrase";
    case MorvaError::Kind::kNotFound: return "NotFound";
    case MorvaError::Kind::kOther: return "Other";
  }
  return "Other";
}

}  // namespace

std::string MorvaError::description() const {
  std::string out = "morva::app::bindings::MorvaError.";
  out += kind_name(kind);
  if (kind == Kind::kOther) out += "(message: \"" + message + "\")";
  return out;
}

std::string_view BindingError::case_name() const {
  switch (kind) {
    case BindingErrorKind::kCorePanic: return "corePanic";
    case BindingErrorKind::kBufferOverflow: return "bufferOverflow";
    case BindingErrorKind::kIncompleteData: return "incompleteData";
    case BindingErrorKind::kUnexpectedOptionalTag: return "unexpectedOptionalTag";
    case BindingErrorKind::kUnexpectedEnumCase: return "unexpectedEnumCase";
    case BindingErrorKind::kUnexpectedNullPointer: return "unexpectedNullPointer";
    case BindingErrorKind::kUnexpectedCallStatusCode: return "unexpectedCallStatusCode";
    case BindingErrorKind::kUnexpectedCallError: return "unexpectedCallError";
    case BindingErrorKind::kUnexpectedStaleHandle: return "unexpectedStaleHandle";
    case BindingErrorKind::kMalformedValue: return "malformedValue";
    case BindingErrorKind::kValueTooLarge: return "valueTooLarge";
    case BindingErrorKind::kMissingExport: return "missingExport";
    case BindingErrorKind::kCancelled: return "cancelled";
    case BindingErrorKind::kTimedOut: return "timedOut";
  }
  return "corePanic";
}

std::string BindingError::description() const {
  std::string fixed;
  switch (kind) {
    case BindingErrorKind::kCorePanic: return message;
    case BindingErrorKind::kBufferOverflow:
      return "Reading the requested value would read past the end of the buffer";
    case BindingErrorKind::kIncompleteData: return "The buffer still has data after lifting its containing value";
    case BindingErrorKind::kUnexpectedOptionalTag: return "Unexpected optional tag; should be 0 or 1";
    case BindingErrorKind::kUnexpectedEnumCase: return "Raw enum value doesn't match any cases";
    case BindingErrorKind::kUnexpectedNullPointer: return "Raw pointer value was null";
    case BindingErrorKind::kUnexpectedCallStatusCode: fixed = "Unexpected call status code"; break;
    case BindingErrorKind::kUnexpectedCallError: return "CALL_ERROR but no errorClass specified";
    case BindingErrorKind::kUnexpectedStaleHandle: return "The object in the handle map has been dropped already";
    case BindingErrorKind::kMalformedValue: fixed = "The buffer holds a value the core never writes"; break;
    case BindingErrorKind::kValueTooLarge: fixed = "The value is too large for the call interface"; break;
    case BindingErrorKind::kMissingExport: fixed = "The loaded core has no entry point for this method"; break;
    case BindingErrorKind::kCancelled: fixed = "The core call was cancelled"; break;
    case BindingErrorKind::kTimedOut: fixed = "The core call ran past its time limit"; break;
  }
  if (!message.empty()) fixed += ": " + message;
  return fixed;
}

std::string describe(const CallError& e) {
  if (const auto* m = std::get_if<MorvaError>(&e)) return m->description();
  return std::get<BindingError>(e).description();
}

}  // namespace morva::app::bindings

size_t std::hash<morva::app::bindings::MorvaError>::operator()(
    const morva::app::bindings::MorvaError& e) const noexcept {
  morva::app::bindings::Hasher h;
  h.add(static_cast<int32_t>(e.kind));
  if (e.kind == morva::app::bindings::MorvaError::Kind::kOther) h.add(e.message);
  return h.value();
}
