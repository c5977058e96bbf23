#include "morva/crypto/primitives.h"

#include <gtest/gtest.h>

#include "support/encoding.h"

namespace morva::crypto {
namespace {

Bytes hex(std::string_view h) { return support::from_hex(h).value(); }
Bytes repeat(uint8_t b, size_t n) { return Bytes(n, b); }

TEST(Argon2id, MatchesRfc9106Vector) {
  // RFC 9106, section 5.3: Argon2id, m = 32 KiB, t = 3, p = 4.
  std::string why;
  auto tag = argon2id({32, 3, 4}, repeat(0x01, 32), repeat(0x02, 16), repeat(0x03, 8),
                      repeat(0x04, 12), 32, &why);
  ASSERT_TRUE(tag) << why;
  EXPECT_EQ(support::to_hex(*tag),
            "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, ReportsRefusedInput) {
  std::string why;
  EXPECT_FALSE(argon2id({32, 3, 4}, repeat(1, 4), repeat(2, 7), {}, {}, 32, &why));
  EXPECT_EQ(why, "Salt is too short");
}

TEST(Hkdf, MatchesRfc5869Vectors) {
  struct Case {
    Bytes ikm, salt, info;
    size_t len;
    const char* okm;
  };
  const Case cases[] = {
      // Test case 1.
      {repeat(0x0b, 22), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      // Test case 3: empty salt and info.
      {repeat(0x0b, 22), {}, {}, 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(support::to_hex(hkdf_sha256(c.salt, c.ikm, c.info, c.len)), c.okm);
  }
  // The one-block form is the first 32 bytes.
  Key k = hkdf_sha256_key(cases[0].salt, cases[0].ikm, cases[0].info);
  EXPECT_EQ(support::to_hex(k.view()), std::string(cases[0].okm).substr(0, 64));
}

TEST(Ed25519, MatchesRfc8032Vectors) {
  struct Case {
    const char *seed, *pub, *msg, *sig;
  };
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
       "b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
       "1d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const auto& c : cases) {
    Key seed = Key::from(hex(c.seed));
    Bytes msg = hex(c.msg);
    auto pub = ed25519_public(seed);
    EXPECT_EQ(support::to_hex(pub), c.pub);
    auto sig = ed25519_sign(seed, msg);
    EXPECT_EQ(support::to_hex(sig), c.sig);
    EXPECT_TRUE(ed25519_verify(pub, msg, sig));
    Bytes other = msg;
    other.push_back(0);
    EXPECT_FALSE(ed25519_verify(pub, other, sig));
  }
}

TEST(Aead, SealsWithFreshNonceAndRejectsTampering) {
  Key key = random_key();
  Bytes ad = support::to_bytes("scope:id");
  Bytes plain = support::to_bytes("hello");
  Bytes a = aead_seal(key, plain, ad);
  Bytes b = aead_seal(key, plain, ad);
  EXPECT_EQ(a.size(), kNonceLen + plain.size() + kTagLen);
  EXPECT_NE(a, b);
  EXPECT_EQ(aead_open(key, a, ad).value(), plain);
  for (size_t i = 0; i < a.size(); ++i) {
    Bytes t = a;
    t[i] ^= 0x01;
    EXPECT_FALSE(aead_open(key, t, ad)) << i;
  }
  EXPECT_FALSE(aead_open(key, a, support::to_bytes("scope:other")));
  EXPECT_FALSE(aead_open(random_key(), a, ad));
  EXPECT_FALSE(aead_open(key, ByteView(a.data(), kNonceLen + kTagLen - 1), ad));
}

}  // namespace
}  // namespace morva::crypto
