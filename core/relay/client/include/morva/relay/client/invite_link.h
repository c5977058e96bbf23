#pragma once
// Invite links "morva://invite#...": the room, the relay's invite id and
// claim code, a fresh secret and the room's content key sealed under a key
// derived from that secret and the room id. The secret and the sealed key
// never reach the relay. Links are secrets: no error text quotes one.
#include <string>
#include <string_view>

#include "morva/codecs/sync/relay_records.h"
#include "morva/crypto/primitives.h"
#include "morva/error/error.h"

namespace morva::relay {

struct InviteLink {
  codecs::InviteLinkPayload payload;
  crypto::Key content_key;
  ~InviteLink() {
    support::secure_zero(payload.claimCode);
    support::secure_zero(payload.inviteSecret);
  }
};

// Draws the secret, seals `content_key` and writes the link.
error::Result<std::string> build_invite_link(std::string_view room_id, std::string_view invite_id,
                                             std::string_view claim_code, const crypto::Key& content_key);

// Reads a link; white space around it and around its payload is ignored.
// Checks in order: prefix, base64url, JSON, version 1, secret, sealed key,
// then opens the key (its room id is part of the derivation).
error::Result<InviteLink> parse_invite_link(std::string_view link);

}  // namespace morva::relay
