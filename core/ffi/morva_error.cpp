#include "morva/ffi/morva_error.h"

#include "morva/ffi/value_codec.h"

namespace morva::ffi {

MorvaError to_morva_error(error::Error&& e) {
  using K = error::Error::Kind;
  switch (e.kind()) {
    case K::VaultLocked:
      return MorvaError{MorvaError::Kind::kVaultLocked, {}};
    case K::VaultAlreadyInitialized:
      return MorvaError{MorvaError::Kind::kVaultAlreadyInitialized, {}};
    case K::VaultNotInitialized:
      return MorvaError{MorvaError::Kind::kVaultNotInitialized, {}};
    case K::WrongPassphrase:
      return MorvaError{MorvaError::Kind::kWrongPassphrase, {}};
    case K::NotFound:
      return MorvaError{MorvaError::Kind::kNotFound, {}};
    default:
      return MorvaError::other(std::move(e).into_text());
  }
}

CallBuffer lower_morva_error(const MorvaError& e) {
  BufferWriter w;
  w.put_be<int32_t>(static_cast<int32_t>(e.kind));
  if (e.kind == MorvaError::Kind::kOther) Codec<std::string>::write(w, e.message);
  return w.finish();
}

}  // namespace morva::ffi
