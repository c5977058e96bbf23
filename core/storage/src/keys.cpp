#include "morva/crypto/keys.h"

#include "morva/crypto/labels.h"
#include "morva/crypto/record.h"
#include "support/encoding.h"

namespace morva::crypto {

using error::Error;

Bytes generate_salt() {
  Bytes salt(kSaltLen);
  random_bytes(salt);
  return salt;
}

Key generate_dek() { return random_key(); }

Result<Key> derive_kek(ByteView passphrase, ByteView salt) {
  std::string why;
  auto out = argon2id(kVaultArgon2, passphrase, salt, {}, {}, kKeyLen, &why);
  if (!out) return support::fail(Error::crypto("argon2 hash: " + why));
  Key k = Key::from(*out);
  support::secure_zero(*out);
  return k;
}

Result<std::string> wrap_dek(const Key& kek, const Key& vault_key) {
  Bytes blob = aead_seal(kek, vault_key.view(), {});
  return support::base64_encode(blob);
}

Result<Key> unwrap_dek(const Key& kek, std::string_view wrapped) {
  auto blob = support::base64_decode(wrapped);
  if (!blob) return support::fail(Error::base64("invalid or non-canonical Base64 text"));
  if (blob->size() < kNonceLen) return support::fail(Error::wrong_passphrase());
  auto plain = aead_open(kek, *blob, {});
  if (!plain) return support::fail(Error::wrong_passphrase());
  auto vault_key = take_key(*plain);
  if (!vault_key) return support::fail(Error::wrong_passphrase());
  return *vault_key;
}

Result<Bytes> wrap_content_key(const Key& vault_key, std::string_view scope, std::string_view id,
                               const Key& content_key) {
  return encrypt_record(vault_key, scope, id, content_key.view());
}

Result<Key> unwrap_content_key(const Key& vault_key, std::string_view scope, std::string_view id,
                               ByteView wrapped) {
  auto plain = decrypt_record(vault_key, scope, id, wrapped);
  if (!plain) return support::fail(std::move(plain.error()));
  auto k = take_key(*plain);
  if (!k) return support::fail(Error::crypto("unwrap content key: bad length"));
  return *k;
}

namespace {
Key derive(std::string_view domain, const Key& parent, std::string_view info) {
  return hkdf_sha256_key(support::as_bytes(domain), parent.view(), support::as_bytes(info));
}
}  // namespace

Key derive_vault_page_ck(const Key& vault_ck, std::string_view page_id) {
  return derive(labels::kVaultPageSalt, vault_ck, page_id);
}
Key derive_notebook_page_ck(const Key& notebook_ck, std::string_view page_id) {
  return derive(labels::kNotebookPageSalt, notebook_ck, page_id);
}
Key derive_vault_attachment_ck(const Key& vault_ck, std::string_view attachment_id) {
  return derive(labels::kVaultAttachmentSalt, vault_ck, attachment_id);
}
Key derive_pair_key(const Key& pair_secret, std::string_view room_id) {
  return derive(labels::kPairSalt, pair_secret, room_id);
}
Key derive_invite_wk(const Key& invite_secret, std::string_view room_id) {
  return derive(labels::kInviteSalt, invite_secret, room_id);
}

}  // namespace morva::crypto
