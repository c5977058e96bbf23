#include "morva/error/error.h"

#include <ostream>

namespace morva::error {

bool Error::is_state() const {
  switch (kind_) {
    case Kind::VaultLocked:
    case Kind::VaultAlreadyInitialized:
    case Kind::VaultNotInitialized:
    case Kind::WrongPassphrase:
    case Kind::NotFound:
      return true;
    default:
      return false;
  }
}

std::string Error::text() const {
  switch (kind_) {
    case Kind::VaultLocked:
      return "vault locked";
    case Kind::VaultAlreadyInitialized:
      return "vault already initialized";
    case Kind::VaultNotInitialized:
      return "vault not initialized";
    case Kind::WrongPassphrase:
      return "wrong passphrase";
    case Kind::Db:
      return "database error: " + detail_;
    case Kind::Serialization:
      return "serialization error: " + detail_;
    case Kind::Crypto:
      return "encryption error: " + detail_;
    case Kind::Keyring:
      return "keychain error: " + detail_;
    case Kind::Base64:
      return "base64 decode error: " + detail_;
    case Kind::NotFound:
      return "not found";
    case Kind::Relay:
      return "relay error: " + detail_;
    case Kind::Io:
      return "io error: " + detail_;
  }
  return "unknown error";
}

std::string Error::into_text() && {
  std::string t = text();
  detail_.clear();
  return t;
}

std::ostream& operator<<(std::ostream& os, const Error& e) { return os << e.text(); }

}  // namespace morva::error
