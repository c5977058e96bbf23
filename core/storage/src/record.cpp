#include "morva/crypto/record.h"

#include <string>

#include "morva/storage/json_record.h"
#include "support/encoding.h"

namespace morva::crypto {

using error::Error;
namespace json = support::json;

// The stored form of attachment metadata: width and height are left out
// when unknown; unknown members are ignored when read.
const json::Record<StoredMeta>& json_descriptor(std::type_identity<StoredMeta>) {
  static const json::Record<StoredMeta> d(
      json::struct_name("StoredMeta"), json::kLenient,
      {json::required<&StoredMeta::name>("name"), json::required<&StoredMeta::mime>("mime"),
       json::required<&StoredMeta::size>("size"),
       json::optional<&StoredMeta::width>("width").omitted_when_empty(),
       json::optional<&StoredMeta::height>("height").omitted_when_empty()});
  return d;
}

Bytes record_ad(std::string_view scope, std::string_view id) {
  Bytes ad;
  ad.reserve(scope.size() + 1 + id.size());
  ad.insert(ad.end(), scope.begin(), scope.end());
  ad.push_back(':');
  ad.insert(ad.end(), id.begin(), id.end());
  return ad;
}

Result<Bytes> encrypt_record(const Key& key, std::string_view scope, std::string_view id,
                             ByteView plaintext) {
  return aead_seal(key, plaintext, record_ad(scope, id));
}

Result<Bytes> decrypt_record(const Key& key, std::string_view scope, std::string_view id,
                             ByteView blob) {
  if (blob.size() < kNonceLen) return support::fail(Error::crypto("stored record too short"));
  auto plain = aead_open(key, blob, record_ad(scope, id));
  if (!plain) return support::fail(Error::crypto("decrypt record: " + std::string(kAeadFailure)));
  return std::move(*plain);
}

namespace {

// Wipes a string's bytes, then releases it.
struct WipedString {
  std::string s;
  ~WipedString() { support::secure_zero(s); }
};
struct WipedBytes {
  Bytes b;
  ~WipedBytes() { support::secure_zero(b); }
};

}  // namespace

Result<Bytes> encrypt_json(const Key& key, std::string_view scope, std::string_view id,
                           const json::Document& value) {
  json::Writer w;
  json::write_document(w, value);
  WipedString text{w.take()};
  if (auto ok = json_record::check_written(text.s); !ok) return support::fail(std::move(ok.error()));
  return encrypt_record(key, scope, id, support::as_bytes(text.s));
}

Result<json::Document> decrypt_json(const Key& key, std::string_view scope, std::string_view id,
                                    ByteView blob) {
  auto plain = decrypt_record(key, scope, id, blob);
  if (!plain) return support::fail(std::move(plain.error()));
  WipedBytes wiped{std::move(*plain)};
  return json_record::parse(support::as_chars(wiped.b));
}

Result<Bytes> wire_encrypt(const Key& key, ByteView plaintext) {
  return aead_seal(key, plaintext, {});
}

Result<Bytes> wire_decrypt(const Key& key, ByteView blob) {
  if (blob.size() < kNonceLen) return support::fail(Error::crypto("wire blob too short"));
  auto plain = aead_open(key, blob, {});
  if (!plain) return support::fail(Error::crypto("wire decrypt: " + std::string(kAeadFailure)));
  return std::move(*plain);
}

Result<std::string> wire_encrypt_b64(const Key& key, ByteView plaintext) {
  auto blob = wire_encrypt(key, plaintext);
  if (!blob) return support::fail(std::move(blob.error()));
  return support::base64_encode(*blob);
}

Result<Bytes> wire_decrypt_b64(const Key& key, std::string_view text) {
  auto blob = support::base64_decode(text);
  if (!blob) return support::fail(Error::base64("invalid or non-canonical Base64 text"));
  return wire_decrypt(key, *blob);
}

std::string stored_meta_json(const StoredMeta& meta) { return json::write_text(meta); }

Result<StoredMeta> parse_stored_meta(std::string_view text) {
  return json_record::read<StoredMeta>(text);
}

Result<Bytes> encrypt_stored_meta(const Key& key, std::string_view scope, std::string_view id,
                                  const StoredMeta& meta) {
  WipedString text{stored_meta_json(meta)};
  if (auto ok = json_record::check_written(text.s); !ok) return support::fail(std::move(ok.error()));
  return encrypt_record(key, scope, id, support::as_bytes(text.s));
}

Result<StoredMeta> decrypt_stored_meta(const Key& key, std::string_view scope,
                                       std::string_view id, ByteView blob) {
  auto plain = decrypt_record(key, scope, id, blob);
  if (!plain) return support::fail(std::move(plain.error()));
  WipedBytes wiped{std::move(*plain)};
  return parse_stored_meta(support::as_chars(wiped.b));
}

}  // namespace morva::crypto
