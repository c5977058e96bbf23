#include "morva/row_store/snapshot.h"

#include <gtest/gtest.h>

#include "support/encoding.h"

namespace morva::row_store::snapshot {
namespace {

using codecs::RowPageCell;
using codecs::RowValue;
using codecs::RowValueKind;

crypto::Key test_key(uint8_t fill) {
  std::array<uint8_t, 32> b;
  b.fill(fill);
  return crypto::Key(b);
}

RowPageRecord row(std::string id) {
  return RowPageRecord{id, "t", "s", 1, 2, {RowPageCell{"p1", RowValue{RowValueKind::kText, "v"}}}};
}

std::string message(const RowStoreError& e) { return e.detail(); }

struct Sealed {
  RowSnapshotManifest manifest;
  std::vector<RowSnapshotChunk> chunks;
};

// Seals rows split into the given chunk sizes under database "db".
Sealed seal(const std::vector<std::vector<RowPageRecord>>& chunks, const crypto::Key& key) {
  Sealed out;
  out.manifest = RowSnapshotManifest{1, "db", 7, 42, 0, {}};
  for (uint32_t i = 0; i < chunks.size(); ++i) {
    auto s = seal_chunk("db", 7, 42, i, chunks[i], key);
    EXPECT_TRUE(s) << (s ? "" : s.error().text());
    s->descriptor.blobId = "blob" + std::to_string(i);
    out.manifest.rowCount += s->descriptor.rowCount;
    out.manifest.chunks.push_back(s->descriptor);
    out.chunks.push_back(s->chunk);
  }
  return out;
}

TEST(RowSnapshot, ChunkSealsAndOpensAndPlaintextLengthAddsUp) {
  auto key = test_key(1);
  std::vector<RowPageRecord> rows{row("a"), row("b"), row("c")};
  auto s1 = seal_chunk("db", 7, 42, 0, rows, key);
  auto s2 = seal_chunk("db", 7, 42, 0, rows, key);
  ASSERT_TRUE(s1 && s2);
  EXPECT_NE(s1->chunk.nonceB64, s2->chunk.nonceB64);
  EXPECT_NE(s1->chunk.ciphertextB64, s2->chunk.ciphertextB64);
  uint64_t expected = empty_plain_len("db", 7, 42, 0) + 2;
  for (const auto& r : rows) expected += encode_record(r).size();
  EXPECT_EQ(s1->descriptor.plaintextLen, expected);
  EXPECT_EQ(s1->descriptor.firstRowId, "a");
  EXPECT_EQ(s1->descriptor.lastRowId, "c");
  RowSnapshotManifest m{1, "db", 7, 42, 3, {s1->descriptor}};
  for (const auto* s : {&*s1, &*s2}) {
    SeenNonces seen;
    auto opened = open_chunk(m, s->descriptor, s->chunk, key, seen);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, rows);
  }
}

TEST(RowSnapshot, ChunkBounds) {
  auto key = test_key(1);
  EXPECT_EQ(message(seal_chunk("db", 1, 0, 0, {}, key).error()), "invalid snapshot chunk bounds");
  std::vector<RowPageRecord> many;
  for (int i = 0; i < 10001; ++i) many.push_back(RowPageRecord{std::to_string(100000 + i), "", "", 0, 0, {}});
  EXPECT_EQ(message(seal_chunk("db", 1, 0, 0, many, key).error()), "invalid snapshot chunk bounds");
  many.pop_back();
  EXPECT_TRUE(seal_chunk("db", 1, 0, 0, many, key));
  // One row padded by its title to exactly the plaintext limit, then one byte more.
  RowPageRecord big{"r", "", "", 0, 0, {}};
  uint64_t base = empty_plain_len("db", 1, 0, 0) + encode_record(big).size();
  big.title.assign(kMaxChunkPlaintext - base, 'x');
  EXPECT_TRUE(seal_chunk("db", 1, 0, 0, {big}, key));
  big.title.push_back('x');
  EXPECT_EQ(message(seal_chunk("db", 1, 0, 0, {big}, key).error()), "invalid snapshot chunk bounds");
}

TEST(RowSnapshot, OpenChunkRefusesEveryAlteration) {
  auto key = test_key(1);
  Sealed s = seal({{row("a"), row("b")}}, key);
  auto expect = [&](RowSnapshotManifest m, RowSnapshotChunkDescriptor d, RowSnapshotChunk c,
                    std::string_view want, const crypto::Key& k) {
    SeenNonces seen;
    auto r = open_chunk(m, d, c, k, seen);
    ASSERT_FALSE(r) << want;
    EXPECT_EQ(message(r.error()), want);
  };
  const auto& m = s.manifest;
  const auto& d = m.chunks[0];
  const auto& c = s.chunks[0];
  auto with = [&](auto f) { auto copy = d; f(copy); return copy; };
  expect(m, with([](auto& x) { x.index = 1; }), c, "snapshot chunk order does not match its manifest", key);
  expect(m, with([](auto& x) { x.firstRowId = "0"; }), c, "snapshot AEAD verification failed", key);
  expect(m, with([](auto& x) { x.lastRowId = "z"; }), c, "snapshot AEAD verification failed", key);
  expect(m, with([](auto& x) { x.rowCount = 3; }), c, "snapshot AEAD verification failed", key);
  expect(m, with([](auto& x) { x.plaintextLen += 1; }), c, "snapshot AEAD verification failed", key);
  expect(m, with([](auto& x) { x.ciphertextSha256[0] = x.ciphertextSha256[0] == 'a' ? 'b' : 'a'; }), c,
         "snapshot ciphertext hash mismatch", key);
  expect(m, d, c, "snapshot AEAD verification failed", test_key(2));
  for (auto alter : std::vector<void (*)(RowSnapshotManifest&)>{
           [](RowSnapshotManifest& x) { x.databaseId = "other"; },
           [](RowSnapshotManifest& x) { x.schemaRevision = 8; },
           [](RowSnapshotManifest& x) { x.uptoSeq = 43; }}) {
    auto other = m;
    alter(other);
    expect(other, d, c, "snapshot AEAD verification failed", key);
  }
  auto chunk_with = [&](auto f) { auto copy = c; f(copy); return copy; };
  expect(m, d, chunk_with([](auto& x) { x.nonceB64.pop_back(); }), "snapshot nonce is not base64", key);
  expect(m, d, chunk_with([](auto& x) { x.nonceB64 = support::base64_encode(support::Bytes(23, 1)); }),
         "snapshot nonce is invalid or reused", key);
  expect(m, d, chunk_with([](auto& x) { x.ciphertextB64 += "A"; }), "snapshot ciphertext is not base64", key);
  // The blob id plays no part in opening.
  SeenNonces seen;
  EXPECT_TRUE(open_chunk(m, with([](auto& x) { x.blobId = "elsewhere"; }), c, key, seen));
  // The same nonce twice within one import.
  EXPECT_EQ(message(open_chunk(m, d, c, key, seen).error()), "snapshot nonce is invalid or reused");
}

TEST(RowSnapshot, ManifestSealsOpensAndIsBoundToItsDatabase) {
  auto key = test_key(3);
  Sealed s = seal({{row("a")}, {row("b"), row("c")}}, key);
  auto sealed = seal_manifest(s.manifest, key);
  ASSERT_TRUE(sealed);
  auto blob = read_manifest_blob(manifest_blob(*sealed));
  ASSERT_TRUE(blob);
  auto opened = open_manifest("db", *blob, key);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(*opened, s.manifest);
  SeenNonces seen;
  for (size_t i = 0; i < s.chunks.size(); ++i) {
    auto chunk = read_chunk_blob(chunk_blob(s.chunks[i]));
    ASSERT_TRUE(chunk);
    EXPECT_TRUE(open_chunk(*opened, opened->chunks[i], *chunk, key, seen));
  }
  EXPECT_EQ(message(open_manifest("other", *sealed, key).error()), "snapshot manifest AEAD verification failed");
  EXPECT_EQ(message(open_manifest("db", *sealed, test_key(4)).error()), "snapshot manifest AEAD verification failed");
  EXPECT_EQ(message(open_manifest("", *sealed, key).error()), "invalid sealed snapshot manifest");
  auto upper = *sealed;
  for (auto& ch : upper.ciphertextSha256) ch = static_cast<char>(std::toupper(ch));
  if (upper.ciphertextSha256 != sealed->ciphertextSha256) {
    EXPECT_EQ(message(open_manifest("db", upper, key).error()), "invalid sealed snapshot manifest");
  }
  auto short_nonce = *sealed;
  short_nonce.nonceB64 = support::base64_encode(support::Bytes(23, 0));
  EXPECT_EQ(message(open_manifest("db", short_nonce, key).error()), "snapshot manifest nonce has invalid length");
  auto altered = *sealed;
  altered.ciphertextSha256[5] = altered.ciphertextSha256[5] == '0' ? '1' : '0';
  EXPECT_EQ(message(open_manifest("db", altered, key).error()), "snapshot manifest ciphertext hash mismatch");
}

TEST(RowSnapshot, ManifestShapeRules) {
  auto desc = [](uint32_t index, std::string first, std::string last, uint32_t rows) {
    return RowSnapshotChunkDescriptor{index, std::nullopt, first, last, rows, 10, std::string(64, 'a')};
  };
  struct Case {
    const char* name;
    RowSnapshotManifest manifest;
    const char* error;  // nullptr: valid
  };
  std::vector<Case> cases{
      {"empty", {1, "db", 0, 0, 0, {}}, nullptr},
      {"no chunks but rows", {1, "db", 0, 0, 1, {}}, "snapshot manifest row count mismatch"},
      {"total differs", {1, "db", 0, 0, 6, {desc(0, "a", "b", 5)}}, "snapshot manifest row count mismatch"},
      {"gap in indexes", {1, "db", 0, 0, 2, {desc(0, "a", "a", 1), desc(2, "b", "b", 1)}},
       "invalid snapshot chunk descriptor"},
      {"first after last", {1, "db", 0, 0, 1, {desc(0, "b", "a", 1)}}, "invalid snapshot chunk descriptor"},
      {"prefix is smaller", {1, "db", 0, 0, 1, {desc(0, "a", "ab", 1)}}, nullptr},
      {"too many rows", {1, "db", 0, 0, 10001, {desc(0, "a", "b", 10001)}}, "invalid snapshot chunk descriptor"},
      {"version", {2, "db", 0, 0, 0, {}}, "invalid snapshot manifest"},
      {"negative sequence", {1, "db", 0, -1, 0, {}}, "invalid snapshot manifest"},
      {"empty id", {1, "", 0, 0, 0, {}}, "invalid snapshot manifest"},
  };
  auto upper = desc(0, "a", "a", 1);
  upper.ciphertextSha256 = std::string(64, 'A');
  cases.push_back({"upper-case digest", {1, "db", 0, 0, 1, {upper}}, "invalid snapshot chunk descriptor"});
  for (const auto& c : cases) {
    auto r = validate_manifest_shape(c.manifest);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(message(r.error()), c.error) << c.name;
    }
  }
}

TEST(RowSnapshot, RecordRules) {
  auto ok = row("r");
  ok.title.clear();
  EXPECT_TRUE(validate_record(ok));
  auto dup = row("r");
  dup.cells.push_back(dup.cells[0]);
  EXPECT_EQ(message(validate_record(dup).error()), "snapshot row has duplicate cells");
  EXPECT_EQ(message(validate_record(row("")).error()), "snapshot row is malformed");
  auto empty_prop = row("r");
  empty_prop.cells[0].propertyId.clear();
  EXPECT_EQ(message(validate_record(empty_prop).error()), "snapshot row is malformed");
}

TEST(RowSnapshot, BlobReadersAreBounded) {
  EXPECT_FALSE(read_chunk_blob("not base64!"));
  EXPECT_FALSE(read_chunk_blob(std::string(kMaxChunkBlobText + 4, 'A')));
  EXPECT_FALSE(read_manifest_blob(std::string(kMaxManifestBlobText + 4, 'A')));
  auto nested = support::base64_encode(support::as_bytes(std::string(1000, '[')));
  auto r = read_chunk_blob(nested);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), RowStoreError::Kind::Serialization);
}

}  // namespace
}  // namespace morva::row_store::snapshot
