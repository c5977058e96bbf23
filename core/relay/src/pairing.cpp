#include "morva/relay/pairing.h"

#include "morva/storage/json_record.h"
#include "support/encoding.h"
#include "support/utf8.h"

namespace morva::relay {

namespace json = support::json;
using error::Error;

const json::Record<PairCodePayload>& json_descriptor(std::type_identity<PairCodePayload>) {
  static const json::Record<PairCodePayload> d(
      json::struct_name("PairCodePayload"), json::kLenient,
      {json::required<&PairCodePayload::v>("v"), json::required<&PairCodePayload::relay>("relay"),
       json::required<&PairCodePayload::room>("room"),
       json::required<&PairCodePayload::invite_id>("inviteId"),
       json::required<&PairCodePayload::claim_code>("claimCode"),
       json::required<&PairCodePayload::secret>("secret")});
  return d;
}

namespace {

// The bundle as written: every key is required, the keys as Base64 texts.
struct PairBundleJson {
  uint8_t v = 0;
  std::string ed_secret, x_secret, dek, vk, vault_id, relay_url;
  ~PairBundleJson() {
    for (std::string* s : {&ed_secret, &x_secret, &dek, &vk}) support::secure_zero(*s);
  }
};

const json::Record<PairBundleJson>& json_descriptor(std::type_identity<PairBundleJson>) {
  static const json::Record<PairBundleJson> d(
      json::struct_name("PairBundleJson"), json::kLenient,
      {json::required<&PairBundleJson::v>("v"), json::required<&PairBundleJson::ed_secret>("edSecret"),
       json::required<&PairBundleJson::x_secret>("xSecret"), json::required<&PairBundleJson::dek>("dek"),
       json::required<&PairBundleJson::vk>("vk"), json::required<&PairBundleJson::vault_id>("vaultId"),
       json::required<&PairBundleJson::relay_url>("relayUrl")});
  return d;
}

constexpr std::string_view kDecoderText = "invalid or non-canonical Base64 text";

}  // namespace

error::Result<PairCode> parse_pair_code(std::string_view code) {
  code = support::trim_unicode_space(code);
  std::string_view payload;
  if (code.starts_with("morva://pair#")) {
    payload = code.substr(13);
  } else if (size_t hash = code.find('#'); code.starts_with("morva://pair") && hash != code.npos) {
    payload = code.substr(hash + 1);
  } else {
    return support::fail(Error::relay("not a morva pairing code"));
  }
  auto bytes = support::base64_decode(support::trim_unicode_space(payload), support::Base64Alphabet::kUrlNoPad);
  if (!bytes) {
    return support::fail(Error::relay("pairing code: bad base64url (" + std::string(kDecoderText) + ")"));
  }
  auto read = json::read_bytes<PairCodePayload>(*bytes, json_record::kDialect);
  if (!read) return support::fail(Error::relay("pairing code: bad json (" + read.error().text() + ")"));
  if (read->v != 1) {
    return support::fail(Error::relay("unsupported pairing code version " + std::to_string(read->v)));
  }
  if (!read->room.starts_with("pair:")) return support::fail(Error::relay("pairing code: not a pair room"));
  auto secret = support::base64_decode(read->secret);
  if (!secret) {
    return support::fail(Error::relay("pairing code: bad secret (" + std::string(kDecoderText) + ")"));
  }
  auto key = crypto::take_key(*secret);
  if (!key) return support::fail(Error::relay("pairing code: bad secret length"));
  return PairCode{std::move(*read), *key};
}

namespace {

error::Result<crypto::Key> bundle_key_from_b64(const std::string& value, std::string_view field) {
  auto bytes = support::base64_decode(value);
  if (!bytes) {
    return support::fail(Error::relay("pair bundle: bad " + std::string(field) + " (" +
                                      std::string(kDecoderText) + ")"));
  }
  auto key = crypto::take_key(*bytes);
  if (!key) return support::fail(Error::relay("pair bundle: bad " + std::string(field) + " length"));
  return *key;
}

}  // namespace

error::Result<PairBundle> parse_pair_bundle(support::ByteView plaintext) {
  auto read = json::read_bytes<PairBundleJson>(plaintext, json_record::kDialect);
  if (!read) return support::fail(Error::relay("pair bundle: bad json (" + read.error().text() + ")"));
  if (read->v != 1) {
    return support::fail(Error::relay("unsupported pair bundle version " + std::to_string(read->v)));
  }
  PairBundle out;
  for (auto [text, field, slot] : {std::tuple{&read->ed_secret, "edSecret", &out.ed_secret},
                                   std::tuple{&read->x_secret, "xSecret", &out.x_secret},
                                   std::tuple{&read->dek, "dek", &out.vault_key},
                                   std::tuple{&read->vk, "vk", &out.vk}}) {
    auto key = bundle_key_from_b64(*text, field);
    if (!key) return support::fail(std::move(key.error()));
    *slot = *key;
  }
  out.vault_id = std::move(read->vault_id);
  out.relay_url = std::move(read->relay_url);
  return out;
}

}  // namespace morva::relay
