#pragma once
// The two texts of device pairing as the receiving device reads them: the
// pairing code "morva://pair#..." the user copies over, and the pair bundle
// that the issuing device sealed in the pair room. Every failure is a
// `Relay` error with the fixed message of its check.
#include <cstdint>
#include <string>
#include <string_view>

#include "morva/crypto/primitives.h"
#include "morva/error/error.h"
#include "support/bytes.h"

namespace morva::relay {

// The values of a pairing code as read: version, relay base address, pair
// room id, single-use invite id and claim code, and the pairing secret as
// standard Base64.
struct PairCodePayload {
  uint8_t v = 0;
  std::string relay;
  std::string room;
  std::string invite_id;
  std::string claim_code;
  std::string secret;
  // The secret and the claim code are wiped with every copy.
  ~PairCodePayload() {
    support::secure_zero(secret);
    support::secure_zero(claim_code);
  }
};

struct PairCode {
  PairCodePayload payload;
  crypto::Key secret;  // the 32 decoded secret bytes
};

// Reads a pairing code; white space around the code and around its payload
// is ignored. Checks in order: prefix, base64url, JSON, version 1, a
// "pair:" room, a 32-byte standard Base64 secret.
error::Result<PairCode> parse_pair_code(std::string_view code);

// An opened pair bundle; its keys are wiped when it is dropped.
struct PairBundle {
  std::string vault_id;
  std::string relay_url;
  crypto::Key ed_secret;
  crypto::Key x_secret;
  crypto::Key vault_key;
  crypto::Key vk;
};

// Reads the plaintext of an opened pair bundle: the JSON object, version 1,
// then the four keys in the order edSecret, xSecret, dek, vk.
error::Result<PairBundle> parse_pair_bundle(support::ByteView plaintext);

}  // namespace morva::relay
