#include "morva/commands/version_payload.h"

#include <gtest/gtest.h>

#include "morva/crypto/record.h"
#include "support/encoding.h"

namespace morva::commands::versions {
namespace {

std::string key_text(size_t len, uint8_t fill = 7) {
  return support::base64_encode(support::Bytes(len, fill));
}

std::string crypto_text(const error::Error& e) {
  EXPECT_EQ(e.kind(), error::Error::Kind::Crypto);
  return e.text();
}

TEST(VersionPayload, KindsAreExactAndCaseSensitive) {
  for (const char* kind : {"auto", "manual", "beforeRestore"}) EXPECT_TRUE(validate_kind(kind));
  auto bad = validate_kind("Manual");
  ASSERT_FALSE(bad);
  EXPECT_EQ(crypto_text(bad.error()),
            "encryption error: Versionshistorie: unbekannter Versions-Typ \u201EManual\u201C.");
  EXPECT_FALSE(validate_kind(""));
}

TEST(VersionPayload, KeysMustBeCanonicalBase64OfThirtyTwoBytes) {
  struct Case {
    std::string text;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {key_text(32), nullptr},
      {key_text(31), "encryption error: Versionshistorie: Schlüssel hat falsche Länge."},
      {key_text(33), "encryption error: Versionshistorie: Schlüssel hat falsche Länge."},
      {"not base64!", "encryption error: Versionshistorie: ungültiger Schlüssel (Base64)."},
      {key_text(32).substr(0, 43), "encryption error: Versionshistorie: ungültiger Schlüssel (Base64)."},
  };
  for (const auto& c : cases) {
    auto key = decode_key(c.text);
    if (!c.error) {
      ASSERT_TRUE(key) << c.text;
      EXPECT_EQ(key->view()[0], 7);
    } else {
      ASSERT_FALSE(key) << c.text;
      EXPECT_EQ(crypto_text(key.error()), c.error) << c.text;
    }
  }
}

TEST(VersionPayload, PlaintextIsCompactWithMembersInNameOrder) {
  auto bare = build_payload("AAAA", std::nullopt);
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, R"({"fmt":"morva-version-v1","update":"AAAA"})");
  EXPECT_EQ(bare->size(), 42u);
  EXPECT_EQ(build_payload("AAAA", std::string()).value(), *bare);  // empty meta: no member

  auto with_meta = build_payload("AAAA", std::string(R"( {"title" : "Ä", "icon": null} )"));
  ASSERT_TRUE(with_meta);
  EXPECT_EQ(*with_meta,
            R"({"fmt":"morva-version-v1","meta":{"icon":null,"title":"Ä"},"update":"AAAA"})");
}

TEST(VersionPayload, RejectsBadUpdatesAndMeta) {
  struct Case {
    std::string update;
    std::optional<std::string> meta;
    const char* error;
  } cases[] = {
      {"", std::nullopt, "encryption error: Versionshistorie: leeres Update."},
      {"AAA", std::nullopt, "encryption error: Versionshistorie: ungültiges Update (Base64)."},
      {"AA-_", std::nullopt, "encryption error: Versionshistorie: ungültiges Update (Base64)."},
      {"AAAA", std::string("{"), "encryption error: Versionshistorie: ungültiges Meta (JSON)."},
      {"AAAA", std::string("{} {}"), "encryption error: Versionshistorie: ungültiges Meta (JSON)."},
  };
  for (const auto& c : cases) {
    auto r = build_payload(c.update, c.meta);
    ASSERT_FALSE(r) << c.update;
    EXPECT_EQ(crypto_text(r.error()), c.error) << c.update;
  }
}

TEST(VersionPayload, SealedPayloadOpensOnlyWithItsKeyAndVersion) {
  auto key = decode_key(key_text(32, 1)).value();
  auto other = decode_key(key_text(32, 2)).value();
  auto plain = build_payload("AAAA", std::string(R"({"title":"T"})")).value();
  auto blob = seal_payload(key, "v1", plain).value();

  auto opened = open_payload(key, "v1", blob);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->update_b64, "AAAA");
  EXPECT_EQ(opened->meta_json, R"({"title":"T"})");

  EXPECT_EQ(open_payload(other, "v1", blob).error().kind(), error::Error::Kind::Crypto);
  EXPECT_EQ(open_payload(key, "v2", blob).error().kind(), error::Error::Kind::Crypto);
  EXPECT_EQ(open_payload(key, "v1", support::Bytes(10, 0)).error().text(),
            "encryption error: stored record too short");
}

TEST(VersionPayload, OpeningChecksFormatAndKeepsNullMeta) {
  auto key = decode_key(key_text(32)).value();
  auto seal = [&](std::string_view text) {
    return crypto::encrypt_record(key, kRecordScope, "v", support::as_bytes(text)).value();
  };
  EXPECT_EQ(open_payload(key, "v", seal(R"({"fmt":"morva-version-v1","meta":null,"update":"AA=="})"))
                .value()
                .meta_json,
            "null");
  EXPECT_EQ(open_payload(key, "v", seal(R"({"fmt":"morva-version-v1","update":"AA=="})"))
                .value()
                .meta_json,
            std::nullopt);
  for (std::string_view bad : {R"({"fmt":"morva-version-v2","update":"AA=="})",
                               R"({"fmt":"morva-version-v1","update":5})",
                               R"({"update":"AA=="})", R"(["morva-version-v1"])"}) {
    auto r = open_payload(key, "v", seal(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), "encryption error: Versionshistorie: unbekanntes Payload-Format.");
  }
  EXPECT_EQ(open_payload(key, "v", seal("not json")).error().kind(),
            error::Error::Kind::Serialization);
}

TEST(VersionPayload, BlobIdPrefixesTheVersionId) { EXPECT_EQ(blob_id("abc"), "ver-abc"); }

}  // namespace
}  // namespace morva::commands::versions
