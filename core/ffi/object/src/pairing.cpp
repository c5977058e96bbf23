#include "morva/ffi/pairing.h"

#include "morva/storage/json_record.h"
#include "support/encoding.h"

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

// Length of the Unicode white-space character that starts (or, with
// `back`, ends) `s`, 0 when there is none.
size_t space_at(std::string_view s, bool back) {
  static constexpr std::string_view kSpaces[] = {
      "\t", "\n", "\v", "\f", "\r", " ", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80",
      "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86",
      "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9",
      "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  for (std::string_view sp : kSpaces) {
    if (back ? s.ends_with(sp) : s.starts_with(sp)) return sp.size();
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (size_t n = space_at(s, false)) s.remove_prefix(n);
  while (size_t n = space_at(s, true)) s.remove_suffix(n);
  return s;
}

}  // namespace

error::Result<PairCode> parse_pair_code(std::string_view code) {
  code = trim(code);
  std::string_view payload;
  if (code.starts_with("morva://pair#")) {
    payload = code.substr(13);
  } else if (size_t hash = code.find('#'); code.starts_with("morva://pair") && hash != code.npos) {
    payload = code.substr(hash + 1);
  } else {
    return support::fail(Error::relay("not a morva pairing code"));
  }
  auto bytes = support::base64_decode(trim(payload), support::Base64Alphabet::kUrlNoPad);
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
                                   std::tuple{&read->dek, "dek", &out.dek},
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
