#include "morva/codecs/body/versions.h"

#include "table_test_support.h"

namespace morva::codecs::body {
namespace {

using testing::Case;
using testing::run_table;

const std::string kEntryKeys = "one of `id`, `kind`, `label`, `createdAt`, `authorPub`, `keyB64`, `size`";

TEST(VersionEntry, ReadRules) {
  run_table<BodyVersionEntry>({
      {R"({"id":"v","kind":"auto","createdAt":1,"keyB64":"k","size":2})", "ok"},
      {R"({"id":"v","kind":"manual","label":null,"createdAt":-1,"authorPub":null,"keyB64":"k","size":2})", "ok"},
      {R"({"id":"v","kind":"auto","createdAt":1,"keyB64":"k","size":2,"x":0})", "unknown field `x`, expected " + kEntryKeys},
      {R"({"id":"v","createdAt":1,"keyB64":"k"})", "missing field `kind`"},
      {R"({"id":"v","kind":{"manual":null},"createdAt":1,"keyB64":"k","size":2})", "ok"},
      {R"({"id":"v","kind":{"manual":true},"createdAt":1,"keyB64":"k","size":2})",
       "invalid type: boolean `true`, expected unit"},
      {R"({"id":"v","kind":"Manual","createdAt":1,"keyB64":"k","size":2})",
       "unknown variant `Manual`, expected one of `auto`, `manual`, `beforeRestore`"},
      {R"({"id":"v","kind":3,"createdAt":1,"keyB64":"k","size":2})", "expected value",
       "invalid type: integer `3`, expected string or map"},
      {R"({"id":"v","kind":"auto","createdAt":9223372036854775808,"keyB64":"k","size":2})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":"v","kind":"auto","createdAt":1.0,"keyB64":"k","size":2})",
       "invalid type: floating point `1.0`, expected i64"},
      {R"(["v","auto",null,1,null,"k",2])", "ok"},
      {R"(["v","auto",null,1,null,"k"])", "invalid length 6, expected struct BodyVersionEntry with 7 elements"},
      {R"(["v","auto",null,1,null,"k",2,3])", "trailing characters", "invalid length 8, expected 7 elements in sequence",
       "invalid length 8, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct BodyVersionEntry"},
      {R"({"id":"v",)", "EOF while parsing a value at line 1 column 10", "EOF while parsing a value at line 1 column 10",
       "EOF while parsing a value at line 1 column 10"},
  });
}

TEST(VersionEntry, WriterIsExactAndRoundTrips) {
  const BodyVersionEntry bare{"v1", BodyVersionKind::kBeforeRestore, std::nullopt, -7, std::nullopt, "k==", 9};
  std::string out = "x";
  write_body_version_entry(out, bare);
  EXPECT_EQ(out, R"(x{"id":"v1","kind":"beforeRestore","label":null,"createdAt":-7,"authorPub":null,"keyB64":"k==",)"
                 R"("size":9})");
  for (const auto& e : {bare, BodyVersionEntry{"v\"2", BodyVersionKind::kManual, "l\n", 1, "pk", "", 0}}) {
    auto back = read_body_text<BodyVersionEntry>(write_body_text(e));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, e);
  }
}

TEST(VersionPayload, HeaderAndBody) {
  auto error = [](std::string_view stored) {
    auto r = read_version_payload(stored);
    return r ? std::string("ok") : r.error().text();
  };
  EXPECT_EQ(error("morva-sevo-ver-v1\n{\"version\":1,\"roots\":[]}"), "ok");
  EXPECT_EQ(error("morva-sevo-ver-v1"), "version payload has no version header");
  EXPECT_EQ(error("morva-sevo-ver-v2\n{\"version\":1,\"roots\":[]}"), "version payload has no version header");
  EXPECT_EQ(error("{\"version\":1,\"roots\":[]}"), "version payload has no version header");
  EXPECT_EQ(error("morva-sevo-ver-v1\n{\"version\":1,\"roots\":[],\"x\":1}"),
            "unknown field `x`, expected `version` or `roots` at line 1 column 27");
  EXPECT_EQ(error("morva-sevo-ver-v1\n[1]"), "invalid length 1, expected struct P9Payload with 2 elements at line 1 column 3");
  P9Payload p;
  p.roots.push_back(BlockSnapshot{"r", BlockKind::kParagraph, "t", {}, {}});
  EXPECT_EQ(write_version_payload(p),
            "morva-sevo-ver-v1\n"
            R"({"version":1,"roots":[{"id":"r","kind":"paragraph","text":"t","attrs":{},"children":[]}]})");
}

}  // namespace
}  // namespace morva::codecs::body
