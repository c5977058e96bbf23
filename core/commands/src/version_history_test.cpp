#include "morva/commands/version_history.h"

#include <algorithm>

#include "support/encoding.h"
#include "testing/command_fixture.h"

namespace morva::commands {
namespace {

using support::Bytes;
using testing::kStartMs;

const std::string kKey = support::base64_encode(Bytes(32, 0x42));
const std::string kOtherKey = support::base64_encode(Bytes(32, 0x43));

class VersionHistoryTest : public testing::CommandFixture {
 protected:
  std::shared_ptr<InMemoryVersionRelay> relay = std::make_shared<InMemoryVersionRelay>();
  std::shared_ptr<VersionHistory> history = VersionHistory::create(state, relay, io.get_executor());

  Result<int64_t> store(const std::string& version, const std::string& kind = "manual",
                        const std::string& page = "p", std::optional<std::string> meta = std::nullopt,
                        const std::string& update = "AAAA") {
    return run(history->version_store(page, version, kKey, update, std::move(meta), kind, std::nullopt));
  }
  Result<VersionPayload> payload(const std::string& version, const std::string& key = kKey,
                                 const std::string& page = "p") {
    return run(history->version_payload(page, version, key));
  }
  void sync(bool on) {
    exec(std::string("INSERT OR REPLACE INTO settings VALUES ('vault_sync_enabled', '") +
         (on ? "1" : "0") + "')");
  }
  std::string state_of(const std::string& version) {
    return text("SELECT remote_state FROM history_versions WHERE id = '" + version + "'")
        .value_or("<none>");
  }
  // A version sealed by another device and put into the page's room.
  void remote_version(const std::string& version, const std::string& page = "p") {
    auto plain = versions::build_payload("BBBB", std::string(R"({"t":1})")).value();
    relay->put(page, "ver-" + version,
               versions::seal_payload(versions::decode_key(kKey).value(), version, plain).value());
  }
  Result<uint32_t> gc(std::vector<std::string> live, const std::string& page = "p") {
    return run(history->version_gc(page, std::move(live)));
  }
};

TEST_F(VersionHistoryTest, StoresAndReadsBackLocally) {
  auto size = store("v1", "manual", "p", std::string(R"({"title":"T"})"));
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, static_cast<int64_t>(std::string(R"({"fmt":"morva-version-v1","meta":{"title":"T"},"update":"AAAA"})").size()));
  EXPECT_EQ(store("v2", "auto").value(), 42);
  EXPECT_EQ(count("SELECT count(*) FROM history_versions WHERE resource_type = 'page' AND "
                  "resource_id = 'p' AND remote_state = 'local' AND summary_enc IS NULL AND "
                  "label IS NULL AND created_at = " + std::to_string(kStartMs)),
            2);
  EXPECT_EQ(payload("v1").value(), (VersionPayload{"AAAA", R"({"title":"T"})"}));
  EXPECT_EQ(payload("v2").value(), (VersionPayload{"AAAA", std::nullopt}));
  EXPECT_EQ(relay->gets(), 0);
  // The stored row is sealed under the version key, not readable as text.
  auto enc = blob("SELECT payload_enc FROM history_versions WHERE id = 'v1'").value();
  EXPECT_EQ(std::search(enc.begin(), enc.end(), std::begin("morva"), std::end("morva") - 1), enc.end());
}

TEST_F(VersionHistoryTest, StoreChecksKindThenKeyAndWritesNothingOnFailure) {
  auto r = run(history->version_store("p", "v", "bad", "AAAA", std::nullopt, "Manual", std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "encryption error: Versionshistorie: unbekannter Versions-Typ \u201EManual\u201C.");
  r = run(history->version_store("p", "v", "bad", "AAAA", std::nullopt, "auto", std::nullopt));
  EXPECT_EQ(r.error().text(), "encryption error: Versionshistorie: ungültiger Schlüssel (Base64).");
  EXPECT_EQ(store("v", "auto", "p", std::nullopt, "").error().text(),
            "encryption error: Versionshistorie: leeres Update.");
  EXPECT_EQ(count("SELECT count(*) FROM history_versions"), 0);
  ASSERT_TRUE(store("v"));
  EXPECT_EQ(store("v").error().kind(), error::Error::Kind::Db);  // same id twice
}

TEST_F(VersionHistoryTest, LabelAndClockBeforeEpoch) {
  clock.set(-1);
  ASSERT_TRUE(run(history->version_store("p", "v", kKey, "AAAA", std::nullopt, "beforeRestore",
                                         std::string("vor Wiederherstellung"))));
  EXPECT_EQ(text("SELECT label || kind || created_at FROM history_versions"),
            "vor WiederherstellungbeforeRestore0");
}

TEST_F(VersionHistoryTest, ImmediateUploadOnlyForNonAutomaticVersionsWithSyncOn) {
  ASSERT_TRUE(store("off", "manual"));
  sync(true);
  ASSERT_TRUE(store("auto", "auto"));
  ASSERT_TRUE(store("man", "manual"));
  EXPECT_EQ(state_of("off"), "local");
  EXPECT_EQ(state_of("auto"), "local");
  EXPECT_EQ(state_of("man"), "uploaded");
  EXPECT_EQ(relay->blobs().size(), 1u);
  EXPECT_EQ(relay->blobs().count({"p", "ver-man"}), 1u);
  EXPECT_EQ(relay->blobs().at({"p", "ver-man"}),
            blob("SELECT payload_enc FROM history_versions WHERE id = 'man'"));

  relay->fail_transfers(true);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(store("fails", "manual"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "morva: version auto-upload failed (relay error: attachment upload returned 503); "
            "staying local\n");
  EXPECT_EQ(state_of("fails"), "local");
}

TEST_F(VersionHistoryTest, FetchedVersionIsVerifiedAndCachedEncrypted) {
  remote_version("r1");
  auto wrong = payload("r1", kOtherKey);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), error::Error::Kind::Crypto);
  EXPECT_EQ(count("SELECT count(*) FROM history_versions"), 0);  // nothing cached

  clock.advance(7);
  EXPECT_EQ(payload("r1").value(), (VersionPayload{"BBBB", R"({"t":1})"}));
  EXPECT_EQ(relay->gets(), 2);
  EXPECT_EQ(blob("SELECT payload_enc FROM history_versions WHERE id = 'r1'"),
            relay->blobs().at({"p", "ver-r1"}));
  EXPECT_EQ(text("SELECT kind || '/' || remote_state || '/' || created_at FROM history_versions"),
            "auto/cached/" + std::to_string(kStartMs + 7));
  // Served from the cache from now on.
  EXPECT_EQ(payload("r1").value().update_b64, "BBBB");
  EXPECT_EQ(relay->gets(), 2);
}

TEST_F(VersionHistoryTest, SkipRowsAreInvisibleAndRelayFailuresEndTheRead) {
  ASSERT_TRUE(store("v"));
  exec("UPDATE history_versions SET remote_state = 'skip'");
  relay->fail_transfers(true);
  auto r = payload("v");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "relay error: attachment fetch returned 503");
  EXPECT_EQ(payload("v", kKey, "other-page").error().kind(), error::Error::Kind::Relay);
}

TEST_F(VersionHistoryTest, BackfillUploadsDueVersionsAndCountsOnlyWhatWasSent) {
  EXPECT_EQ(run(history->version_sync_all()).value(), AttachmentBackfillResult{});
  ASSERT_TRUE(store("auto-25h", "auto"));
  clock.advance(2 * 3600 * 1000);
  ASSERT_TRUE(store("auto-23h", "auto"));
  ASSERT_TRUE(store("manual", "manual"));  // sync off: stays local
  clock.advance(23 * 3600 * 1000);
  EXPECT_EQ(run(history->version_sync_all()).value(), AttachmentBackfillResult{});
  EXPECT_EQ(relay->puts(), 0);

  sync(true);
  EXPECT_EQ(run(history->version_sync_all()).value(), (AttachmentBackfillResult{2, {}}));
  EXPECT_EQ(state_of("auto-25h"), "uploaded");
  EXPECT_EQ(state_of("manual"), "uploaded");
  EXPECT_EQ(state_of("auto-23h"), "local");

  // A version that is no longer 'local' when its turn comes is not counted.
  EXPECT_EQ(run(history->upload_version("p", "manual")).value(), false);

  clock.advance(2 * 3600 * 1000);
  relay->fail_transfers(true);
  relay->fail_grants(true);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(history->version_sync_all()).value(), (AttachmentBackfillResult{0, {"auto-23h"}}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "morva: version upload grant for page p failed (relay error: grant refused); trying "
            "PUT anyway\n"
            "morva: version backfill (page p, ver auto-23h) failed: relay error: attachment "
            "upload returned 503\n");
  EXPECT_EQ(state_of("auto-23h"), "local");
}

TEST_F(VersionHistoryTest, PruningKeepsLiveYoungAndSkipRows) {
  sync(true);
  ASSERT_TRUE(store("live"));
  ASSERT_TRUE(store("uploaded"));  // sync on: uploaded at once
  ASSERT_TRUE(store("local", "auto"));
  ASSERT_TRUE(store("skip", "auto"));
  exec("UPDATE history_versions SET remote_state = 'skip' WHERE id = 'skip'");
  ASSERT_TRUE(store("LIVE", "auto"));  // differs from a live id only in case
  ASSERT_TRUE(store("other-page", "auto", "q"));
  clock.advance(kPruneGraceMs + 1);
  ASSERT_TRUE(store("young", "auto"));
  clock.advance(5000);
  const int deletes_before = relay->deletes();

  EXPECT_EQ(gc({"live"}).value(), 3u);  // uploaded, local, LIVE
  for (auto [id, kept] : {std::pair{"live", true}, {"uploaded", false}, {"local", false},
                          {"skip", true}, {"LIVE", false}, {"other-page", true}, {"young", true}}) {
    EXPECT_EQ(state_of(id) != "<none>", kept) << id;
  }
  EXPECT_EQ(relay->deletes(), deletes_before + 1);  // only the blob this device uploaded
  EXPECT_EQ(relay->blobs().count({"p", "ver-uploaded"}), 0u);
  EXPECT_EQ(gc({"live"}, "empty-page").value(), 0u);
}

TEST_F(VersionHistoryTest, PruningNeverWipesHistoryOnAnUnsyncedList) {
  ASSERT_TRUE(store("a", "auto"));
  ASSERT_TRUE(store("b", "auto"));
  clock.advance(kPruneGraceMs + 1);
  EXPECT_EQ(gc({}).value(), 0u);
  EXPECT_EQ(gc({"from-another-device"}).value(), 0u);
  EXPECT_EQ(count("SELECT count(*) FROM history_versions"), 2);
  EXPECT_EQ(gc({"a"}).value(), 1u);
  EXPECT_EQ(state_of("a"), "local");
}

TEST_F(VersionHistoryTest, PruningACachedVersionLeavesItsOwnersBlob) {
  sync(true);
  remote_version("theirs");
  ASSERT_TRUE(payload("theirs"));
  ASSERT_TRUE(store("mine", "auto"));
  clock.advance(kPruneGraceMs + 1);
  EXPECT_EQ(gc({"mine"}).value(), 1u);
  EXPECT_EQ(state_of("theirs"), "<none>");
  EXPECT_EQ(relay->deletes(), 0);
  EXPECT_EQ(relay->blobs().count({"p", "ver-theirs"}), 1u);
}

TEST_F(VersionHistoryTest, BlobDeletionIsSkippedWithSyncOffAndLoggedOnFailure) {
  sync(true);
  ASSERT_TRUE(store("x"));
  ASSERT_TRUE(store("y"));
  ASSERT_TRUE(store("keep"));
  clock.advance(kPruneGraceMs + 1);
  sync(false);
  EXPECT_EQ(gc({"keep", "y"}).value(), 1u);
  EXPECT_EQ(relay->deletes(), 0);
  sync(true);
  relay->fail_transfers(true);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(gc({"keep"}).value(), 1u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "morva: version blob delete failed (relay error: attachment delete returned 503); "
            "blob stays orphaned\n");
}

}  // namespace
}  // namespace morva::commands
