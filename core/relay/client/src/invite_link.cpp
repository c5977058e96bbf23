#include "morva/relay/client/invite_link.h"

#include "morva/codecs/sync/json_io.h"
#include "morva/crypto/keys.h"
#include "morva/crypto/seal.h"
#include "support/encoding.h"
#include "support/utf8.h"

namespace morva::relay {

using error::Error;
using error::Result;
using support::Base64Alphabet;

namespace {

constexpr std::string_view kPrefix = "morva://invite#";
// The decoder gives no reason of its own; this is its description.
constexpr std::string_view kBase64Fault = "invalid or non-canonical Base64 text";

}  // namespace

Result<std::string> build_invite_link(std::string_view room_id, std::string_view invite_id,
                                      std::string_view claim_code, const crypto::Key& content_key) {
  const crypto::Key secret = crypto::random_key();
  auto sealed = crypto::seal_ck_for_invite(crypto::derive_invite_wk(secret, room_id), content_key);
  if (!sealed) return support::fail(std::move(sealed.error()));
  codecs::InviteLinkPayload p{1,
                              std::string(room_id),
                              std::string(invite_id),
                              std::string(claim_code),
                              support::base64_encode(secret.view()),
                              support::base64_encode(*sealed)};
  std::string json = codecs::to_json(p);
  std::string link = std::string(kPrefix) + support::base64_encode(support::as_bytes(json), Base64Alphabet::kUrlNoPad);
  support::secure_zero(json);
  support::secure_zero(p.inviteSecret);
  support::secure_zero(p.claimCode);
  return link;
}

Result<InviteLink> parse_invite_link(std::string_view link) {
  std::string_view text = support::trim_unicode_space(link);
  std::string_view payload;
  if (text.starts_with(kPrefix)) {
    payload = text.substr(kPrefix.size());
  } else if (auto hash = text.find('#'); hash != std::string_view::npos) {
    payload = text.substr(hash + 1);
  } else {
    return support::fail(Error::relay("not a morva invite link"));
  }
  payload = support::trim_unicode_space(payload);
  auto bytes = support::base64_decode(payload, Base64Alphabet::kUrlNoPad);
  if (!bytes) return support::fail(Error::relay("invite link: bad base64url (" + std::string(kBase64Fault) + ")"));
  auto read = codecs::from_json_bytes<codecs::InviteLinkPayload>(*bytes);
  support::secure_zero(*bytes);
  if (!read) return support::fail(Error::relay("invite link: bad json (" + read.error().text() + ")"));
  InviteLink out;
  out.payload = std::move(*read);
  if (out.payload.v != 1) {
    return support::fail(Error::relay("unsupported invite version " + std::to_string(out.payload.v)));
  }
  auto secret = support::base64_decode(out.payload.inviteSecret);
  if (!secret) return support::fail(Error::relay("invite link: bad secret (" + std::string(kBase64Fault) + ")"));
  auto key = crypto::take_key(*secret);
  if (!key) return support::fail(Error::relay("invite link: bad secret length"));
  auto sealed = support::base64_decode(out.payload.sealedCK);
  if (!sealed) return support::fail(Error::relay("invite link: bad sealedCK (" + std::string(kBase64Fault) + ")"));
  auto ck = crypto::unseal_ck_from_invite(crypto::derive_invite_wk(*key, out.payload.room), *sealed);
  if (!ck) return support::fail(std::move(ck.error()));
  out.content_key = *ck;
  return out;
}

}  // namespace morva::relay
