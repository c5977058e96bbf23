#include "morva/crypto/primitives.h"

#include <argon2.h>
#include <sodium.h>

#include <cstring>

#include "support/fatal.h"
#include "support/sodium_init.h"

namespace morva::crypto {

Key Key::from(ByteView b) {
  if (b.size() != kKeyLen) support::fatal("Key::from: wrong key length");
  Key k;
  std::memcpy(k.bytes_.data(), b.data(), kKeyLen);
  return k;
}

std::optional<Key> take_key(Bytes& plaintext) {
  std::optional<Key> key;
  if (plaintext.size() == kKeyLen) key = Key::from(plaintext);
  support::secure_zero(plaintext);
  return key;
}

void random_bytes(std::span<uint8_t> out) {
  support::ensure_sodium();
  randombytes_buf(out.data(), out.size());
}

Key random_key() {
  Key k;
  random_bytes({k.data(), k.size()});
  return k;
}

Bytes aead_seal_with_nonce(const Key& key, ByteView nonce, ByteView plaintext, ByteView ad) {
  support::ensure_sodium();
  Bytes out(kNonceLen + plaintext.size() + kTagLen);
  std::memcpy(out.data(), nonce.data(), kNonceLen);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kNonceLen, &written, plaintext.data(),
                                             plaintext.size(), ad.data(), ad.size(), nullptr,
                                             out.data(), key.data());
  out.resize(kNonceLen + written);
  return out;
}

Bytes aead_seal(const Key& key, ByteView plaintext, ByteView ad) {
  uint8_t nonce[kNonceLen];
  random_bytes(nonce);
  return aead_seal_with_nonce(key, nonce, plaintext, ad);
}

std::optional<Bytes> aead_open(const Key& key, ByteView blob, ByteView ad) {
  support::ensure_sodium();
  if (blob.size() < kNonceLen + kTagLen) return std::nullopt;
  Bytes out(blob.size() - kNonceLen - kTagLen);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &written, nullptr,
                                                 blob.data() + kNonceLen, blob.size() - kNonceLen,
                                                 ad.data(), ad.size(), blob.data(),
                                                 key.data()) != 0) {
    support::secure_zero(out);
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

std::array<uint8_t, 32> hmac_sha256(ByteView key, ByteView message) {
  support::ensure_sodium();
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  crypto_auth_hmacsha256_update(&st, message.data(), message.size());
  std::array<uint8_t, 32> out{};
  crypto_auth_hmacsha256_final(&st, out.data());
  support::secure_zero(&st, sizeof st);
  return out;
}

Bytes hkdf_sha256(ByteView salt, ByteView ikm, ByteView info, size_t length) {
  if (length > 255 * 32) support::fatal("hkdf_sha256: output too long");
  // An empty salt means a block of zeros (RFC 5869, section 2.2).
  static const uint8_t kZeros[32] = {};
  ByteView s = salt.empty() ? ByteView(kZeros, 32) : salt;
  std::array<uint8_t, 32> prk = hmac_sha256(s, ikm);
  Bytes out;
  out.reserve(length);
  Bytes block;  // T(i-1) || info || i
  std::array<uint8_t, 32> t{};
  size_t t_len = 0;
  for (uint8_t i = 1; out.size() < length; ++i) {
    block.assign(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t_len));
    block.insert(block.end(), info.begin(), info.end());
    block.push_back(i);
    t = hmac_sha256(prk, block);
    t_len = t.size();
    size_t take = std::min(t.size(), length - out.size());
    out.insert(out.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(take));
  }
  support::secure_zero(prk.data(), prk.size());
  support::secure_zero(t.data(), t.size());
  support::secure_zero(block);
  return out;
}

Key hkdf_sha256_key(ByteView salt, ByteView ikm, ByteView info) {
  Bytes okm = hkdf_sha256(salt, ikm, info, kKeyLen);
  Key k = Key::from(okm);
  support::secure_zero(okm);
  return k;
}

std::optional<Bytes> argon2id(const Argon2Params& params, ByteView password, ByteView salt,
                              ByteView secret, ByteView ad, size_t out_len,
                              std::string* error_text) {
  // libargon2 takes 32-bit lengths: a longer input is refused here rather
  // than cut to its length modulo 2^32 (a different, shorter passphrase).
  constexpr size_t kMaxLen = ARGON2_MAX_PWD_LENGTH;
  int refused = ARGON2_OK;
  if (password.size() > kMaxLen) refused = ARGON2_PWD_TOO_LONG;
  else if (salt.size() > ARGON2_MAX_SALT_LENGTH) refused = ARGON2_SALT_TOO_LONG;
  else if (secret.size() > ARGON2_MAX_SECRET) refused = ARGON2_SECRET_TOO_LONG;
  else if (ad.size() > ARGON2_MAX_AD_LENGTH) refused = ARGON2_AD_TOO_LONG;
  else if (out_len > ARGON2_MAX_OUTLEN) refused = ARGON2_OUTPUT_TOO_LONG;
  if (refused != ARGON2_OK) {
    if (error_text) *error_text = argon2_error_message(refused);
    return std::nullopt;
  }
  Bytes out(out_len);
  // libargon2 takes non-const pointers but does not write through them
  // unless the clear flags are set, which they are not.
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<uint32_t>(out_len);
  ctx.pwd = const_cast<uint8_t*>(password.data());
  ctx.pwdlen = static_cast<uint32_t>(password.size());
  ctx.salt = const_cast<uint8_t*>(salt.data());
  ctx.saltlen = static_cast<uint32_t>(salt.size());
  ctx.secret = secret.empty() ? nullptr : const_cast<uint8_t*>(secret.data());
  ctx.secretlen = static_cast<uint32_t>(secret.size());
  ctx.ad = ad.empty() ? nullptr : const_cast<uint8_t*>(ad.data());
  ctx.adlen = static_cast<uint32_t>(ad.size());
  ctx.t_cost = params.passes;
  ctx.m_cost = params.memory_kib;
  ctx.lanes = params.lanes;
  ctx.threads = params.lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) {
    support::secure_zero(out);
    if (error_text) *error_text = argon2_error_message(rc);
    return std::nullopt;
  }
  return out;
}

std::array<uint8_t, 32> x25519_public(const Key& secret) {
  support::ensure_sodium();
  std::array<uint8_t, 32> pub{};
  crypto_scalarmult_curve25519_base(pub.data(), secret.data());
  return pub;
}

std::optional<Key> x25519(const Key& secret, ByteView public_key) {
  support::ensure_sodium();
  if (public_key.size() != 32) return std::nullopt;
  Key shared;
  if (crypto_scalarmult_curve25519(shared.data(), secret.data(), public_key.data()) != 0) {
    return std::nullopt;
  }
  return shared;
}

std::array<uint8_t, 32> ed25519_public(const Key& seed) {
  support::ensure_sodium();
  std::array<uint8_t, 32> pub{};
  uint8_t sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pub.data(), sk, seed.data());
  support::secure_zero(sk, sizeof sk);
  return pub;
}

std::array<uint8_t, kSignatureLen> ed25519_sign(const Key& seed, ByteView message) {
  support::ensure_sodium();
  uint8_t pub[32];
  uint8_t sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pub, sk, seed.data());
  std::array<uint8_t, kSignatureLen> sig{};
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk);
  support::secure_zero(sk, sizeof sk);
  return sig;
}

bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature) {
  support::ensure_sodium();
  if (public_key.size() != 32 || signature.size() != kSignatureLen) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     public_key.data()) == 0;
}

}  // namespace morva::crypto
