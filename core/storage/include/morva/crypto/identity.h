#pragma once
// The vault's device identity: an X25519 pair to which keys are sealed and
// an Ed25519 pair that signs the core's statements to the relay.
#include <array>
#include <string>
#include <string_view>

#include "morva/crypto/primitives.h"
#include "morva/error/error.h"

namespace morva::crypto {

using error::Result;

// Both secrets are Key values and are wiped when the identity is dropped.
struct Identity {
  Key x_secret;
  std::array<uint8_t, 32> x_public{};
  Key ed_seed;
  std::array<uint8_t, 32> ed_public{};
};

Identity generate_identity();
Identity identity_from_secrets(const Key& x_secret, const Key& ed_seed);

inline constexpr size_t kWrappedIdentityLen = kNonceLen + 64 + kTagLen;  // 104

// Base64 (standard, padded) of nonce || seal(x_secret || ed_seed) || tag
// under the vault key with the identity's associated data.
Result<std::string> wrap_identity(const Key& vault_key, const Identity& identity);
// `Base64`; `Crypto` "wrapped identity too short", "unwrap identity: auth
// failed" or "unwrap identity: bad length".
Result<Identity> unwrap_identity(const Key& vault_key, std::string_view wrapped);

std::array<uint8_t, kSignatureLen> sign(const Key& ed_seed, ByteView message);
bool verify(ByteView ed_public, ByteView message, ByteView signature);

// Lower-case hexadecimal text.
std::string to_hex(ByteView bytes);

}  // namespace morva::crypto

namespace morva::relay {
// Percent-encoding of a relay URL value: RFC 3986 unreserved characters stay,
// every other byte becomes "%" and two upper-case hexadecimal digits.
std::string urlencode(std::string_view text);
}  // namespace morva::relay
