#pragma once
// The cryptographic primitives the vault is built from, each a thin and
// checked wrapper over libsodium or libargon2: XChaCha20-Poly1305, HMAC and
// HKDF over SHA-256, Argon2id, X25519 and Ed25519.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "support/bytes.h"

namespace morva::crypto {

using support::Bytes;
using support::ByteView;

inline constexpr size_t kKeyLen = 32;
inline constexpr size_t kNonceLen = 24;
inline constexpr size_t kTagLen = 16;
inline constexpr size_t kSignatureLen = 64;

// A 32-byte secret. Every copy overwrites its bytes with zeros when it is
// released, so temporary copies of keys never linger in freed memory.
class Key {
 public:
  Key() { bytes_.fill(0); }
  explicit Key(const std::array<uint8_t, kKeyLen>& bytes) : bytes_(bytes) {}
  // Requires: b.size() == kKeyLen.
  static Key from(ByteView b);
  Key(const Key&) = default;
  Key& operator=(const Key&) = default;
  ~Key() { support::secure_zero(bytes_.data(), bytes_.size()); }

  const uint8_t* data() const { return bytes_.data(); }
  uint8_t* data() { return bytes_.data(); }
  static constexpr size_t size() { return kKeyLen; }
  ByteView view() const { return {bytes_.data(), bytes_.size()}; }
  const std::array<uint8_t, kKeyLen>& array() const { return bytes_; }

  friend bool operator==(const Key& a, const Key& b) { return a.bytes_ == b.bytes_; }

 private:
  std::array<uint8_t, kKeyLen> bytes_;
};

// Takes a decrypted plaintext that must be a 32-byte key: the key, or
// nullopt for any other length. The plaintext is wiped either way.
std::optional<Key> take_key(Bytes& plaintext);

// Fills `out` from the operating system's secure random source.
void random_bytes(std::span<uint8_t> out);
Key random_key();

// XChaCha20-Poly1305 with a fresh random nonce: nonce || ciphertext || tag.
Bytes aead_seal(const Key& key, ByteView plaintext, ByteView ad);
// Same with a given nonce (tests and fixed vectors only).
Bytes aead_seal_with_nonce(const Key& key, ByteView nonce, ByteView plaintext, ByteView ad);
// Opens nonce || ciphertext || tag. nullopt when the blob is shorter than
// nonce and tag or authentication fails.
std::optional<Bytes> aead_open(const Key& key, ByteView blob, ByteView ad);
// Text the cipher reports for a failed authentication.
inline constexpr std::string_view kAeadFailure = "aead::Error";

std::array<uint8_t, 32> hmac_sha256(ByteView key, ByteView message);
// RFC 5869 HKDF-SHA256. Requires: length <= 255 * 32.
Bytes hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, size_t length);
// The one-block form every derivation of the vault uses.
Key hkdf_sha256_key(ByteView salt, ByteView ikm, ByteView info);

struct Argon2Params {
  uint32_t memory_kib;
  uint32_t passes;
  uint32_t lanes;
};
// The vault's fixed parameters: 64 MiB, 3 passes, 4 lanes (version 0x13).
inline constexpr Argon2Params kVaultArgon2{65536, 3, 4};
// Argon2id (RFC 9106, version 0x13). On refusal gives nullopt and puts the
// library's text into *error_text when given.
std::optional<Bytes> argon2id(const Argon2Params& params, ByteView password, ByteView salt,
                              ByteView secret, ByteView ad, size_t out_len,
                              std::string* error_text);

// X25519 of a secret with the base point.
std::array<uint8_t, 32> x25519_public(const Key& secret);
// X25519 shared secret; nullopt when the result is all zeros (a low-order point).
std::optional<Key> x25519(const Key& secret, ByteView public_key);

// RFC 8032 Ed25519 public key of a 32-byte seed.
std::array<uint8_t, 32> ed25519_public(const Key& seed);
std::array<uint8_t, kSignatureLen> ed25519_sign(const Key& seed, ByteView message);
// False for a key that is not a point, a wrong length or a bad signature.
bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature);

}  // namespace morva::crypto
