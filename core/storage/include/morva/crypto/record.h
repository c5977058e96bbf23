#pragma once
// Sealed blobs: 24-byte random nonce, XChaCha20-Poly1305 ciphertext, 16-byte
// tag. Records bind "scope:id" as associated data so a blob copied to
// another row or another kind of record no longer opens; wire payloads bind
// nothing. Intermediate plaintexts are wiped before release.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "morva/crypto/primitives.h"
#include "morva/error/error.h"
#include "support/json/document.h"

namespace morva::crypto {

using error::Result;

// The associated data of a record: scope, ':' and id, unescaped.
Bytes record_ad(std::string_view scope, std::string_view id);

Result<Bytes> encrypt_record(const Key& key, std::string_view scope, std::string_view id,
                             ByteView plaintext);
// "stored record too short" for 23 bytes or fewer; "decrypt record: ..." on
// any authentication failure.
Result<Bytes> decrypt_record(const Key& key, std::string_view scope, std::string_view id,
                             ByteView blob);

// Compact JSON of the value (object members in byte order of their keys),
// sealed as a record; `Serialization` when a string is not UTF-8.
Result<Bytes> encrypt_json(const Key& key, std::string_view scope, std::string_view id,
                           const support::json::Document& value);
// One JSON document (trailing white space only, at most 128 levels);
// `Serialization` with the reader's text otherwise.
Result<support::json::Document> decrypt_json(const Key& key, std::string_view scope, std::string_view id,
                                    ByteView blob);

Result<Bytes> wire_encrypt(const Key& key, ByteView plaintext);
Result<Bytes> wire_decrypt(const Key& key, ByteView blob);
Result<std::string> wire_encrypt_b64(const Key& key, ByteView plaintext);
Result<Bytes> wire_decrypt_b64(const Key& key, std::string_view text);

// The encrypted metadata of one attachment.
struct StoredMeta {
  std::string name;
  std::string mime;
  int64_t size = 0;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;

  friend bool operator==(const StoredMeta&, const StoredMeta&) = default;
};

// Compact JSON with keys name, mime, size[, width][, height] in this order.
// Requires: name and mime are UTF-8 (encrypt_stored_meta checks it).
std::string stored_meta_json(const StoredMeta& meta);
// Requires name, mime and size; width and height may be absent or null; a
// member given twice is an error; unknown members are ignored.
// `Serialization` with the reader's text.
Result<StoredMeta> parse_stored_meta(std::string_view json);

// `Serialization` when name or mime is not UTF-8.
Result<Bytes> encrypt_stored_meta(const Key& key, std::string_view scope, std::string_view id,
                                  const StoredMeta& meta);
Result<StoredMeta> decrypt_stored_meta(const Key& key, std::string_view scope,
                                       std::string_view id, ByteView blob);

}  // namespace morva::crypto
