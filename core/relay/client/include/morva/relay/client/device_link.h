#pragma once
// Linking a new device to the vault: the issuing side registers a pair room,
// issues a single-use invite, leaves the sealed pair bundle there and hands
// out the pairing code "morva://pair#..."; finishing shreds the bundle.
// The receiving side is HttpsRelayClient::fetch_pair_bundle and the
// readers of pairing.h.
#include <cstdint>
#include <string>
#include <string_view>

#include "morva/crypto/primitives.h"
#include "morva/relay/client/relay_calls.h"

namespace morva::relay {

inline constexpr int64_t kPairInviteTtlMs = 600000;
inline constexpr std::string_view kPairBundleBlob = "pair-bundle";

struct DeviceLinkResult {
  std::string code;  // the pairing code; a secret, never logged
  std::string room_id;
  int64_t expires_at_ms = 0;
};

// What the bundle carries to the new device. Keys are wiped with the value.
struct VaultSecrets {
  crypto::Key ed_secret;
  crypto::Key x_secret;
  crypto::Key dek;
  crypto::Key vk;
  std::string vault_id;
};

// "morva://pair#" and the unpadded base64url of the code's compact JSON.
std::string build_pair_code(std::string_view relay, std::string_view room, std::string_view invite_id,
                            std::string_view claim_code, const crypto::Key& secret);

// The compact JSON of the pair bundle (version 1).
std::string pair_bundle_json(const VaultSecrets& secrets, std::string_view relay_url);

// Registers a new pair room, issues its invite (editor, one use, ten
// minutes), uploads the sealed bundle and returns the code. A failure after
// the registration leaves the room (and the invite) on the relay, but a
// code is never returned without its bundle.
Task<DeviceLinkResult> create_device_link(const HttpClient& client, std::string base, const VaultSecrets& secrets);

// Replaces the bundle with 64 random bytes; "not a pair room" for another
// kind of room, before any request.
Task<void> finish_device_link(const HttpClient& client, std::string base, std::string room_id,
                              const SigningIdentity& id);

}  // namespace morva::relay
