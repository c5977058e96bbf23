// Version payloads, entries and the checks of version requests.
#include "morva/crdt/version_payload.h"

#include <gtest/gtest.h>

#include "support/encoding.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

using E = SevoTextKitCompatError;
using sevo_body::BlockSnapshot;
using Json = support::json::Document;

support::Bytes bytes(std::string_view s) { return support::Bytes(s.begin(), s.end()); }
std::string reason(const CompatStatus& st) { return st ? "ok" : st.error().detail(); }

TEST(VersionPayload, RoundTripAndHeader) {
  std::vector<BlockSnapshot> roots{
      BlockSnapshot{"a", "hello", {{"_morva_node_kind", std::string("heading")}, {"n", int64_t{-3}}, {"f", 2.0},
                                   {"b", true}, {"z", std::monostate{}}},
                    {BlockSnapshot{"b", "x\n\"y\"", {}, {}}}},
      BlockSnapshot{"c", "", {}, {}}};
  auto payload = encode_version_payload(roots);
  ASSERT_TRUE(payload);
  std::string text(payload->begin(), payload->end());
  EXPECT_EQ(text.substr(0, 18), "morva-sevo-ver-v1\n");
  EXPECT_EQ(text.substr(18, 61), R"({"version":1,"roots":[{"id":"a","kind":"paragraph","text":"he)");
  auto back = decode_version_payload(*payload);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, roots);
  EXPECT_TRUE(std::holds_alternative<double>((*back)[0].attrs.at("f")));
  EXPECT_TRUE(decode_version_payload(*encode_version_payload({}))->empty());
}

TEST(VersionPayload, Refusals) {
  const std::string ok = std::string(kVersionPayloadHeader) + R"({"version":1,"roots":[]})";
  struct Case {
    std::string payload;
    E::Kind kind;
    const char* detail;
  };
  const Case cases[] = {
      {ok.substr(0, 17), E::Kind::kInvalidRichEdit, "version payload was not written by the Sevo body backend"},
      {"morva-sevo-ver-v1\r\n{}", E::Kind::kInvalidRichEdit, "version payload was not written by the Sevo body backend"},
      {std::string(kVersionPayloadHeader) + R"({"version":2,"roots":[]})", E::Kind::kInvalidRichEdit,
       "unsupported version payload version"},
      {std::string(kVersionPayloadHeader) + R"({"version":1,"roots":[],"x":1})", E::Kind::kMalformedPersistedMarks, ""},
      {ok + " x", E::Kind::kMalformedPersistedMarks, ""},
      {std::string(kVersionPayloadHeader) + R"({"version":1})", E::Kind::kMalformedPersistedMarks, ""},
      // A block has one kind only.
      {std::string(kVersionPayloadHeader) +
           R"({"version":1,"roots":[{"id":"a","kind":"heading","text":"","attrs":{},"children":[]}]})",
       E::Kind::kMalformedPersistedMarks, ""},
  };
  for (const Case& c : cases) {
    auto r = decode_version_payload(bytes(c.payload));
    ASSERT_FALSE(r) << c.payload;
    EXPECT_EQ(r.error().kind(), c.kind) << c.payload;
    if (c.kind == E::Kind::kInvalidRichEdit) {
      EXPECT_EQ(r.error().detail(), c.detail);
    }
  }
  EXPECT_TRUE(decode_version_payload(bytes(std::string(kVersionPayloadHeader) + R"([1,[]] )")));
}

TEST(VersionPayload, NestingIsBoundedOnBothSides) {
  auto chain = [](uint32_t depth) {
    std::vector<BlockSnapshot> roots(1);
    BlockSnapshot* at = &roots[0];
    for (uint32_t i = 1; i < depth; ++i) {
      at->children.resize(1);
      at = &at->children[0];
    }
    return roots;
  };
  auto deepest = encode_version_payload(chain(kMaxVersionBlockDepth));
  ASSERT_TRUE(deepest);
  EXPECT_TRUE(decode_version_payload(*deepest));
  EXPECT_EQ(encode_version_payload(chain(kMaxVersionBlockDepth + 1)).error(),
            E::invalid_rich_edit("version payload exceeds size limit"));
  std::string deep(kVersionPayloadHeader);
  deep += R"({"version":1,"roots":[)";
  for (int i = 0; i < 2000; ++i) deep += R"({"id":"a","kind":"paragraph","text":"","attrs":{},"children":[)";
  EXPECT_EQ(decode_version_payload(bytes(deep)).error().kind(), E::Kind::kMalformedPersistedMarks);
}

TEST(VersionPayload, DuplicateIds) {
  std::vector<BlockSnapshot> roots{BlockSnapshot{"a", "", {}, {BlockSnapshot{"x", "", {}, {}}}},
                                   BlockSnapshot{"b", "", {}, {BlockSnapshot{"X", "", {}, {}}}}};
  EXPECT_EQ(collect_block_ids(roots), (std::vector<std::string>{"a", "x", "b", "X"}));
  EXPECT_TRUE(ensure_unique_block_ids(roots));
  roots[1].children[0].id = "x";
  EXPECT_EQ(reason(ensure_unique_block_ids(roots)), "version payload contains a duplicate block id");
}

TEST(VersionChecks, KeysDigestsIdentifiersLabelsContract) {
  const std::string key = support::base64_encode(support::Bytes(32, 5));
  EXPECT_EQ(reason(validate_version_key(key)), "ok");
  EXPECT_EQ(reason(validate_version_key(key.substr(0, 43))), "invalid version base64");
  EXPECT_EQ(reason(validate_version_key(support::base64_encode(support::Bytes(16, 5)))), "invalid version keyB64");
  EXPECT_EQ(reason(validate_version_key(support::base64_encode(support::Bytes(33, 5)))), "invalid version base64");
  EXPECT_EQ(reason(validate_version_digest(support::base64_encode(support::Bytes(16, 5)))), "invalid version digest");
  // A refused key never appears in the error text.
  EXPECT_EQ(validate_version_key(key.substr(0, 43)).error().text().find(key.substr(0, 20)), std::string::npos);

  EXPECT_EQ(reason(validate_version_label(std::string("a\nb"))), "ok");
  EXPECT_EQ(reason(validate_version_label(std::string("ab\n"))), "invalid version label");
  EXPECT_EQ(reason(validate_version_label(std::string("a\tb"))), "invalid version label");
  EXPECT_EQ(reason(validate_version_label(std::string(""))), "invalid version label");
  EXPECT_EQ(reason(validate_version_identifier(std::string(" spaced "))), "ok");
  EXPECT_EQ(reason(validate_version_identifier(std::string(1025, 'i'))), "invalid version identifier");

  EXPECT_EQ(reason(validate_version_contract(1, "p", "s", 1)), "ok");
  EXPECT_EQ(reason(validate_version_contract(2, "p", "s", 1)), "unsupported version contract");
  EXPECT_EQ(reason(validate_version_contract(1, "", "s", 1)), "invalid version identifier");
  EXPECT_EQ(reason(validate_version_contract(1, "p", "s\x01", 1)), "invalid version identifier");
  EXPECT_EQ(reason(validate_version_contract(1, "p", "s", 0)), "invalid version routeGeneration");
  EXPECT_EQ(reason(ensure_version_wire_size(std::string(kMaxVersionWireBytes + 1, 'x'))),
            "version wire payload exceeds the 64 MiB limit");
}

TEST(VersionEntries, ReadCheckWriteAndOrder) {
  const std::string key = support::base64_encode(support::Bytes(32, 5));
  Json base = {{"id", "v1"}, {"kind", "manual"}, {"label", nullptr}, {"createdAt", 12},
               {"authorPub", "pub"}, {"keyB64", key}, {"size", 100}};
  auto e = version_entry_from_json(base);
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(e->kind, BodyVersionKind::kManual);
  EXPECT_EQ(e->label, std::nullopt);
  EXPECT_EQ(version_entry_json(*e),
            R"({"id":"v1","kind":"manual","label":null,"createdAt":12,"authorPub":"pub","keyB64":")" + key +
                R"(","size":100})");

  struct Case {
    const char* key;
    Json value;
    const char* reason;
  };
  const Case cases[] = {
      {"createdAt", 12.0, "ok"},
      {"createdAt", 1.5, "version entry field is invalid"},
      {"createdAt", "12", "version entry field is invalid"},
      {"createdAt", 0, "invalid version entry timestamp or size"},
      {"label", "", "version entry field is invalid"},
      {"label", 5, "version entry field is invalid"},
      {"kind", "Auto", "version entry kind is invalid"},
      {"kind", 1, "version entry field is invalid"},
      {"size", 67108865, "invalid version entry timestamp or size"},
      {"keyB64", "abc", "invalid version base64"},
      {"id", std::string(513, 'i'), "invalid version identifier"},
  };
  for (const Case& c : cases) {
    Json v = base;
    v[c.key] = c.value;
    auto r = version_entry_from_json(v);
    EXPECT_EQ(r ? std::string("ok") : r.error().detail(), c.reason) << c.key;
  }
  Json extra = base;
  extra["more"] = 1;
  EXPECT_EQ(version_entry_from_json(extra).error().detail(), "version entry contains unknown or missing fields");
  Json renamed = base;
  renamed.erase("size");
  renamed["sizes"] = 1;
  EXPECT_EQ(version_entry_from_json(renamed).error().detail(), "version entry field is invalid");
  EXPECT_EQ(version_entry_from_json(Json::array()).error().detail(), "version entry is not an immutable object");

  std::vector<BodyVersionEntry> list{{"b", {}, {}, 5, {}, key, 1}, {"a", {}, {}, 5, {}, key, 1},
                                     {"ab", {}, {}, 5, {}, key, 1}, {"z", {}, {}, 9, {}, key, 1}};
  sort_version_entries(list);
  EXPECT_EQ(list[0].id, "z");
  EXPECT_EQ(list[1].id, "a");
  EXPECT_EQ(list[2].id, "ab");
  EXPECT_EQ(list[3].id, "b");
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat
