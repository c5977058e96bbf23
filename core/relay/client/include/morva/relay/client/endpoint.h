#pragma once
// Where the relay lives and how its addresses are formed: the HTTPS base
// chosen from the environment, its WebSocket form, the vault room id and
// the hex readers of keys and signatures that relay replies carry.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url_view.hpp>

#include "morva/crypto/identity.h"
#include "morva/crypto/primitives.h"
#include "morva/error/error.h"

namespace morva::relay {

// The relay base of a build that is not told otherwise.
inline constexpr std::string_view kDefaultRelayBase = "https://relay.morva.app";
// Where a keychain-less (test) process is sent when its base is not local.
inline constexpr std::string_view kDiscardBase = "http://127.0.0.1:9";

// `MORVA_RELAY_URL` when set (taken as it is), else the default; with
// `MORVA_DISABLE_KEYCHAIN` set, a base that is not on this machine becomes
// the discard address. Read afresh on every call, never cached.
std::string relay_http_base();
// The same where the core was given a relay address of its own: a
// non-empty `configured` comes before `MORVA_RELAY_URL`.
std::string relay_http_base(std::string_view configured);

// "https..." becomes "wss...", "http..." becomes "ws..."; byte-exact, so an
// upper-case scheme stays as it is.
std::string relay_ws_base(std::string_view http_base);

// True when `host` names this machine: "localhost" in any case, 127.x.y.z
// or ::1 (brackets around it are ignored).
bool is_loopback_host(std::string_view host);

// False for a URL whose path does not start with "/" right after its
// authority, which Boost.URL would otherwise read as a shorter host.
bool path_follows_authority(const boost::urls::url_view& url);

// "vault:" followed by the vault id.
std::string vault_room_id(std::string_view vault_id);

// The percent-encoding of a public key in an address (same rule as
// `urlencode`).
inline std::string urlencode_pub(std::string_view pub_hex) { return urlencode(pub_hex); }

// Exactly 64 hex digits (either case) to 32 bytes; `Relay` "bad hex key".
error::Result<crypto::Key> hex_to_key32(std::string_view text);
// The same two readers that report a bad input as nothing.
std::optional<std::array<uint8_t, 32>> hex_to_bytes32(std::string_view text);
std::optional<std::array<uint8_t, 64>> hex_to_bytes64(std::string_view text);

// Hex texts that must name the same key compare without regard to case.
bool same_hex(std::string_view a, std::string_view b);

}  // namespace morva::relay
