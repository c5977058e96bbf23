#include <gtest/gtest.h>

#include "structure_test_util.h"

#include "morva/crdt/structure_doc.h"
#include "support/encoding.h"
#include "support/varint.h"

namespace morva::crdt {
namespace {

using testing::parse;

support::ByteView bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string open_error(std::string_view text) {
  auto doc = StructureDoc::open_envelope(bytes_of(text));
  return doc ? "opened" : doc.error().text();
}

std::string envelope_of(StructureDoc& doc) {
  auto text = doc.encode_envelope();
  EXPECT_TRUE(text);
  return text ? *text : std::string();
}

// The Base64 update inside an envelope text.
std::string update_of(const std::string& envelope) { return parse(envelope)["update"].get<std::string>(); }

std::string pages_of(const StructureDoc& doc) {
  return support::json::to_text(sevo_value_to_json(doc.root(RootMap::Pages).get_deep_value()));
}

TEST(StructureEnvelope, NothingStoredOpensEmpty) {
  auto doc = StructureDoc::open_envelope(std::nullopt);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->doc().len_ops(), 0u);
}

TEST(StructureEnvelope, EmptyDocumentEnvelopeOpensWithNullMeta) {
  StructureDoc empty;
  const std::string text = envelope_of(empty);
  EXPECT_EQ(text.rfind(R"({"fmt":"morva-structure-sevo-v1","update":")", 0), 0u) << text;
  auto doc = StructureDoc::open_envelope(bytes_of(text));
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(support::json::to_text(doc->meta()), R"({"schemaVersion":null,"vaultId":null})");
}

TEST(StructureEnvelope, RoundTripKeepsMetaRecordsAndVersion) {
  StructureDoc doc = StructureDoc::new_notebook_scoped("v", "nb");
  ASSERT_TRUE(set_scalar_field(ensure_record(doc.root(RootMap::Pages), "p1"), "title", "Hello"));
  doc.commit(kOriginLocal);
  const std::string text = envelope_of(doc);
  auto back = StructureDoc::open_envelope(bytes_of(text));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->meta(), doc.meta());
  EXPECT_EQ(back->meta_notebook_id(), "nb");
  EXPECT_EQ(pages_of(*back), R"({"p1":{"title":"Hello"}})");
  EXPECT_EQ(back->doc().oplog_vv(), doc.doc().oplog_vv());
  auto update = support::base64_decode(update_of(text));
  ASSERT_TRUE(update);
  auto again = back->apply_update(*update, "again");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);

  // Members in any order, others ignored.
  const std::string reordered =
      R"({"update":")" + update_of(text) + R"(","fmt":"morva-structure-sevo-v1","extra":true})";
  EXPECT_EQ(open_error(reordered), "opened");
}

TEST(StructureEnvelope, UnreadableStoredBytesAreRefused) {
  StructureDoc seeded = StructureDoc::new_seeded("v");
  const std::string update = update_of(envelope_of(seeded));
  const std::string unreadable = "encryption error: structure: stored structure envelope cannot be read: ";
  const std::string retired =
      "encryption error: structure: stored structure envelope is the retired yrs format morva-structure-v1; "
      "Plan 025 Stufe 7 replaced it with morva-structure-sevo-v1 and there is no read path back";
  std::string unpadded = update;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  ASSERT_NE(unpadded, update) << "the fixture's update needs padding";
  struct Case {
    std::string text;
    std::string want_prefix;
  };
  const Case cases[] = {
      {"", unreadable},
      {"{\"fmt\":", unreadable},
      {"{} x", unreadable},
      {"[]", unreadable + "unknown format"},
      {R"({"update":")" + update + "\"}", unreadable + "unknown format"},
      {R"({"fmt":7,"update":")" + update + "\"}", unreadable + "unknown format"},
      {R"({"fmt":"morva-structure-sevo-v2","update":")" + update + "\"}", unreadable + "unknown format"},
      {R"({"fmt":"morva-structure-sevo-v1"})", unreadable + "no update"},
      {R"({"fmt":"morva-structure-sevo-v1","update":5})", unreadable + "no update"},
      {R"({"fmt":"morva-structure-v1","update":")" + update + "\"}", retired},
      {R"({"fmt":"morva-structure-sevo-v1","update":")" + unpadded + "\"}", "base64 decode error: invalid Base64 text"},
      {R"({"fmt":"morva-structure-sevo-v1","update":"AAAA"})", "encryption error: structure: apply update: "},
  };
  for (const auto& c : cases) {
    const std::string got = open_error(c.text);
    EXPECT_EQ(got.rfind(c.want_prefix, 0), 0u) << c.text << " -> " << got;
    if (c.want_prefix == retired) {
      EXPECT_EQ(got, retired);
    }
  }
}

TEST(StructureEnvelope, SchemaVersionGate) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"3", "opened"},
      {"2", "opened"},
      {"0", "opened"},
      {"-1", "opened"},
      {"\"4\"", "opened"},
      {"null", "opened"},
      {"3.0", "opened"},
      {"4", "encryption error: structure: structure schema version 4 is newer than supported 3"},
      {"3.5", "encryption error: structure: schemaVersion is not an integer"},
  };
  for (const auto& [version, want] : cases) {
    StructureDoc doc;
    ASSERT_TRUE(set_scalar_field(doc.root(RootMap::Meta), "schemaVersion", parse(version)));
    EXPECT_EQ(open_error(envelope_of(doc)), want) << version;
  }
}

TEST(StructureEnvelope, StateVectorBytes) {
  StructureDoc doc;
  ASSERT_TRUE(set_scalar_field(doc.root(RootMap::Meta), "a", 1));
  ASSERT_TRUE(set_scalar_field(doc.root(RootMap::Meta), "b", 2));
  support::Bytes want;
  support::write_uleb(want, 1);
  support::write_uleb(want, doc.doc().peer_id());
  support::write_zigzag(want, 2);
  EXPECT_EQ(doc.encode_state_vector(), want);
}

TEST(StructureEnvelope, DiffHoldsWhatThePeerLacks) {
  StructureDoc a = StructureDoc::new_seeded("v");
  StructureDoc b;
  ASSERT_TRUE(b.apply_update(*a.encode_state_as_update(), "sync"));
  const support::Bytes b_version = b.encode_state_vector();
  ASSERT_TRUE(set_scalar_field(ensure_record(a.root(RootMap::Pages), "p1"), "title", "T"));

  auto diff = a.encode_diff(b_version);
  ASSERT_TRUE(diff) << diff.error().text();
  auto changed = b.apply_update(*diff, "sync");
  ASSERT_TRUE(changed);
  EXPECT_TRUE(*changed);
  EXPECT_EQ(pages_of(b), R"({"p1":{"title":"T"}})");

  // Nothing lacking: the diff of a peer's own version changes nothing; bytes
  // after the last entry are ignored.
  support::Bytes trailing = a.encode_state_vector();
  trailing.push_back(0xFF);
  auto none = a.encode_diff(trailing);
  ASSERT_TRUE(none);
  auto unchanged = b.apply_update(*none, "sync");
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(*unchanged);
}

TEST(StructureEnvelope, UndecodableVersionVectorIsRefused) {
  support::Bytes huge;
  support::write_uleb(huge, uint64_t{1} << 40);
  const support::Bytes cases[] = {{}, huge, {0x01, 0x05}, {0x01, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}};
  StructureDoc doc = StructureDoc::new_seeded("v");
  for (const auto& input : cases) {
    auto r = doc.encode_diff(input);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "encryption error: structure: decode vv: Decode error: Version vector error. Please provide correct "
              "version.");
  }
}

TEST(StructureEnvelope, RefusedUpdateLeavesTheDocumentAsItWas) {
  StructureDoc doc = StructureDoc::new_seeded("v");
  const sevo::VersionVector before = doc.doc().oplog_vv();
  support::Bytes update = *StructureDoc::new_seeded("w").encode_state_as_update();
  update[update.size() / 2] ^= 0x5A;
  EXPECT_FALSE(doc.apply_update(update, "peer"));
  EXPECT_EQ(doc.doc().oplog_vv(), before);
  EXPECT_EQ(doc.meta()["vaultId"], "v");
}

}  // namespace
}  // namespace morva::crdt
