#pragma once
// The core's internal error. Every fallible operation of the storage, vault,
// key, attachment, relay and command code reports its failure as one of
// these values; its text form is what the application finally sees for
// every failure other than the vault states and "not found".
//
// The error is a plain value, exclusively owned and moved up the call chain.
// Failures of the components the core drives (SQLite, the JSON reader and
// writer, the keychain, the Base64 decoder, I/O) are kept as their cause's
// text, which is whatever that component reports.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "support/result.h"

namespace morva::error {

class Error {
 public:
  // Declared in this order; the numbering is not part of any stored format.
  enum class Kind : uint8_t {
    VaultLocked,
    VaultAlreadyInitialized,
    VaultNotInitialized,
    WrongPassphrase,
    Db,             // the SQLite connection's failure
    Serialization,  // the JSON reader's or writer's failure
    Crypto,         // a message text of the operation that detected it
    Keyring,        // the keychain's failure
    Base64,         // the Base64 decoder's failure
    NotFound,
    Relay,          // a message text of the relay operation
    Io,             // the operating system's I/O failure
  };

  static Error vault_locked() { return Error(Kind::VaultLocked, {}); }
  static Error vault_already_initialized() { return Error(Kind::VaultAlreadyInitialized, {}); }
  static Error vault_not_initialized() { return Error(Kind::VaultNotInitialized, {}); }
  static Error wrong_passphrase() { return Error(Kind::WrongPassphrase, {}); }
  static Error not_found() { return Error(Kind::NotFound, {}); }
  // `code` is the SQLite result code when known (0 otherwise); the text is
  // the connection's message.
  static Error db(std::string cause, int code = 0) {
    Error e(Kind::Db, std::move(cause));
    e.code_ = code;
    return e;
  }
  static Error serialization(std::string cause) { return Error(Kind::Serialization, std::move(cause)); }
  static Error crypto(std::string message) { return Error(Kind::Crypto, std::move(message)); }
  static Error keyring(std::string cause) { return Error(Kind::Keyring, std::move(cause)); }
  static Error base64(std::string cause) { return Error(Kind::Base64, std::move(cause)); }
  static Error relay(std::string message) { return Error(Kind::Relay, std::move(message)); }
  // A relay failure caused by a reply whose HTTP status was `status`; the
  // status stays readable through code() so no caller parses the text.
  static Error relay_status(std::string message, int status) {
    Error e(Kind::Relay, std::move(message));
    e.code_ = status;
    return e;
  }
  // `code` is the errno value when known (0 otherwise).
  static Error io(std::string cause, int code = 0) {
    Error e(Kind::Io, std::move(cause));
    e.code_ = code;
    return e;
  }

  Kind kind() const { return kind_; }
  // The cause's text or the message; empty for the payload-free cases.
  const std::string& detail() const { return detail_; }
  // SQLite result code of `Db`, errno of `Io`, the HTTP status of a
  // `Relay` error made from a reply; 0 elsewhere.
  int code() const { return code_; }

  // True for the five cases that cross the call interface as themselves
  // (the four vault states and "not found"); every other case crosses as
  // a free text carrying text().
  bool is_state() const;

  // The text form: "vault locked", "database error: <cause>", ... Lower case,
  // no final full stop, exactly one blank after the colon.
  std::string text() const;
  // Consumes the error and yields its text form.
  std::string into_text() &&;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
  int code_ = 0;
};

std::ostream& operator<<(std::ostream& os, const Error& e);

template <class T>
using Result = support::Result<T, Error>;

// Success of a Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace morva::error
