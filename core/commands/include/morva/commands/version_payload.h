#pragma once
// The payload of one page version: validation of what the editor hands in,
// the compact JSON plaintext with the format tag "morva-version-v1", and its
// sealing under the version's own random key. The vault key never touches a
// version payload, so a version can be shared with whoever holds its key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "morva/crypto/primitives.h"
#include "morva/crypto/scopes.h"
#include "morva/error/error.h"

namespace morva::commands::versions {

using error::Result;

inline constexpr std::string_view kFormatTag = "morva-version-v1";
// Associated-data scope of a sealed payload (scope ":" version id).
inline constexpr std::string_view kRecordScope = crypto::scopes::kPageVersion;

// What a stored or fetched payload yields.
struct VersionPayload {
  std::string update_b64;
  std::optional<std::string> meta_json;  // compact JSON; absent for payloads without "meta"

  friend bool operator==(const VersionPayload&, const VersionPayload&) = default;
};

// Accepts exactly "auto", "manual" and "beforeRestore".
Result<void> validate_kind(std::string_view kind);
bool is_auto_kind(std::string_view kind);

// The 32-byte version key from its standard (padded) Base64 text.
Result<crypto::Key> decode_key(std::string_view key_b64);

// "ver-" followed by the version id: the name of the payload's relay blob.
std::string blob_id(std::string_view version_id);

// The compact JSON plaintext {"fmt":..,"meta":..,"update":..} (members in
// byte order of their names; "meta" only for a non-empty meta_json). Checks
// that update_b64 is canonical Base64 of at least one byte and that
// meta_json is JSON. The caller wipes the returned text.
Result<std::string> build_payload(std::string_view update_b64,
                                  const std::optional<std::string>& meta_json);

// Seals a plaintext for (version key, version id).
Result<support::Bytes> seal_payload(const crypto::Key& key, std::string_view version_id,
                                    std::string_view plaintext);

// Opens and checks a sealed payload. A blob that does not authenticate under
// the key and version id fails before anything is parsed.
Result<VersionPayload> open_payload(const crypto::Key& key, std::string_view version_id,
                                    support::ByteView blob);

}  // namespace morva::commands::versions
