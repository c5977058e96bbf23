#include "morva/crypto/record.h"

#include <nlohmann/json.hpp>

#include <string>

#include "morva/storage/json_record.h"
#include "support/encoding.h"

namespace morva::crypto {

using error::Error;
using Json = nlohmann::json;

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

Result<Json> parse_json(ByteView text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return support::fail(Error::serialization("invalid JSON document"));
  }
  return value;
}

}  // namespace

Result<Bytes> encrypt_json(const Key& key, std::string_view scope, std::string_view id,
                           const Json& value) {
  WipedString text;
  text.s.reserve(128);
  try {
    text.s = value.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return support::fail(Error::serialization(e.what()));
  }
  return encrypt_record(key, scope, id, support::as_bytes(text.s));
}

Result<Json> decrypt_json(const Key& key, std::string_view scope, std::string_view id,
                          ByteView blob) {
  auto plain = decrypt_record(key, scope, id, blob);
  if (!plain) return support::fail(std::move(plain.error()));
  WipedBytes wiped{std::move(*plain)};
  return parse_json(wiped.b);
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

std::string stored_meta_json(const StoredMeta& meta) {
  // nlohmann's ordered_json keeps insertion order, which is the stored order.
  nlohmann::ordered_json j;
  j["name"] = meta.name;
  j["mime"] = meta.mime;
  j["size"] = meta.size;
  if (meta.width) j["width"] = *meta.width;
  if (meta.height) j["height"] = *meta.height;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

Result<std::optional<uint32_t>> optional_u32(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<uint32_t>();
  if (!it->is_number_unsigned() || it->get<uint64_t>() > UINT32_MAX) {
    return support::fail(Error::serialization(std::string("invalid type or range for \"") + key +
                                              "\""));
  }
  return std::optional<uint32_t>(static_cast<uint32_t>(it->get<uint64_t>()));
}

}  // namespace

Result<StoredMeta> parse_stored_meta(std::string_view text) {
  auto parsed = json_record::parse_record(text);
  if (!parsed) return support::fail(std::move(parsed.error()));
  const Json& j = *parsed;
  if (!j.is_object()) return support::fail(Error::serialization("metadata is not an object"));
  StoredMeta meta;
  auto name = json_record::required_string(j, "name");
  if (!name) return support::fail(std::move(name.error()));
  auto mime = json_record::required_string(j, "mime");
  if (!mime) return support::fail(std::move(mime.error()));
  auto size = j.find("size");
  if (size == j.end()) return support::fail(Error::serialization("missing field `size`"));
  if (!size->is_number_integer() ||
      (size->is_number_unsigned() && size->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
    return support::fail(Error::serialization("invalid type or range for `size`"));
  }
  meta.name = std::move(*name);
  meta.mime = std::move(*mime);
  meta.size = size->get<int64_t>();
  auto w = optional_u32(j, "width");
  if (!w) return support::fail(std::move(w.error()));
  auto h = optional_u32(j, "height");
  if (!h) return support::fail(std::move(h.error()));
  meta.width = *w;
  meta.height = *h;
  return meta;
}

Result<Bytes> encrypt_stored_meta(const Key& key, std::string_view scope, std::string_view id,
                                  const StoredMeta& meta) {
  WipedString text{stored_meta_json(meta)};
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
