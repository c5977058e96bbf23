#include "morva/commands/version_payload.h"

#include "morva/crypto/record.h"
#include "morva/storage/json_record.h"
#include "support/encoding.h"

namespace morva::commands::versions {

using error::Error;
using support::Bytes;

namespace {

Error history_error(std::string_view message) {
  return Error::crypto("Versionshistorie: " + std::string(message));
}

struct Wiped {
  Bytes bytes;
  ~Wiped() { support::secure_zero(bytes); }
};

}  // namespace

Result<void> validate_kind(std::string_view kind) {
  if (kind == "auto" || kind == "manual" || kind == "beforeRestore") return error::ok();
  return support::fail(
      history_error("unbekannter Versions-Typ \u201E" + std::string(kind) + "\u201C."));
}

bool is_auto_kind(std::string_view kind) { return kind == "auto"; }

Result<crypto::Key> decode_key(std::string_view key_b64) {
  auto bytes = support::base64_decode(key_b64);
  if (!bytes) return support::fail(history_error("ungültiger Schlüssel (Base64)."));
  Wiped wiped{std::move(*bytes)};
  if (wiped.bytes.size() != crypto::kKeyLen) {
    return support::fail(history_error("Schlüssel hat falsche Länge."));
  }
  return crypto::Key::from(wiped.bytes);
}

std::string blob_id(std::string_view version_id) { return "ver-" + std::string(version_id); }

Result<std::string> build_payload(std::string_view update_b64,
                                  const std::optional<std::string>& meta_json) {
  auto update = support::base64_decode(update_b64);
  if (!update) return support::fail(history_error("ungültiges Update (Base64)."));
  Wiped wiped{std::move(*update)};
  if (wiped.bytes.empty()) return support::fail(history_error("leeres Update."));

  // A document object keeps its members in byte order of their names,
  // which is the order the format asks for: "fmt", "meta", "update".
  json_record::Document payload = json_record::Document::object();
  payload["fmt"] = kFormatTag;
  if (meta_json && !meta_json->empty()) {
    auto meta = json_record::parse(*meta_json);
    if (!meta) return support::fail(history_error("ungültiges Meta (JSON)."));
    payload["meta"] = std::move(*meta);
  }
  payload["update"] = update_b64;
  return json_record::write(payload);
}

Result<Bytes> seal_payload(const crypto::Key& key, std::string_view version_id,
                           std::string_view plaintext) {
  return crypto::encrypt_record(key, kRecordScope, version_id, support::as_bytes(plaintext));
}

Result<VersionPayload> open_payload(const crypto::Key& key, std::string_view version_id,
                                    support::ByteView blob) {
  auto plain = crypto::decrypt_record(key, kRecordScope, version_id, blob);
  if (!plain) return support::fail(std::move(plain.error()));
  Wiped wiped{std::move(*plain)};
  auto value = json_record::parse(support::as_chars(wiped.bytes));
  if (!value) return support::fail(std::move(value.error()));

  const auto fmt = value->find("fmt");
  const auto update = value->find("update");
  if (!value->is_object() || fmt == value->end() || !fmt->is_string() ||
      fmt->get_ref<const std::string&>() != kFormatTag || update == value->end() ||
      !update->is_string()) {
    return support::fail(history_error("unbekanntes Payload-Format."));
  }
  VersionPayload out;
  out.update_b64 = update->get<std::string>();
  if (auto meta = value->find("meta"); meta != value->end()) {
    auto text = json_record::write(*meta);
    if (!text) return support::fail(std::move(text.error()));
    out.meta_json = std::move(*text);
  }
  return out;
}

}  // namespace morva::commands::versions
