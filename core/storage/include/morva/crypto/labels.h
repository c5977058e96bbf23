#pragma once
// Every fixed text that enters a key derivation, an associated data or a
// seal. They are part of the stored and exchanged formats from the first
// vault on: changing one byte makes existing records and peers unreadable,
// so they are kept here, in one place, and nowhere else.
#include <string_view>

namespace morva::crypto::labels {

// Associated data of the wrapped device identity.
inline constexpr std::string_view kIdentityAd = "morva-identity-v1";  // 17 bytes
// HKDF salts of the derived keys (parent key as input keying material).
inline constexpr std::string_view kVaultPageSalt = "morva-vault-page-v1";              // 19
inline constexpr std::string_view kNotebookPageSalt = "morva-notebook-page-v1";        // 22
inline constexpr std::string_view kVaultAttachmentSalt = "morva-vault-attachment-v1";  // 25
inline constexpr std::string_view kPairSalt = "morva-pair-v1";                         // 13
inline constexpr std::string_view kInviteSalt = "morva-invite-v1";                     // 15
// HKDF info and associated data of a key sealed to an X25519 public key.
inline constexpr std::string_view kSealInfo = "morva-seal-v1";  // 13, also its AD
// Associated data of a sealed pairing bundle.
inline constexpr std::string_view kPairBundleAd = "morva-pair-bundle-v1";  // 20
// Associated data of a content key sealed into an invite.
inline constexpr std::string_view kInviteAd = "morva-invite-v1";  // 15
// HKDF info of a database's row wire key (salt: the database id).
inline constexpr std::string_view kRowWireKeyInfo = "morva-row-wirekey-v1";  // 20
// Domain label opening the associated data of a sealed row batch.
inline constexpr std::string_view kRowBatchAd = "morva-row-batch-aad-v1";  // 22

static_assert(kIdentityAd.size() == 17);
static_assert(kVaultPageSalt.size() == 19);
static_assert(kNotebookPageSalt.size() == 22);
static_assert(kVaultAttachmentSalt.size() == 25);
static_assert(kPairSalt.size() == 13);
static_assert(kInviteSalt.size() == 15);
static_assert(kSealInfo.size() == 13);
static_assert(kPairBundleAd.size() == 20);
static_assert(kInviteAd.size() == 15);
static_assert(kRowWireKeyInfo.size() == 20);
static_assert(kRowBatchAd.size() == 22);

}  // namespace morva::crypto::labels
