#include "morva/sync/row_live/wire.h"

#include <gtest/gtest.h>

#include "morva/codecs/sync/json_io.h"
#include "morva/crypto/labels.h"
#include "morva/row_store/batch_json.h"
#include "support/encoding.h"

namespace morva::sync::row_live {
namespace {

row_store::RowOpBatch batch_of(std::string database_id, std::string op_id = "op-1") {
  row_store::RowOpBatch b;
  b.op_id = std::move(op_id);
  b.database_id = std::move(database_id);
  b.schema_revision = 3;
  b.actor_pub = "ab12";
  b.hlc = 77;
  row_store::RowChange change;
  change.row_id = "r1";
  change.fields.push_back({"title", {row_store::RowValueKind::Text, "Hallo \xc3\xa9"}, {77, "ab12", b.op_id}});
  b.changes.push_back(std::move(change));
  return b;
}

crypto::Key key_of(uint8_t fill) {
  std::array<uint8_t, 32> k;
  k.fill(fill);
  return crypto::Key(k);
}

std::string encode(const RowOpWireEnvelope& e) {
  return support::base64_encode(support::as_bytes(codecs::to_json(e)));
}

RowOpWireEnvelope envelope_of(std::string_view payload) {
  auto bytes = support::base64_decode(payload);
  EXPECT_TRUE(bytes);
  auto e = codecs::from_json_bytes<RowOpWireEnvelope>(*bytes);
  EXPECT_TRUE(e);
  return *e;
}

TEST(RowWire, KeyDependsOnNotebookKeyAndDatabase) {
  auto a = derive_database_row_wire_key(key_of(1), "d1");
  auto b = derive_database_row_wire_key(key_of(1), "d2");
  auto c = derive_database_row_wire_key(key_of(2), "d1");
  ASSERT_TRUE(a && b && c);
  EXPECT_FALSE(*a == *b);
  EXPECT_FALSE(*a == *c);
  EXPECT_EQ(*derive_database_row_wire_key(key_of(1), "d1"), *a);
  auto empty = derive_database_row_wire_key(key_of(1), "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "encryption error: database row wire key requires a database id");
}

TEST(RowWire, AssociatedDataLayout) {
  support::Bytes aad = row_batch_aad(1, "db:d1", "d1", "o1");
  ASSERT_EQ(aad.size(), 45u);
  std::string label(crypto::labels::kRowBatchAd);
  EXPECT_EQ(std::string(aad.begin(), aad.begin() + 22), label);
  const support::Bytes tail = {0, 1, 0, 0, 0, 5, 'd', 'b', ':', 'd', '1', 0, 0, 0, 2, 'd', '1', 0, 0, 0, 2, 'o', '1'};
  EXPECT_EQ(support::Bytes(aad.begin() + 22, aad.end()), tail);
}

TEST(RowWire, SealedBatchOpensInItsRoomWithFreshNonces) {
  const auto key = key_of(9);
  auto batch = batch_of("d1");
  auto first = encode_row_batch_for_relay("db:d1", batch, key);
  auto second = encode_row_batch_for_relay("db:d1", batch, key);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const auto& payload : {*first, *second}) {
    auto opened = decode_row_batch_from_relay("db:d1", payload, key);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, batch);
  }
  auto e = envelope_of(*first);
  EXPECT_EQ(e.databaseId, "d1");
  EXPECT_EQ(e.opId, "op-1");
}

TEST(RowWire, SealingRefusesBatchesOfAnotherRoomOrVersion) {
  const auto key = key_of(9);
  auto v2 = batch_of("d1");
  v2.version = 2;
  auto no_actor = batch_of("d1");
  no_actor.actor_pub.clear();
  struct Case {
    row_store::RowOpBatch batch;
    std::string room;
    std::string error;
  };
  const std::vector<Case> cases = {
      {v2, "db:d1", "encryption error: unsupported database row operation version 2"},
      {no_actor, "db:d1", "encryption error: database row batch does not match its relay room"},
      {batch_of("d2"), "db:d1", "encryption error: database row batch does not match its relay room"},
      {batch_of("d1", ""), "db:d1", "encryption error: database row batch does not match its relay room"},
  };
  for (const auto& c : cases) {
    auto sealed = encode_row_batch_for_relay(c.room, c.batch, key);
    ASSERT_FALSE(sealed) << c.error;
    EXPECT_EQ(sealed.error().text(), c.error);
  }
}

TEST(RowWire, OpeningRefusesEveryTamperedPayload) {
  const auto key = key_of(9);
  auto sealed = encode_row_batch_for_relay("db:d1", batch_of("d1"), key);
  ASSERT_TRUE(sealed);
  const RowOpWireEnvelope good = envelope_of(*sealed);
  auto with = [&](auto change) {
    RowOpWireEnvelope e = good;
    change(e);
    return encode(e);
  };
  // An envelope sealed by hand under op "a" around a batch whose op is "b".
  auto inner = batch_of("d1", "b");
  std::string plain = row_store::batch_to_json(inner);
  auto hand = crypto::aead_seal(key, support::as_bytes(plain), row_batch_aad(1, "db:d1", "d1", "a"));
  auto short_ct = support::Bytes(39, 7);
  auto just_nonce_tag = support::Bytes(40, 7);

  struct Case {
    std::string name;
    std::string room;
    std::string payload;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"other room", "db:d2", *sealed, "encryption error: database row envelope does not match its relay room"},
      {"other room and database", "db:d2", with([](auto& e) { e.databaseId = "d2"; }),
       "encryption error: database row batch authentication failed"},
      {"wire version 2", "db:d1", with([](auto& e) { e.version = 2; }),
       "encryption error: unsupported database row wire version 2"},
      {"empty op", "db:d1", with([](auto& e) { e.opId.clear(); }),
       "encryption error: database row envelope does not match its relay room"},
      {"changed op", "db:d1", with([](auto& e) { e.opId = "op-2"; }),
       "encryption error: database row batch authentication failed"},
      {"metadata disagree", "db:d1",
       with([&](auto& e) {
         e.opId = "a";
         e.ciphertextB64 = support::base64_encode(hand);
       }),
       "encryption error: database row envelope and batch metadata disagree"},
      {"39 bytes", "db:d1", with([&](auto& e) { e.ciphertextB64 = support::base64_encode(short_ct); }),
       "encryption error: database row ciphertext is shorter than nonce and tag"},
      {"40 bytes", "db:d1", with([&](auto& e) { e.ciphertextB64 = support::base64_encode(just_nonce_tag); }),
       "encryption error: database row batch authentication failed"},
      {"wrong key", "db:d1", *sealed, "encryption error: database row batch authentication failed"},
      {"line break", "db:d1", sealed->substr(0, 8) + "\n" + sealed->substr(8), "base64 decode error: "},
      {"bad padding", "db:d1", *sealed + "=", "base64 decode error: "},
      {"version as text", "db:d1",
       support::base64_encode(support::as_bytes(R"({"version":"1","databaseId":"d1","opId":"o","ciphertextB64":""})")),
       "serialization error: invalid type"},
      {"version 70000", "db:d1",
       support::base64_encode(support::as_bytes(R"({"version":70000,"databaseId":"d1","opId":"o","ciphertextB64":""})")),
       "serialization error: "},
  };
  for (const auto& c : cases) {
    const auto& k = c.name == "wrong key" ? key_of(8) : key;
    auto opened = decode_row_batch_from_relay(c.room, c.payload, k);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().text().rfind(c.error, 0), 0u) << c.name << ": " << opened.error().text();
  }
}

TEST(RowWire, EnvelopeReaderTakesAnyMemberOrderAndExtraMembers) {
  const auto key = key_of(9);
  auto sealed = encode_row_batch_for_relay("db:d1", batch_of("d1"), key);
  ASSERT_TRUE(sealed);
  auto e = envelope_of(*sealed);
  std::string reordered = R"({"extra":[1,{"x":2}],"ciphertextB64":")" + e.ciphertextB64 + R"(","opId":")" + e.opId +
                          R"(","databaseId":"d1","version":1})";
  auto opened = decode_row_batch_from_relay("db:d1", support::base64_encode(support::as_bytes(reordered)), key);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(*opened, batch_of("d1"));
}

TEST(RowWire, ManifestBlobIsBoundedBeforeDecoding) {
  row_store::snapshot::RowSnapshotSealedManifest m{"bm9uY2U=", "Y3Q=", "abc"};
  auto back = decode_snapshot_manifest_blob(encode_snapshot_manifest_blob(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);

  std::string huge(row_store::snapshot::kMaxManifestBlobText + 1, '!');
  auto too_long = decode_snapshot_manifest_blob(huge);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().text(), "relay error: row snapshot manifest exceeds its bound");

  std::string big_json(row_store::snapshot::kMaxManifestBlobDecoded + 1, ' ');
  auto too_big = decode_snapshot_manifest_blob(support::base64_encode(support::as_bytes(big_json)));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().text(), "relay error: row snapshot manifest exceeds its bound");

  auto empty = decode_snapshot_manifest_blob("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text().rfind("relay error: invalid row snapshot manifest: EOF", 0), 0u)
      << empty.error().text();
}

TEST(RowWire, ChunkBlobBoundsAndRoundTrip) {
  row_store::snapshot::RowSnapshotChunk empty_strings{4, "", ""};
  auto back = row_store::snapshot::read_chunk_blob(encode_snapshot_chunk_blob(empty_strings));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, empty_strings);

  std::string over(row_store::snapshot::kMaxChunkBlobText + 1, '!');
  auto too_long = row_store::snapshot::read_chunk_blob(over);
  ASSERT_FALSE(too_long);
  EXPECT_NE(too_long.error().text().find("snapshot chunk blob exceeds its bound"), std::string::npos);
  std::string at_bound(row_store::snapshot::kMaxChunkBlobText, '!');
  auto not_b64 = row_store::snapshot::read_chunk_blob(at_bound);
  ASSERT_FALSE(not_b64);
  EXPECT_NE(not_b64.error().text().find("snapshot chunk blob is not base64: "), std::string::npos);

  auto no_index = row_store::snapshot::read_chunk_blob(
      support::base64_encode(support::as_bytes(R"({"nonceB64":"","ciphertextB64":""})")));
  ASSERT_FALSE(no_index);
  EXPECT_NE(no_index.error().text().find("missing field `index`"), std::string::npos);
}

}  // namespace
}  // namespace morva::sync::row_live
