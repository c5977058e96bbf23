#include "morva/crypto/record.h"

#include <gtest/gtest.h>

#include "morva/crypto/scopes.h"
#include "morva/storage/json_record.h"
#include "support/encoding.h"

namespace morva::crypto {
namespace {

using error::Error;

TEST(Record, LayoutAndAssociatedData) {
  Key key = random_key();
  Bytes empty = *encrypt_record(key, "pages", "p1", {});
  EXPECT_EQ(empty.size(), 40u);
  EXPECT_TRUE(decrypt_record(key, "pages", "p1", empty)->empty());
  Bytes blob = *encrypt_record(key, "a:b", "c", support::as_bytes("secret"));
  EXPECT_EQ(blob.size(), 24u + 6 + 16);
  EXPECT_NE(blob, *encrypt_record(key, "a:b", "c", support::as_bytes("secret")));
  // scope "a:b" + id "c" and scope "a" + id "b:c" share the associated data.
  EXPECT_EQ(support::as_chars(*decrypt_record(key, "a", "b:c", blob)), "secret");
}

TEST(Record, RejectsTamperedInput) {
  Key key = random_key();
  Bytes blob = *encrypt_record(key, "pages", "p1", support::as_bytes("secret"));
  Bytes flipped_tag = blob;
  flipped_tag.back() ^= 1;
  Bytes flipped_nonce = blob;
  flipped_nonce[0] ^= 1;
  struct Case {
    const char* name;
    Key key;
    const char* scope;
    const char* id;
    Bytes blob;
    const char* prefix;
  };
  const Case cases[] = {
      {"too short", key, "pages", "p1", Bytes(23, 0), "encryption error: stored record too short"},
      {"nonce only", key, "pages", "p1", Bytes(24, 0), "encryption error: decrypt record: "},
      {"tag", key, "pages", "p1", flipped_tag, "encryption error: decrypt record: "},
      {"nonce", key, "pages", "p1", flipped_nonce, "encryption error: decrypt record: "},
      {"scope", key, "notebooks", "p1", blob, "encryption error: decrypt record: "},
      {"id", key, "pages", "p2", blob, "encryption error: decrypt record: "},
      {"key", random_key(), "pages", "p1", blob, "encryption error: decrypt record: "},
  };
  for (const auto& c : cases) {
    auto r = decrypt_record(c.key, c.scope, c.id, c.blob);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text().rfind(c.prefix, 0), 0u) << c.name << ": " << r.error().text();
  }
}

TEST(Wire, BindsNothingAndDoesNotMixWithRecords) {
  Key key = random_key();
  Bytes w = *wire_encrypt(key, support::as_bytes("payload"));
  EXPECT_EQ(support::as_chars(*wire_decrypt(key, w)), "payload");
  EXPECT_FALSE(decrypt_record(key, "", "", w)) << "a record binds at least ':'";
  Bytes rec = *encrypt_record(key, "s", "i", support::as_bytes("x"));
  EXPECT_EQ(wire_decrypt(key, rec).error().text().rfind("encryption error: wire decrypt: ", 0), 0u);
  EXPECT_EQ(wire_decrypt(key, Bytes(23, 0)).error().text(),
            "encryption error: wire blob too short");
  std::string b64 = *wire_encrypt_b64(key, support::as_bytes("p"));
  EXPECT_EQ(support::as_chars(*wire_decrypt_b64(key, b64)), "p");
  EXPECT_EQ(wire_decrypt_b64(key, "%%").error().kind(), Error::Kind::Base64);
}

using Document = support::json::Document;

TEST(Json, RoundTripsAndReportsBadDocuments) {
  Key key = random_key();
  Document v = {{"b", 1}, {"a", {1, 2, "x"}}};
  Bytes blob = *encrypt_json(key, "vault", "v1", v);
  EXPECT_EQ(*decrypt_json(key, "vault", "v1", blob), v);
  const char* bad[] = {"{", "1 2", "", "{\"a\":}"};
  for (const char* text : bad) {
    Bytes b = *encrypt_record(key, "vault", "v1", support::as_bytes(text));
    auto r = decrypt_json(key, "vault", "v1", b);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind(), Error::Kind::Serialization) << text;
  }
  Bytes ws = *encrypt_record(key, "vault", "v1", support::as_bytes(" [1] \n"));
  EXPECT_EQ(*decrypt_json(key, "vault", "v1", ws), Document::array({1}));
  // Invalid UTF-8 inside a string cannot be written.
  Document bad_text = std::string("\xff");
  EXPECT_EQ(encrypt_json(key, "vault", "v1", bad_text).error().kind(),
            Error::Kind::Serialization);
}

// Records sealed before the store wrote through the JSON toolkit spelled
// floats with a signed, zero-padded exponent and escaped control characters
// the same way; they must read back as the same values, and what is written
// now must be what was written then except for the float spelling.
TEST(Json, ReadsRecordsWrittenInTheEarlierForm) {
  Key key = random_key();
  const std::string earlier =
      R"({"a":[1e+20,1.5e-07,-0.25,18446744073709551615,-9223372036854775808],)"
      R"("b":"t\u001f\n\"\\/)" "\xc3\xa9" R"(","c":{"":null,"z":false}})";
  Bytes blob = *encrypt_record(key, "pages", "p", support::as_bytes(earlier));
  auto v = decrypt_json(key, "pages", "p", blob);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ((*v)["a"][0].get<double>(), 1e20);
  EXPECT_EQ((*v)["a"][1].get<double>(), 1.5e-7);
  EXPECT_EQ((*v)["a"][3].get<uint64_t>(), UINT64_MAX);
  EXPECT_EQ((*v)["a"][4].get<int64_t>(), INT64_MIN);
  EXPECT_EQ((*v)["b"].get<std::string>(), "t\x1f\n\"\\/\xc3\xa9");
  // Written again, only the float spelling changes.
  std::string again = earlier;
  again.replace(again.find("1e+20,1.5e-07"), 13, "1e20,1.5e-7");
  EXPECT_EQ(*morva::json_record::write(*v), again);
}

TEST(StoredMeta, WritesCompactOrderedJson) {
  StoredMeta m{"a.png", "image/png", 12, 3, 4};
  EXPECT_EQ(stored_meta_json(m),
            R"({"name":"a.png","mime":"image/png","size":12,"width":3,"height":4})");
  StoredMeta n{"f", "text/plain", 0, std::nullopt, std::nullopt};
  EXPECT_EQ(stored_meta_json(n), R"({"name":"f","mime":"text/plain","size":0})");
  Key key = random_key();
  Bytes blob = *encrypt_stored_meta(key, "attachment-meta", "id", n);
  EXPECT_EQ(*decrypt_stored_meta(key, "attachment-meta", "id", blob), n);
  // A name that is not UTF-8 would seal a record no reader accepts.
  StoredMeta bad{"a\xff", "text/plain", 0, std::nullopt, std::nullopt};
  EXPECT_EQ(encrypt_stored_meta(key, "attachment-meta", "id", bad).error().kind(), Error::Kind::Serialization);
}

TEST(StoredMeta, ReadsLenientlyAndRejectsMalformed) {
  auto ok = parse_stored_meta(R"({"x":1,"size":-5,"mime":"m","name":"n","width":null})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size, -5);
  EXPECT_FALSE(ok->width);
  const char* bad[] = {
      R"({"name":"n","mime":"m"})",
      R"({"name":"n","mime":"m","size":"1"})",
      R"({"name":"n","name":"o","mime":"m","size":1})",
      R"({"name":"n","mime":"m","size":1,"width":-1})",
      R"({"name":"n","mime":"m","size":1,"height":4294967296})",
      R"({"name":"n","mime":"m","size":18446744073709551615})",
      R"([1])",
  };
  for (const char* text : bad) {
    auto r = parse_stored_meta(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind(), Error::Kind::Serialization) << text;
  }
  // A repeated key in a nested object is not the metadata's concern.
  EXPECT_TRUE(parse_stored_meta(R"({"name":"n","mime":"m","size":1,"x":{"k":1,"k":2}})"));
}

TEST(RecordScopes, AreTheStoredTexts) {
  // Every stored record and wrapped key carries one of these; a changed
  // byte makes the vault unreadable.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {scopes::kVault, "vault"},
      {scopes::kPages, "pages"},
      {scopes::kNotebooks, "notebooks"},
      {scopes::kDatabases, "databases"},
      {scopes::kDbRows, "db_rows"},
      {scopes::kLocalExtras, "local_extras"},
      {scopes::kSearchIndex, "search_index"},
      {scopes::kNotebookDoc, "nbdoc"},
      {scopes::kDbRowsDoc, "db_rows_doc"},
      {scopes::kPageVersion, "page-version"},
      {scopes::kAttachmentVault, "attachment:vault"},
      {scopes::kAttachmentMetaVault, "attachment-meta:vault"},
  };
  for (const auto& [scope, text] : cases) EXPECT_EQ(scope, text);
  EXPECT_EQ(scopes::attachment_of_page("p-1"), "attachment:p-1");
  EXPECT_EQ(scopes::attachment_meta_of_page("p-1"), "attachment-meta:p-1");
}

}  // namespace
}  // namespace morva::crypto
