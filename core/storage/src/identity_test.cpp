#include "morva/crypto/identity.h"

#include <gtest/gtest.h>

#include "morva/crypto/labels.h"
#include "support/encoding.h"

namespace morva::crypto {
namespace {

using error::Error;

TEST(Identity, WrapRoundTripsAndRecomputesPublicHalves) {
  Key vk = random_key();
  Identity id = generate_identity();
  Identity again = identity_from_secrets(id.x_secret, id.ed_seed);
  EXPECT_EQ(again.x_public, id.x_public);
  EXPECT_EQ(again.ed_public, id.ed_public);
  std::string text = *wrap_identity(vk, id);
  EXPECT_EQ(text.size(), 140u);
  EXPECT_EQ(support::base64_decode(text)->size(), kWrappedIdentityLen);
  Identity back = *unwrap_identity(vk, text);
  EXPECT_EQ(back.x_secret, id.x_secret);
  EXPECT_EQ(back.ed_seed, id.ed_seed);
  EXPECT_EQ(back.ed_public, id.ed_public);
}

TEST(Identity, UnwrapRejectsBadInput) {
  Key vk = random_key();
  std::string good = *wrap_identity(vk, generate_identity());
  Bytes short_plain =
      aead_seal(vk, Bytes(32, 1), support::as_bytes(labels::kIdentityAd));
  Bytes wrong_ad = aead_seal(vk, Bytes(64, 1), support::as_bytes("morva-identity-v2"));
  struct Case {
    Key key;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {vk, "***", nullptr},
      {vk, support::base64_encode(Bytes(23, 0)), "encryption error: wrapped identity too short"},
      {vk, support::base64_encode(Bytes(24, 0)), "encryption error: unwrap identity: auth failed"},
      {random_key(), good, "encryption error: unwrap identity: auth failed"},
      {vk, support::base64_encode(wrong_ad), "encryption error: unwrap identity: auth failed"},
      {vk, support::base64_encode(short_plain), "encryption error: unwrap identity: bad length"},
  };
  for (const auto& c : cases) {
    auto r = unwrap_identity(c.key, c.text);
    ASSERT_FALSE(r) << c.text;
    if (c.error) {
      EXPECT_EQ(r.error().text(), c.error);
    } else {
      EXPECT_EQ(r.error().kind(), Error::Kind::Base64);
    }
  }
}

TEST(Identity, SignAndVerify) {
  Identity id = generate_identity();
  Bytes msg = support::to_bytes("statement");
  auto sig = sign(id.ed_seed, msg);
  EXPECT_TRUE(verify(id.ed_public, msg, sig));
  EXPECT_FALSE(verify(id.ed_public, support::as_bytes("other"), sig));
  // y = 2 does not decode to a curve point.
  Bytes not_a_point(32, 0);
  not_a_point[0] = 2;
  EXPECT_FALSE(verify(not_a_point, msg, sig));
  EXPECT_FALSE(verify(id.ed_public, msg, Bytes(63, 0)));
}

TEST(TextEncodings, HexAndUrlencode) {
  EXPECT_EQ(to_hex(Bytes{0x00, 0x0f, 0xab}), "000fab");
  EXPECT_EQ(to_hex({}), "");
  EXPECT_EQ(relay::urlencode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(relay::urlencode("a b/c\xc3\xa9"), "a%20b%2Fc%C3%A9");
}

}  // namespace
}  // namespace morva::crypto
