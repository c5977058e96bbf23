#include "morva/codecs/sync/migration_records.h"

#include "test_support.h"

namespace morva::codecs {
namespace {

using testing::error_of;
using testing::ErrorCase;
using testing::read_ok;

TEST(MigrationBackfillCheckpointCodec, WritesNullInPlaceAndReadsBothForms) {
  MigrationBackfillCheckpoint none{std::nullopt, 0, std::string(64, 'a'), 3, std::nullopt, false};
  const std::string text = R"({"lastRowId":null,"count":0,"canonicalHash":")" + std::string(64, 'a') +
                           R"(","schemaRevision":3,"snapshotUptoSeq":null,"complete":false})";
  EXPECT_EQ(to_json(none), text);
  EXPECT_EQ(read_ok<MigrationBackfillCheckpoint>(text), none);
  EXPECT_EQ(read_ok<MigrationBackfillCheckpoint>(R"({"count":0,"canonicalHash":")" + std::string(64, 'a') +
                                                 R"(","schemaRevision":3,"complete":false})"),
            none);
  MigrationBackfillCheckpoint some{"r9", 9, "h", 0, -4, true};
  EXPECT_EQ(read_ok<MigrationBackfillCheckpoint>(R"(["r9",9,"h",0,-4,true])"), some);
  const ErrorCase cases[] = {
      {R"({"count":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"count":2.0})", "invalid type: floating point `2.0`, expected u64"},
      {R"({"count":2e0})", "invalid type: floating point `2.0`, expected u64"},
      {R"(["r9",9,"h",0,-4])", "invalid length 5, expected struct MigrationBackfillCheckpoint with 6 elements"},
      {R"(["r9",9,"h",0,-4,true,1])", "trailing characters"},
      {R"({"count":1,"canonicalHash":"h","schemaRevision":1})", "missing field `complete`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<MigrationBackfillCheckpoint>(c.input), c.message) << c.input;
}

TEST(MigrationPreflightReportCodec, WidthsAndRequiredReasons) {
  MigrationPreflightReport r{"db", std::nullopt, 1, 2, 3, 4, 5, 6, 7, false, {"invalid_values"}};
  const std::string text =
      R"({"databaseId":"db","resolvedNotebookId":null,"rowCount":1,"propertyCount":2,"invalidValueCount":3,)"
      R"("bodyRowCount":4,"formulaOrRollupViewCount":5,"unsupportedFilterOrSortCount":6,)"
      R"("structureSchemaVersion":7,"nativeEligible":false,"reasons":["invalid_values"]})";
  EXPECT_EQ(to_json(r), text);
  EXPECT_EQ(read_ok<MigrationPreflightReport>(text), r);
  std::string wide = text;
  wide.replace(wide.find(R"("propertyCount":2)"), 17, R"("propertyCount":4294967296)");
  EXPECT_EQ(error_of<MigrationPreflightReport>(wide), "invalid value: integer `4294967296`, expected u32");
  std::string no_reasons = text.substr(0, text.find(R"(,"reasons")")) + "}";
  EXPECT_EQ(error_of<MigrationPreflightReport>(no_reasons), "missing field `reasons`");
  EXPECT_EQ(error_of<MigrationPreflightReport>(""), "EOF while parsing a value");
}

NoteMigrationEvidence sample_evidence() {
  const std::string h(64, 'f');
  return NoteMigrationEvidence{"nb", "", "peer", UINT64_MAX, 0,         h,    h,     h,    h,
                               h,    h,  h,      h,          INT64_MAX, -1,   true, false, true};
}

TEST(NoteMigrationEvidenceCodec, RoundTripsExtremesAndRefusesNulls) {
  const auto e = sample_evidence();
  const std::string text = to_json(e);
  const std::string h(64, 'f');
  EXPECT_EQ(text, R"({"notebookId":"nb","localClientId":"","peerClientId":"peer","localCount":18446744073709551615,)"
                  R"("peerCount":0,"localCanonicalHash":")" + h + R"(","peerCanonicalHash":")" + h +
                      R"(","localParentGraphHash":")" + h + R"(","peerParentGraphHash":")" + h +
                      R"(","localOrderHash":")" + h + R"(","peerOrderHash":")" + h + R"(","localTombstoneHash":")" +
                      h + R"(","peerTombstoneHash":")" + h +
                      R"(","localSnapshotUptoSeq":9223372036854775807,"peerSnapshotUptoSeq":-1,)"
                      R"("lateJoinVerified":true,"notebookSchemaGateObserved":false,)"
                      R"("noteCatalogSchemaGateObserved":true})");
  EXPECT_EQ(read_ok<NoteMigrationEvidence>(text), e);
  auto doc = json::parse_document(text, kDialect);
  ASSERT_TRUE(doc);
  (*doc)["extra"] = 1;
  // A value tree prints its keys in byte order: another key order reads the same.
  EXPECT_EQ(read_ok<NoteMigrationEvidence>(json::to_text(*doc)), e);
  doc->erase("lateJoinVerified");
  EXPECT_EQ(error_of<NoteMigrationEvidence>(json::to_text(*doc)), "missing field `lateJoinVerified`");
  (*doc)["lateJoinVerified"] = nullptr;
  EXPECT_EQ(error_of<NoteMigrationEvidence>(json::to_text(*doc)), "invalid type: null, expected a boolean");
  EXPECT_EQ(error_of<NoteMigrationEvidence>(R"({"localCount":1.5})"),
            "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(error_of<NoteMigrationEvidence>(R"({"localCount":-1})"), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(error_of<NoteMigrationEvidence>("[]"), "invalid length 0, expected struct NoteMigrationEvidence with 18 elements");
}

TEST(MigrationPhases, StoredNamesParseExactly) {
  EXPECT_EQ(parse_note_migration_phase("verified"), NoteMigrationPhase::kVerified);
  for (std::string_view bad : {"Verified", "verified ", "preflight", "gated_v3", ""}) {
    EXPECT_FALSE(parse_note_migration_phase(bad)) << bad;
  }
  EXPECT_EQ(parse_row_migration_phase("gated_v3"), RowMigrationPhase::kGatedV3);
  for (std::string_view bad : {"GATED_V3", "gated-v3", ""}) EXPECT_FALSE(parse_row_migration_phase(bad)) << bad;
  for (uint8_t i = 0; i < 7; ++i) {
    auto p = static_cast<RowMigrationPhase>(i);
    EXPECT_EQ(parse_row_migration_phase(row_migration_phase_name(p)), p);
  }
  EXPECT_EQ(note_migration_phase_name(NoteMigrationPhase::kNative), "native");
}

TEST(NoteMigrationStateCodec, NestedRecordsOrNull) {
  NoteMigrationState empty{"nb", NoteMigrationPhase::kShadow, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(to_json(empty),
            R"({"notebookId":"nb","phase":"shadow","preflight":null,"blockerReason":null,"checkpoint":null,)"
            R"("evidence":null})");
  NoteMigrationState full{"nb",
                          NoteMigrationPhase::kVerified,
                          NoteMigrationPreflightReport{"nb", 2, false, {"1 notes are missing a body key"}},
                          "blocked",
                          NoteMigrationBackfillCheckpoint{std::nullopt, 0, "h", false},
                          sample_evidence()};
  EXPECT_EQ(to_json(full),
            R"({"notebookId":"nb","phase":"verified","preflight":{"notebookId":"nb","noteCount":2,)"
            R"("nativeEligible":false,"reasons":["1 notes are missing a body key"]},"blockerReason":"blocked",)"
            R"("checkpoint":{"lastNoteId":null,"noteCount":0,"canonicalHash":"h","complete":false},"evidence":)" +
                to_json(sample_evidence()) + "}");
}

NoteMigrationRelayCheckpoint sample_checkpoint() { return {3, "c", "p", "o", "t", 17, true}; }

constexpr std::string_view kCheckpoint =
    R"({"count":3,"canonicalHash":"c","parentGraphHash":"p","orderHash":"o","tombstoneHash":"t",)"
    R"("snapshotUptoSeq":17,"lateJoinVerified":true})";

TEST(NoteMigrationRelayCheckpointCodec, AllSevenKeysRequired) {
  EXPECT_EQ(to_json(sample_checkpoint()), kCheckpoint);
  EXPECT_EQ(read_ok<NoteMigrationRelayCheckpoint>(
                R"({"lateJoinVerified":true,"x":{"y":[{}]},"snapshotUptoSeq":17,"tombstoneHash":"t","orderHash":"o",)"
                R"("parentGraphHash":"p","canonicalHash":"c","count":3})"),
            sample_checkpoint());
  const ErrorCase cases[] = {
      {R"({"count":3,"canonicalHash":"c","parentGraphHash":"p","orderHash":"o","tombstoneHash":"t",)"
       R"("snapshotUptoSeq":17})",
       "missing field `lateJoinVerified`"},
      {R"({"lateJoinVerified":null})", "invalid type: null, expected a boolean"},
      {R"({"count":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"count":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"count":1,"count":1})", "duplicate field `count`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<NoteMigrationRelayCheckpoint>(c.input), c.message) << c.input;
  EXPECT_EQ(read_ok<NoteMigrationRelayCheckpoint>(
                R"({"count":18446744073709551615,"canonicalHash":"","parentGraphHash":"","orderHash":"",)"
                R"("tombstoneHash":"","snapshotUptoSeq":-1,"lateJoinVerified":false})")
                .count,
            UINT64_MAX);
}

TEST(SignedRecordBytes, OneEscapingRuleForEveryString) {
  // Only the quote, the backslash and U+0000..U+001F are escaped; the slash,
  // DEL and every non-ASCII character are written as they are, so a
  // verifier rebuilds the signed bytes exactly.
  MigrationBackfillCheckpoint c{std::string("a/\x7f\xC3\xA9\"\\\x01\x1f\n", 10), 1, "h", 1, std::nullopt, true};
  EXPECT_EQ(to_json(c), std::string(R"({"lastRowId":"a/)") + "\x7f\xC3\xA9" +
                            R"(\"\\\u0001\u001f\n","count":1,"canonicalHash":"h","schemaRevision":1,)"
                            R"("snapshotUptoSeq":null,"complete":true})");
  EXPECT_EQ(read_ok<MigrationBackfillCheckpoint>(to_json(c)), c);
}

TEST(AttestationListCodec, ReadsRowAndNoteReplies) {
  auto rows = read_ok<RowMigrationAttestationListResp>(
      R"({"roomId":"db:1","attestations":[{"callerPub":"aa","checkpoint":{"count":0,"canonicalHash":"h",)"
      R"("schemaRevision":1,"complete":true},"iat":5,"sig":"bb","updatedAt":6,"roomId":"db:1"}]})");
  ASSERT_EQ(rows.attestations.size(), 1u);
  EXPECT_FALSE(rows.attestations[0].checkpoint.lastRowId);
  EXPECT_EQ(rows.attestations[0].updatedAt, 6);
  EXPECT_TRUE(read_ok<NoteMigrationAttestationListResp>(R"({"attestations":[]})").attestations.empty());

  const std::string note_record_without_seq =
      R"({"attestations":[{"callerPub":"aa","checkpoint":{"count":0,"canonicalHash":"h","parentGraphHash":"p",)"
      R"("orderHash":"o","tombstoneHash":"t","lateJoinVerified":true},"iat":5,"sig":"bb","updatedAt":6}]})";
  EXPECT_EQ(error_of<NoteMigrationAttestationListResp>(note_record_without_seq), "missing field `snapshotUptoSeq`");
  const ErrorCase cases[] = {
      {R"({})", "missing field `attestations`"},
      {R"({"attestations":null})", "invalid type: null, expected a sequence"},
      {R"({"attestations":[{"callerPub":"a","checkpoint":[null,0,"h",1,null,true],"iat":"5"}]})",
       "invalid type: string \"5\", expected i64"},
      {R"({"attestations":[{"callerPub":"a","checkpoint":[null,0,"h",1,null,true],"iat":5,"sig":"s"}]})",
       "missing field `updatedAt`"},
      {R"([])", "invalid length 0, expected struct RowMigrationAttestationListResp with 1 element"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<RowMigrationAttestationListResp>(c.input), c.message) << c.input;
}

TEST(NativeCutoverCodec, ReceiptWritesStablyAndMayBeAbsent) {
  NoteMigrationNativeCutoverReceipt receipt{"own", "peer", sample_checkpoint(), 1, "s1", 2, "s2", 40, 3, "sig"};
  const std::string text = R"({"ownerPub":"own","peerPub":"peer","checkpoint":)" + std::string(kCheckpoint) +
                           R"(,"ownerAttestationIat":1,"ownerAttestationSig":"s1","peerAttestationIat":2,)"
                           R"("peerAttestationSig":"s2","markerUptoSeq":40,"iat":3,"sig":"sig"})";
  EXPECT_EQ(to_json(receipt), text);
  EXPECT_EQ(to_json(read_ok<NoteMigrationNativeCutoverReceipt>(text)), text);
  EXPECT_EQ(read_ok<NoteMigrationNativeCutoverReceipt>(
                R"(["own","peer",[3,"c","p","o","t",17,true],1,"s1",2,"s2",40,3,"sig"])"),
            receipt);
  EXPECT_FALSE(read_ok<NoteMigrationNativeCutoverResp>("{}").receipt);
  EXPECT_FALSE(read_ok<NoteMigrationNativeCutoverResp>(R"({"receipt":null})").receipt);
  EXPECT_EQ(read_ok<NoteMigrationNativeCutoverResp>(R"({"receipt":)" + text + "}").receipt, receipt);
  std::string missing = text;
  missing.replace(missing.find(R"(,"peerAttestationSig":"s2")"), 26, "");
  EXPECT_EQ(error_of<NoteMigrationNativeCutoverResp>(R"({"receipt":)" + missing + "}"),
            "missing field `peerAttestationSig`");
}

}  // namespace
}  // namespace morva::codecs
