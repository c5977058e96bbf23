#pragma once
// The vault key hierarchy above the records: the passphrase key (Argon2id),
// the vault key wrapped under it, content keys wrapped under the vault key,
// and the HKDF derivations of page, attachment, pairing and invite keys.
#include <string>
#include <string_view>

#include "morva/crypto/primitives.h"
#include "morva/error/error.h"

namespace morva::crypto {

using error::Result;

inline constexpr size_t kSaltLen = 16;
inline constexpr size_t kWrappedDekLen = kNonceLen + kKeyLen + kTagLen;  // 72

Bytes generate_salt();
Key generate_dek();
inline Key generate_content_key() { return generate_dek(); }

// Argon2id of the passphrase bytes exactly as given (no normalisation) with
// the vault's fixed parameters. `Crypto` "argon2 hash: ..." when refused.
Result<Key> derive_kek(ByteView passphrase, ByteView salt);

// Base64 (standard, padded) of nonce || seal(dek) || tag, no associated data.
Result<std::string> wrap_dek(const Key& kek, const Key& vault_key);
// `Base64` for text that is not canonical Base64; `WrongPassphrase` for a
// short blob, a failed authentication or a plaintext that is not 32 bytes.
Result<Key> unwrap_dek(const Key& kek, std::string_view wrapped);

// A content key as a record of (scope, id) under the vault key: 72 bytes.
Result<Bytes> wrap_content_key(const Key& vault_key, std::string_view scope, std::string_view id,
                               const Key& content_key);
// Errors of decrypt_record pass through; "unwrap content key: bad length"
// for a plaintext that is not 32 bytes.
Result<Key> unwrap_content_key(const Key& vault_key, std::string_view scope, std::string_view id,
                               ByteView wrapped);

// HKDF-SHA256 with the domain text as salt, the parent as input keying
// material and `info` (an id's UTF-8 bytes) as info; 32 bytes out.
Key derive_vault_page_ck(const Key& vault_ck, std::string_view page_id);
Key derive_notebook_page_ck(const Key& notebook_ck, std::string_view page_id);
Key derive_vault_attachment_ck(const Key& vault_ck, std::string_view attachment_id);
Key derive_pair_key(const Key& pair_secret, std::string_view room_id);
Key derive_invite_wk(const Key& invite_secret, std::string_view room_id);

}  // namespace morva::crypto
