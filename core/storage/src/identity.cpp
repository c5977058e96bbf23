#include "morva/crypto/identity.h"

#include <cstring>

#include "morva/crypto/labels.h"
#include "support/encoding.h"

namespace morva::crypto {

using error::Error;

Identity identity_from_secrets(const Key& x_secret, const Key& ed_seed) {
  Identity id;
  id.x_secret = x_secret;
  id.x_public = x25519_public(x_secret);
  id.ed_seed = ed_seed;
  id.ed_public = ed25519_public(ed_seed);
  return id;
}

Identity generate_identity() {
  Key x = random_key();
  Key ed = random_key();
  return identity_from_secrets(x, ed);
}

Result<std::string> wrap_identity(const Key& vault_key, const Identity& identity) {
  uint8_t plain[64];
  std::memcpy(plain, identity.x_secret.data(), 32);
  std::memcpy(plain + 32, identity.ed_seed.data(), 32);
  Bytes blob = aead_seal(vault_key, ByteView(plain, sizeof plain),
                         support::as_bytes(labels::kIdentityAd));
  support::secure_zero(plain, sizeof plain);
  return support::base64_encode(blob);
}

Result<Identity> unwrap_identity(const Key& vault_key, std::string_view wrapped) {
  auto blob = support::base64_decode(wrapped);
  if (!blob) return support::fail(Error::base64("invalid or non-canonical Base64 text"));
  if (blob->size() < kNonceLen) return support::fail(Error::crypto("wrapped identity too short"));
  auto plain = aead_open(vault_key, *blob, support::as_bytes(labels::kIdentityAd));
  if (!plain) return support::fail(Error::crypto("unwrap identity: auth failed"));
  if (plain->size() != 64) {
    support::secure_zero(*plain);
    return support::fail(Error::crypto("unwrap identity: bad length"));
  }
  Key x = Key::from(ByteView(plain->data(), 32));
  Key ed = Key::from(ByteView(plain->data() + 32, 32));
  support::secure_zero(*plain);
  return identity_from_secrets(x, ed);
}

std::array<uint8_t, kSignatureLen> sign(const Key& ed_seed, ByteView message) {
  return ed25519_sign(ed_seed, message);
}

bool verify(ByteView ed_public, ByteView message, ByteView signature) {
  return ed25519_verify(ed_public, message, signature);
}

std::string to_hex(ByteView bytes) { return support::to_hex(bytes); }

}  // namespace morva::crypto

namespace morva::relay {

std::string urlencode(std::string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0f]);
    }
  }
  return out;
}

}  // namespace morva::relay
