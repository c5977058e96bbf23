#include "morva/crypto/seal.h"

#include <gtest/gtest.h>

#include "morva/crypto/keys.h"
#include "morva/crypto/labels.h"

namespace morva::crypto {
namespace {

TEST(SealedKey, LayoutRoundTripAndTampering) {
  Key secret = random_key();
  auto pub = x25519_public(secret);
  Key k = random_key();
  Bytes sealed = *seal_key_to_pub(pub, k);
  EXPECT_EQ(sealed.size(), kSealedKeyLen);
  EXPECT_EQ(*open_sealed_key(secret, sealed), k);
  struct Case {
    Key key;
    Bytes blob;
    const char* error;
  };
  Bytes flipped = sealed;
  flipped[60] ^= 1;
  Bytes other_eph = sealed;
  other_eph[0] ^= 1;
  const Case cases[] = {
      {secret, Bytes(sealed.begin(), sealed.begin() + 55), "encryption error: sealed key too short"},
      {secret, Bytes(sealed.begin(), sealed.begin() + 56),
       "encryption error: open sealed key: auth failed"},
      {secret, Bytes(sealed.begin(), sealed.begin() + 71),
       "encryption error: open sealed key: auth failed"},
      {secret, flipped, "encryption error: open sealed key: auth failed"},
      {secret, other_eph, "encryption error: open sealed key: auth failed"},
      {random_key(), sealed, "encryption error: open sealed key: auth failed"},
  };
  for (const auto& c : cases) {
    auto r = open_sealed_key(c.key, c.blob);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(PairBundle, RoundTripsAnyLength) {
  Key pk = derive_pair_key(random_key(), "pair:room");
  for (size_t n : {0u, 1u, 300u}) {
    Bytes bundle(n, 0x5a);
    Bytes blob = *seal_pair_bundle(pk, bundle);
    EXPECT_EQ(blob.size(), 40 + n);
    EXPECT_EQ(*open_pair_bundle(pk, blob), bundle);
  }
  EXPECT_EQ(open_pair_bundle(pk, Bytes(23, 0)).error().text(),
            "encryption error: sealed pair bundle too short");
  EXPECT_EQ(open_pair_bundle(random_key(), *seal_pair_bundle(pk, Bytes(3, 1))).error().text(),
            "encryption error: open pair bundle: auth failed");
}

TEST(InviteSeal, LayoutAndFailures) {
  Key wk = derive_invite_wk(random_key(), "room");
  Key ck = generate_content_key();
  Bytes seal = *seal_ck_for_invite(wk, ck);
  EXPECT_EQ(seal.size(), 72u);
  EXPECT_EQ(*unseal_ck_from_invite(wk, seal), ck);
  Bytes wrong_len = aead_seal(wk, Bytes(31, 1), support::as_bytes(labels::kInviteAd));
  EXPECT_EQ(unseal_ck_from_invite(wk, Bytes(23, 0)).error().text(),
            "encryption error: sealed invite ck too short");
  EXPECT_EQ(unseal_ck_from_invite(wk, Bytes(24, 0)).error().text(),
            "encryption error: unseal invite ck: auth failed");
  EXPECT_EQ(unseal_ck_from_invite(wk, wrong_len).error().text(),
            "encryption error: unseal invite ck: bad length");
}

}  // namespace
}  // namespace morva::crypto
