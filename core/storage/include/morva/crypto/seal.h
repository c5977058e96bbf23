#pragma once
// Keys sealed to a device's X25519 public key, sealed pairing bundles and
// content keys sealed into invites.
#include "morva/crypto/primitives.h"
#include "morva/error/error.h"

namespace morva::crypto {

using error::Result;

inline constexpr size_t kSealedKeyLen = 32 + kNonceLen + kKeyLen + kTagLen;  // 104

// ephemeral public (32) || nonce (24) || seal(key) (32) || tag (16).
Result<Bytes> seal_key_to_pub(ByteView recipient_x_public, const Key& key);
// "sealed key too short", "open sealed key: auth failed", "open sealed key: bad length".
Result<Key> open_sealed_key(const Key& own_x_secret, ByteView sealed);

Result<Bytes> seal_pair_bundle(const Key& pair_key, ByteView bundle);
// "sealed pair bundle too short", "open pair bundle: auth failed".
Result<Bytes> open_pair_bundle(const Key& pair_key, ByteView blob);

Result<Bytes> seal_ck_for_invite(const Key& invite_wk, const Key& content_key);
// "sealed invite ck too short", "unseal invite ck: auth failed", "unseal invite ck: bad length".
Result<Key> unseal_ck_from_invite(const Key& invite_wk, ByteView seal);

}  // namespace morva::crypto
