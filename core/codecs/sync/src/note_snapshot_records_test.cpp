#include "morva/codecs/sync/note_snapshot_records.h"

#include "test_support.h"

namespace morva::codecs {
namespace {

using testing::error_of;
using testing::ErrorCase;
using testing::read_ok;

const std::string kHash(64, 'a');

TEST(NoteSnapshotManifestCodec, GoldenBytesBothFormsAndEdges) {
  NoteSnapshotManifest m{1, "nb", 7, 3, kHash, {{0, "b0", std::string(64, '0'), 2}, {1, "b1", std::string(64, '1'), 1}}};
  const std::string text = R"({"version":1,"notebook_id":"nb","upto_seq":7,"register_count":3,"canonical_hash":")" +
                            kHash + R"(","chunks":[{"index":0,"blob_id":"b0","sha256":")" + std::string(64, '0') +
                            R"(","register_count":2},{"index":1,"blob_id":"b1","sha256":")" + std::string(64, '1') +
                            R"(","register_count":1}]})";
  EXPECT_EQ(to_json(m), text);
  EXPECT_EQ(read_ok<NoteSnapshotManifest>(" " + text + "\n"), m);
  // Unknown keys are skipped; the array form takes the values by position.
  EXPECT_EQ(read_ok<NoteSnapshotManifest>(R"({"extra":[1],"chunks":[],"canonical_hash":"h","register_count":0,)"
                                          R"("upto_seq":-1,"notebook_id":"n","version":2})"),
            (NoteSnapshotManifest{2, "n", -1, 0, "h", {}}));
  EXPECT_EQ(read_ok<NoteSnapshotManifest>(R"([1,"n",0,0,"h",[]])"), (NoteSnapshotManifest{1, "n", 0, 0, "h", {}}));
  const ErrorCase cases[] = {
      {R"({"version":1,"notebookId":"n","upto_seq":0,"register_count":0,"canonical_hash":"h","chunks":[]})",
       "missing field `notebook_id`"},
      {R"({"version":1,"version":1})", "duplicate field `version`"},
      {R"([1,"n",0,0,"h"])", "invalid length 5, expected struct NoteSnapshotManifest with 6 elements"},
      {R"({"version":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"register_count":-1})", "invalid value: integer `-1`, expected u64"},
      {R"([1,"n",0,0,"h",[]] x)", "trailing characters"},
      {R"([1,"n",0,0,"h",{}])", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<NoteSnapshotManifest>(c.input), c.message) << c.input;
}

TEST(NoteSnapshotChunkCodec, GoldenBytesBothFormsAndEdges) {
  NoteSnapshotRegister reg{"n1", "icon", std::nullopt, 5, 0, support::Bytes{1, 255}, true};
  NoteSnapshotChunk c{1, "nb", 9, 4, {reg}};
  const std::string text =
      R"({"version":1,"notebook_id":"nb","upto_seq":9,"index":4,"registers":[{"noteId":"n1","fieldId":"icon",)"
      R"("value":null,"hlcWall":5,"hlcCounter":0,"actorId":[1,255],"tombstone":true}]})";
  EXPECT_EQ(to_json(c), text);
  EXPECT_EQ(read_ok<NoteSnapshotChunk>(text), c);
  EXPECT_EQ(read_ok<NoteSnapshotChunk>(R"([1,"nb",9,4,[["n1","icon",null,5,0,[1,255],true]]])"), c);
  const ErrorCase cases[] = {
      {R"({"version":1,"notebook_id":"nb","upto_seq":9,"registers":[]})", "missing field `index`"},
      {R"([1,"nb",9,4])", "invalid length 4, expected struct NoteSnapshotChunk with 5 elements"},
      {R"({"index":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"([1,"nb",9,0,[["n","f",null,1,0,[256],false]]])", "invalid value: integer `256`, expected u8"},
      {R"([1,"nb",9,0,[["n","f",null,1,0,[]]]])",
       "invalid length 6, expected struct NoteSnapshotRegister with 7 elements"},
      {R"("chunk")", "invalid type: string \"chunk\", expected struct NoteSnapshotChunk"},
  };
  for (const auto& c2 : cases) EXPECT_EQ(error_of<NoteSnapshotChunk>(c2.input), c2.message) << c2.input;
}

}  // namespace
}  // namespace morva::codecs
