#include "morva/crypto/seal.h"

#include <cstring>

#include "morva/crypto/labels.h"

namespace morva::crypto {

using error::Error;

namespace {

// HKDF with the two public keys as salt and the seal label as info.
Key sealing_key(const Key& shared, ByteView eph_public, ByteView recipient_public) {
  uint8_t salt[64];
  std::memcpy(salt, eph_public.data(), 32);
  std::memcpy(salt + 32, recipient_public.data(), 32);
  return hkdf_sha256_key(ByteView(salt, 64), shared.view(), support::as_bytes(labels::kSealInfo));
}

}  // namespace

Result<Bytes> seal_key_to_pub(ByteView recipient_x_public, const Key& key) {
  if (recipient_x_public.size() != 32) {
    return support::fail(Error::crypto("seal: recipient public key must be 32 bytes"));
  }
  Key eph = random_key();
  auto eph_public = x25519_public(eph);
  auto shared = x25519(eph, recipient_x_public);
  if (!shared) return support::fail(Error::crypto("seal: invalid recipient public key"));
  Key k = sealing_key(*shared, eph_public, recipient_x_public);
  Bytes blob = aead_seal(k, key.view(), support::as_bytes(labels::kSealInfo));
  Bytes out(eph_public.begin(), eph_public.end());
  out.insert(out.end(), blob.begin(), blob.end());
  return out;
}

Result<Key> open_sealed_key(const Key& own_x_secret, ByteView sealed) {
  if (sealed.size() < 32 + kNonceLen) return support::fail(Error::crypto("sealed key too short"));
  auto own_public = x25519_public(own_x_secret);
  ByteView eph_public = sealed.subspan(0, 32);
  auto shared = x25519(own_x_secret, eph_public);
  if (!shared) return support::fail(Error::crypto("open sealed key: auth failed"));
  Key k = sealing_key(*shared, eph_public, own_public);
  auto plain = aead_open(k, sealed.subspan(32), support::as_bytes(labels::kSealInfo));
  if (!plain) return support::fail(Error::crypto("open sealed key: auth failed"));
  auto out = take_key(*plain);
  if (!out) return support::fail(Error::crypto("open sealed key: bad length"));
  return *out;
}

Result<Bytes> seal_pair_bundle(const Key& pair_key, ByteView bundle) {
  return aead_seal(pair_key, bundle, support::as_bytes(labels::kPairBundleAd));
}

Result<Bytes> open_pair_bundle(const Key& pair_key, ByteView blob) {
  if (blob.size() < kNonceLen) return support::fail(Error::crypto("sealed pair bundle too short"));
  auto plain = aead_open(pair_key, blob, support::as_bytes(labels::kPairBundleAd));
  if (!plain) return support::fail(Error::crypto("open pair bundle: auth failed"));
  return std::move(*plain);
}

Result<Bytes> seal_ck_for_invite(const Key& invite_wk, const Key& content_key) {
  return aead_seal(invite_wk, content_key.view(), support::as_bytes(labels::kInviteAd));
}

Result<Key> unseal_ck_from_invite(const Key& invite_wk, ByteView seal) {
  if (seal.size() < kNonceLen) return support::fail(Error::crypto("sealed invite ck too short"));
  auto plain = aead_open(invite_wk, seal, support::as_bytes(labels::kInviteAd));
  if (!plain) return support::fail(Error::crypto("unseal invite ck: auth failed"));
  auto out = take_key(*plain);
  if (!out) return support::fail(Error::crypto("unseal invite ck: bad length"));
  return *out;
}

}  // namespace morva::crypto
