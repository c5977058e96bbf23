#include "morva/codecs/sync/body_replies.h"

#include "test_support.h"

namespace morva::codecs {
namespace {

using testing::read_ok;

constexpr std::string_view kHead = R"({"version":1,"pageId":"p","sessionId":"s","routeGeneration":18446744073709551615,)";

template <class R>
R with_head(R r) {
  r.pageId = "p";
  r.sessionId = "s";
  r.routeGeneration = UINT64_MAX;
  return r;
}

TEST(BodyCommentReplies, GoldenTextsWithNullAndLeftOutKeys) {
  BodyCommentMutationResponse m = with_head(BodyCommentMutationResponse{});
  m.requestId = "q";
  m.threadId = "t";
  m.action = body::comment_action::Reopen{};
  m.threadRevisionB64 = "AA==";
  EXPECT_EQ(to_json(m), std::string(kHead) +
                            R"("requestId":"q","threadId":"t","action":{"type":"reopen"},"changed":false,)"
                            R"("threadRevisionB64":"AA==","updateB64":"","stateVectorB64":"","revisionB64":"",)"
                            R"("thread":null,"structuralHandleRemaps":[]})");
  m.historyToken = "h";
  m.selection = BodyEditorSelection{"blk", 3};
  m.thread = BodyCommentThread{"t", 1, std::nullopt, "anchor", false, {{"c1", "a", "hi", 2}},
                               {{"blk", 0, 4, "text", "m=="}}};
  const std::string text = to_json(m);
  EXPECT_NE(text.find(R"("thread":{"threadId":"t","createdAt":1,"resolvedAt":null,"anchorText":"anchor",)"
                      R"("orphaned":false,"comments":[{"id":"c1","authorPub":"a","body":"hi","createdAt":2}],)"
                      R"("anchors":[{"handle":"blk","startUtf16":0,"lengthUtf16":4,"expectedText":"text",)"
                      R"("marksSha256B64":"m=="}]},"historyToken":"h","structuralHandleRemaps":[],)"
                      R"("selection":{"handle":"blk","offsetUtf16":3}})"),
            std::string::npos)
      << text;

  BodyCommentReadResponse read = with_head(BodyCommentReadResponse{});
  EXPECT_EQ(to_json(read), std::string(kHead) +
                               R"("requestId":"","threadId":"","threadRevisionB64":"","stateVectorB64":"",)"
                               R"("revisionB64":"","thread":null})");
  BodyCommentRelativeAnchorResolveResponse resolve = with_head(BodyCommentRelativeAnchorResolveResponse{});
  resolve.status = BodyCommentRelativeAnchorStatus::kDetached;
  resolve.ranges = {{"h", 1, 2}};
  EXPECT_EQ(to_json(resolve), std::string(kHead) +
                                  R"("requestId":"","token":"","stateVectorB64":"","revisionB64":"",)"
                                  R"("status":"detached","ranges":[{"handle":"h","startUtf16":1,"lengthUtf16":2}],)"
                                  R"("anchorText":""})");
  EXPECT_EQ(to_json(with_head(BodyCommentRelativeAnchorMintResponse{})),
            std::string(kHead) + R"("requestId":"","token":"","stateVectorB64":"","revisionB64":"","ranges":[],)"
                                 R"("anchorText":""})");
}

TEST(BodyVersionReplies, GoldenTexts) {
  BodyVersionEntry entry{"v1", BodyVersionKind::kBeforeRestore, std::nullopt, -1, std::nullopt, "k", 10};
  const std::string entry_text =
      R"({"id":"v1","kind":"beforeRestore","label":null,"createdAt":-1,"authorPub":null,"keyB64":"k","size":10})";
  EXPECT_EQ(to_json(entry), entry_text);
  EXPECT_EQ(to_json(with_head(BodyVersionListResponse{})),
            std::string(kHead) + R"("entries":[],"stateVectorB64":"","revisionB64":""})");
  BodyVersionCaptureResponse capture = with_head(BodyVersionCaptureResponse{});
  capture.changed = true;
  capture.entry = entry;
  capture.prunedEntryIds = {"old"};
  EXPECT_EQ(to_json(capture), std::string(kHead) + R"("changed":true,"entry":)" + entry_text +
                                  R"(,"fragmentStateB64":"","fragmentSha256B64":"","integritySha256B64":"",)"
                                  R"("entryUpdateB64":"","prunedEntryIds":["old"],"stateVectorB64":"",)"
                                  R"("revisionB64":""})");
  BodyVersionRestoreResponse restore = with_head(BodyVersionRestoreResponse{});
  restore.beforeRestoreEntry = entry;
  EXPECT_EQ(to_json(restore),
            std::string(kHead) + R"("changed":false,"beforeRestoreEntry":)" + entry_text +
                R"(,"beforeRestoreFragmentStateB64":"","beforeRestoreFragmentSha256B64":"",)"
                R"("beforeRestoreIntegritySha256B64":"","beforeRestoreEntryUpdateB64":"","updateB64":"",)"
                R"("stateVectorB64":"","revisionB64":"","historyBoundaryToken":"","structuralHandleRemaps":[]})");
  EXPECT_EQ(to_json(StructuralContentReceipt{0, saturate_u32(1ull << 40), 0, "ab", 7}),
            R"({"rootCount":0,"nodeCount":4294967295,"textLengthUtf16":0,"contentSha256":"ab","envelopeBytes":7})");
}

TEST(ReprojectionHint, WrittenWithTypeFirst) {
  using namespace reprojection;
  const std::pair<BodyProjectionV2ReprojectionHint, std::string_view> cases[] = {
      {None{}, R"({"type":"none"})"},
      {Subtrees{{"a", "b"}}, R"({"type":"subtrees","handles":["a","b"]})"},
      {ChildPages{{}}, R"({"type":"childPages","parentHandles":[]})"},
      {RootPage{}, R"({"type":"rootPage"})"},
      {RootSplice{1, 2, {"h"}}, R"({"type":"rootSplice","index":1,"deleteCount":2,"insertedHandles":["h"]})"},
      {RootMove{3, 1, 0, {}}, R"({"type":"rootMove","from":3,"count":1,"to":0,"insertedHandles":[]})"},
  };
  for (const auto& [hint, text] : cases) {
    EXPECT_EQ(to_json(hint), text);
    auto back = from_json<BodyProjectionV2ReprojectionHint>(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->index(), hint.index());
  }
}

TEST(PageEnvelope, DeltaLogIsAnArrayOfStrings) {
  json::Document envelope = json::Document::object();
  envelope["version"] = 1;
  set_delta_log(envelope, {"b", "a"});
  EXPECT_EQ(json::to_text(envelope), R"({"delta_log":["b","a"],"version":1})");
  set_delta_log(envelope, {});
  EXPECT_EQ(json::to_text(envelope), R"({"delta_log":[],"version":1})");
}

TEST(BodyReplies, SizeBoundIsExactlySixtyFourMebibytes) {
  EXPECT_TRUE(bound_reply(std::string(kBodyReplyLimit, 'x'), "comment"));
  auto over = bound_reply(std::string(kBodyReplyLimit + 1, 'x'), "comment");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "comment wire payload exceeds the 64 MiB limit");
  BodyVersionListResponse big;
  big.stateVectorB64.assign(kBodyReplyLimit, 'A');
  auto r = write_version_reply(big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "version wire payload exceeds the 64 MiB limit");
}

TEST(BodyReplies, AnchorsBecomeAValueTree) {
  std::vector<BodyCommentAnchor> anchors{{"h", 1, 2, "t", "m"}};
  auto doc = to_document(anchors);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->is_array());
  EXPECT_EQ((*doc)[0]["startUtf16"], 1);
  EXPECT_EQ((*doc)[0]["marksSha256B64"], "m");
}

std::string restore_request(std::string_view extra = "") {
  return std::string(R"({"version":1,"pageId":"p","sessionId":"s","routeGeneration":18446744073709551615,)"
                     R"("expectedStateVectorB64":"a","expectedRevisionB64":"b","targetEntry":{"id":"v","kind":"manual",)"
                     R"("createdAt":1,"keyB64":"k","size":2},"targetFragmentStateB64":"c","targetFragmentSha256B64":"d",)"
                     R"("targetIntegritySha256B64":"e","beforeRestoreEntryId":"f","beforeRestoreCreatedAt":-1,)"
                     R"("beforeRestoreKeyB64":"g")") +
         std::string(extra) + "}";
}

TEST(BodyVersionRestoreRequestCodec, ReadsRequiredKeysWithDefaults) {
  auto r = parse_body_version_restore_request(restore_request());
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->authorPub);
  EXPECT_FALSE(r->selection);
  EXPECT_FALSE(r->beforeRestoreAlreadyPersisted);
  EXPECT_EQ(r->routeGeneration, UINT64_MAX);
  EXPECT_EQ(r->beforeRestoreCreatedAt, -1);
  // Written back: "authorPub" null, "beforeRestoreAlreadyPersisted" false, no "selection".
  const std::string written = to_json(*r);
  EXPECT_NE(written.find(R"("authorPub":null,"beforeRestoreKeyB64":"g","beforeRestoreAlreadyPersisted":false})"),
            std::string::npos)
      << written;
  auto back = parse_body_version_restore_request(written + " \n");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *r);
  auto full = parse_body_version_restore_request(
      restore_request(R"(,"authorPub":null,"beforeRestoreAlreadyPersisted":true,"selection":{"handle":"h","offsetUtf16":0})"));
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->beforeRestoreAlreadyPersisted);
  EXPECT_EQ(full->selection, (BodyEditorSelection{"h", 0}));
}

TEST(BodyVersionRestoreRequestCodec, RefusesBadRequests) {
  auto err = [](const std::string& text) {
    auto r = parse_body_version_restore_request(text);
    return r ? std::string("<read>") : r.error();
  };
  EXPECT_EQ(err(restore_request(R"(,"beforeRestoreAlreadyPersisted":null)")).substr(0, 39),
            "invalid type: null, expected a boolean ");
  EXPECT_EQ(err(restore_request(R"(,"Version":1)")).substr(0, 26), "unknown field `Version`, e");
  EXPECT_EQ(err(restore_request(R"(,"authorPub":null,"authorPub":"a")")).substr(0, 27), "duplicate field `authorPub`");
  EXPECT_EQ(err(R"({"sessionId":"s"})"), "missing field `version` at line 1 column 17");
  EXPECT_EQ(err(restore_request() + "x").substr(0, 19), "trailing characters");
  EXPECT_EQ(err(R"({"routeGeneration":-1})"), "invalid value: integer `-1`, expected u64 at line 1 column 21");
  EXPECT_EQ(err(R"({"beforeRestoreCreatedAt":9223372036854775808})").substr(0, 59),
            "invalid value: integer `9223372036854775808`, expected i64 ");
  EXPECT_EQ(err(R"({"targetEntry":{"id":"v","kind":"manual","createdAt":1,"keyB64":"k","size":2,"x":0}})")
                .substr(0, 21),
            "unknown field `x`, ex");
  EXPECT_EQ(err(std::string(kRestoreRequestLimit + 1, ' ')), "body version restore request exceeds 67108864 bytes");
  // The limit itself is read (here: whitespace only, so the reader runs and fails on the content).
  EXPECT_EQ(err(std::string(kRestoreRequestLimit, ' ')).substr(0, 25), "EOF while parsing a value");
}

}  // namespace
}  // namespace morva::codecs
