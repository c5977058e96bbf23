// Written bytes and round trips of the records that the relay sends back
// and of the batches the application hands in. Their texts are compared or
// hashed elsewhere (batch fingerprints, stored receipts), so the bytes are
// pinned here.
#include "morva/codecs/sync/migration_records.h"
#include "morva/codecs/sync/note_records.h"
#include "morva/codecs/sync/relay_records.h"
#include "test_support.h"

namespace morva::codecs {
namespace {

using testing::error_of;
using testing::ErrorCase;
using testing::read_ok;

template <class T>
void expect_golden(const T& value, std::string_view text) {
  EXPECT_EQ(to_json(value), text);
  EXPECT_EQ(read_ok<T>(text), value) << text;
}

TEST(GoldenRecords, RelayReplies) {
  expect_golden(OkResp{true}, R"({"ok":true})");
  expect_golden(ClaimResp{true, "viewer"}, R"({"ok":true,"role":"viewer"})");
  expect_golden(CreateInviteResp{"inv-1", "c\"1"}, R"({"inviteId":"inv-1","claimCode":"c\"1"})");
  expect_golden(InviteLinkPayload{1, "nb:1", "i", "c", "AA==", "AQ=="},
                R"({"v":1,"room":"nb:1","inviteId":"i","claimCode":"c","inviteSecret":"AA==","sealedCK":"AQ=="})");
  // The relay may add keys; they are skipped.
  EXPECT_EQ(read_ok<ClaimResp>(R"({"role":"editor","server":{"v":[1]},"ok":false})"), (ClaimResp{false, "editor"}));
  const ErrorCase cases[] = {
      {R"({"ok":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"ok":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({})", "missing field `ok`"},
      {R"({"ok":true,"ok":true})", "duplicate field `ok`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<OkResp>(c.input), c.message) << c.input;
  EXPECT_EQ(error_of<ClaimResp>(R"({"ok":true})"), "missing field `role`");
  EXPECT_EQ(error_of<InviteLinkPayload>(
                R"({"v":256,"room":"r","inviteId":"i","claimCode":"c","inviteSecret":"s","sealedCK":"k"})"),
            "invalid value: integer `256`, expected u8");
}

TEST(GoldenRecords, NoteBatchesAndIntents) {
  expect_golden(NoteBridgeIntent{"o", "n", "x", NoteBridgeDirection::kCatalogToLegacy, {0, 255}, "h", false, true},
                R"({"opId":"o","notebookId":"n","noteId":"x","direction":"catalog_to_legacy","payload":[0,255],)"
                R"("payloadHash":"h","legacyDone":false,"catalogDone":true})");
  const NoteDerivedProjection projection{"x", "n", "t", std::nullopt, {"y"}, {{NoteDerivedReferenceKind::kMention, "z"}}};
  expect_golden(NoteDerivedRebuildBatch{"n", "b", std::nullopt, {projection}, true, false},
                R"({"notebookId":"n","batchId":"b","expectedCursor":null,"projections":[{"noteId":"x",)"
                R"("notebookId":"n","bodyText":"t","bodyRevision":null,"backlinks":["y"],)"
                R"("references":[{"kind":"mention","targetId":"z"}]}],"complete":true,"cancel":false})");
  const NoteOp op{1, "o", "n", "x", "a", -1, 0, {{"title", NoteValue::of_text("T"), false}}};
  expect_golden(NoteMigrationBackfillBatch{"n", "b", {op}, false},
                R"({"notebookId":"n","batchId":"b","ops":[{"version":1,"opId":"o","notebookId":"n","noteId":"x",)"
                R"("actorPub":"a","hlcWall":-1,"hlcCounter":0,"fields":[{"fieldId":"title",)"
                R"("value":{"kind":"text","value":"T"},"tombstone":false}]}],"complete":false})");
  expect_golden(NoteMigrationPreflightInput{"n", 18446744073709551615ull, 1, 2, 3, 4},
                R"({"notebookId":"n","noteCount":18446744073709551615,"ambiguousScopeCount":1,)"
                R"("invalidParentCount":2,"missingBodyKeyCount":3,"unsupportedLegacyCount":4})");
  EXPECT_EQ(error_of<NoteBridgeIntent>(R"({"opId":"o","notebookId":"n","noteId":"x","direction":"both"})"),
            "unknown variant `both`, expected `legacy_to_catalog` or `catalog_to_legacy`");
  EXPECT_EQ(error_of<NoteDerivedRebuildBatch>(R"({"notebookId":"n","batchId":"b","projections":[]})"),
            "missing field `complete`");
}

}  // namespace
}  // namespace morva::codecs
