#include "morva/crypto/keys.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "morva/crypto/record.h"
#include "support/encoding.h"

namespace morva::crypto {
namespace {

using error::Error;

TEST(DeriveKek, IsDeterministicAndTakesBytesAsGiven) {
  Bytes salt(16, 0x42);
  // Precomposed and decomposed "é" are different passphrases.
  auto a = derive_kek(support::as_bytes("caf\xc3\xa9"), salt);
  auto b = derive_kek(support::as_bytes("cafe\xcc\x81"), salt);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*derive_kek(support::as_bytes("caf\xc3\xa9"), salt), *a);
  EXPECT_TRUE(derive_kek({}, salt)) << "an empty passphrase is accepted";
  auto refused = derive_kek(support::as_bytes("x"), Bytes(7, 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "encryption error: argon2 hash: Salt is too short");
}

TEST(DeriveKek, RefusesAPassphraseLongerThanTheDerivationTakes) {
  // 2^32 zero bytes, mapped but never touched: a length that a 32-bit cast
  // turns into 0, the empty passphrase.
  const size_t len = size_t{1} << 32;
  void* zeros = mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  Bytes salt(16, 0x42);
  auto r = derive_kek(ByteView(static_cast<const uint8_t*>(zeros), len), salt);
  munmap(zeros, len);
  ASSERT_FALSE(r) << "hashed like a shorter passphrase";
  EXPECT_EQ(r.error().text(), "encryption error: argon2 hash: Password is too long");
}

TEST(WrapDek, LayoutAndRoundTrip) {
  Key kek = random_key(), dek = generate_dek();
  auto text = wrap_dek(kek, dek);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 96u);
  EXPECT_EQ(support::base64_decode(*text)->size(), kWrappedDekLen);
  EXPECT_EQ(unwrap_dek(kek, *text).value(), dek);
  EXPECT_EQ(generate_salt().size(), 16u);
}

TEST(WrapDek, RejectsBadInput) {
  Key kek = random_key(), dek = generate_dek();
  Bytes blob = *support::base64_decode(*wrap_dek(kek, dek));
  Bytes flipped = blob;
  flipped[30] ^= 1;
  // A well-formed record of the wrong plaintext length.
  Bytes long_plain = aead_seal(kek, Bytes(33, 7), {});
  struct Case {
    std::string text;
    Error::Kind kind;
  };
  const Case cases[] = {
      {"not base64!", Error::Kind::Base64},
      {support::base64_encode(blob) + "A", Error::Kind::Base64},
      {"", Error::Kind::WrongPassphrase},
      {support::base64_encode(Bytes(23, 0)), Error::Kind::WrongPassphrase},
      {support::base64_encode(Bytes(24, 0)), Error::Kind::WrongPassphrase},
      {support::base64_encode(flipped), Error::Kind::WrongPassphrase},
      {support::base64_encode(long_plain), Error::Kind::WrongPassphrase},
  };
  for (const auto& c : cases) {
    auto r = unwrap_dek(kek, c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind(), c.kind) << c.text;
  }
  EXPECT_EQ(unwrap_dek(random_key(), support::base64_encode(blob)).error().kind(),
            Error::Kind::WrongPassphrase);
}

TEST(ContentKey, WrapIsBoundToScopeAndId) {
  Key vk = random_key(), ck = generate_content_key();
  Bytes w = *wrap_content_key(vk, "pages", "P", ck);
  EXPECT_EQ(w.size(), 72u);
  EXPECT_EQ(unwrap_content_key(vk, "pages", "P", w).value(), ck);
  EXPECT_EQ(unwrap_content_key(vk, "pages", "Q", w).error().text().rfind(
                "encryption error: decrypt record: ", 0),
            0u);
  EXPECT_FALSE(unwrap_content_key(vk, "notebooks", "P", w));
  Bytes short_plain = *encrypt_record(vk, "pages", "P", Bytes(16, 1));
  EXPECT_EQ(unwrap_content_key(vk, "pages", "P", short_plain).error().text(),
            "encryption error: unwrap content key: bad length");
  EXPECT_EQ(unwrap_content_key(vk, "pages", "P", Bytes(23, 0)).error().text(),
            "encryption error: stored record too short");
}

TEST(Derivations, UseTheirDomainAsSalt) {
  Key parent = Key::from(Bytes(32, 9));
  // Each derivation is HMAC(HMAC(domain, parent), info || 0x01).
  struct Case {
    Key (*fn)(const Key&, std::string_view);
    const char* domain;
  };
  const Case cases[] = {
      {derive_vault_page_ck, "morva-vault-page-v1"},
      {derive_notebook_page_ck, "morva-notebook-page-v1"},
      {derive_vault_attachment_ck, "morva-vault-attachment-v1"},
      {derive_pair_key, "morva-pair-v1"},
      {derive_invite_wk, "morva-invite-v1"},
  };
  for (const auto& c : cases) {
    auto prk = hmac_sha256(support::as_bytes(c.domain), parent.view());
    Bytes info = support::to_bytes("page-1");
    info.push_back(0x01);
    auto expected = hmac_sha256(prk, info);
    Key got = c.fn(parent, "page-1");
    EXPECT_EQ(support::to_hex(got.view()), support::to_hex(expected)) << c.domain;
    EXPECT_EQ(c.fn(parent, "page-1"), got);
    EXPECT_NE(c.fn(parent, "page-2"), got);
    EXPECT_NE(c.fn(parent, ""), got);
  }
  EXPECT_NE(derive_vault_page_ck(parent, "p"), derive_notebook_page_ck(parent, "p"));
}

}  // namespace
}  // namespace morva::crypto
