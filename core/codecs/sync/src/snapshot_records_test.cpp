#include "morva/codecs/sync/snapshot_records.h"

#include "test_support.h"

namespace morva::codecs {
namespace {

using testing::error_of;
using testing::ErrorCase;
using testing::read_ok;

TEST(SnapshotChunkPlainCodec, GoldenRoundTripAndEdges) {
  SnapshotChunkPlain chunk{1, "db", 3, -1, 0, {RowPageRecord{"r", "t", "a", 1, 2, {}}}};
  const std::string text =
      R"({"version":1,"databaseId":"db","schemaRevision":3,"uptoSeq":-1,"index":0,"rows":[{"rowId":"r","title":"t",)"
      R"("sortKey":"a","createdAt":1,"updatedAt":2,"cells":[]}]})";
  EXPECT_EQ(to_json(chunk), text);
  EXPECT_EQ(read_ok<SnapshotChunkPlain>(text + " \n"), chunk);
  EXPECT_EQ(read_ok<SnapshotChunkPlain>(R"([1,"db",3,10,0,[]])"), (SnapshotChunkPlain{1, "db", 3, 10, 0, {}}));
  EXPECT_EQ(read_ok<SnapshotChunkPlain>(R"([2,"db",18446744073709551615,10,0,[]])").version, 2);
  const ErrorCase cases[] = {
      {R"([1,"db",3,10,0])", "invalid length 5, expected struct SnapshotChunkPlain with 6 elements"},
      {R"({"index":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"index":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"schemaRevision":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"schemaRevision":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"([1,"db",3,10,0,[]]x)", "trailing characters"},
      {R"("chunk")", "invalid type: string \"chunk\", expected struct SnapshotChunkPlain"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<SnapshotChunkPlain>(c.input), c.message) << c.input;
}

TEST(RowSnapshotManifestCodec, DropsUnknownKeysAndWritesDescriptors) {
  RowSnapshotManifest m{1, "db", 2, 5, 7, {{0, std::nullopt, "a", "z", 7, 100, "ff"}}};
  const std::string text =
      R"({"version":1,"databaseId":"db","schemaRevision":2,"uptoSeq":5,"rowCount":7,"chunks":[{"index":0,)"
      R"("blobId":null,"firstRowId":"a","lastRowId":"z","rowCount":7,"plaintextLen":100,"ciphertextSha256":"ff"}]})";
  EXPECT_EQ(to_json(m), text);
  auto with_extra = read_ok<RowSnapshotManifest>(
      R"({"createdAt":1,"version":1,"databaseId":"db","schemaRevision":2,"uptoSeq":5,"rowCount":7,"chunks":[)"
      R"({"index":0,"firstRowId":"a","lastRowId":"z","rowCount":7,"plaintextLen":100,"ciphertextSha256":"ff"}]})");
  EXPECT_EQ(with_extra, m);
  EXPECT_EQ(to_json(with_extra), text);
  EXPECT_EQ(error_of<RowSnapshotChunkDescriptor>(R"({"rowCount":4294967296})"),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(error_of<RowSnapshotChunkDescriptor>(R"({"index":0,"blobId":"b","firstRowId":"a","lastRowId":"z",)"
                                                 R"("rowCount":1,"plaintextLen":1})"),
            "missing field `ciphertextSha256`");
}

TEST(NoteSnapshotChunkDescriptorCodec, SnakeCaseKeysOnly) {
  NoteSnapshotChunkDescriptor c{2, "blob", std::string(64, '0'), 9};
  const std::string text =
      R"({"index":2,"blob_id":"blob","sha256":")" + std::string(64, '0') + R"(","register_count":9})";
  EXPECT_EQ(to_json(c), text);
  EXPECT_EQ(read_ok<std::vector<NoteSnapshotChunkDescriptor>>("[" + text + R"(,[2,"blob",")" + std::string(64, '0') +
                                                              R"(",9]])"),
            (std::vector<NoteSnapshotChunkDescriptor>{c, c}));
  EXPECT_TRUE(read_ok<std::vector<NoteSnapshotChunkDescriptor>>("[]").empty());
  EXPECT_EQ(error_of<NoteSnapshotChunkDescriptor>(R"({"index":2,"blobId":"b","sha256":"s","register_count":1})"),
            "missing field `blob_id`");
  EXPECT_EQ(error_of<NoteSnapshotChunkDescriptor>(R"([2,"b","s"])"),
            "invalid length 3, expected struct NoteSnapshotChunkDescriptor with 4 elements");
  EXPECT_EQ(error_of<std::vector<NoteSnapshotRegister>>("{}"), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace morva::codecs
