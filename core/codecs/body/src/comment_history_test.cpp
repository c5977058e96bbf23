#include "morva/codecs/body/comment_history.h"

#include "morva/codecs/body/limits.h"
#include "support/encoding.h"
#include "support/sha256.h"
#include "table_test_support.h"

namespace morva::codecs::body {
namespace {

using testing::Case;
using testing::run_table;

const std::string kThread =
    R"({"createdAt":10,"anchorText":"hi","comments":[{"id":"c1","authorPub":"pk","body":"b","createdAt":11}]})";

TEST(CommentHistory, PayloadReadRules) {
  const std::string keys =
      "one of `version`, `capabilityId`, `threadId`, `blocks`, `expectedThread`, `restoreThread`, `selection`";
  const std::string head = R"({"version":1,"capabilityId":"c","threadId":"t","blocks":[],)";
  run_table<P2CommentHistoryPayload>({
      {head + R"("selection":["h",0]})", "ok"},
      {head + R"("expectedThread":null,"restoreThread":)" + kThread + R"(,"selection":["h",0]})", "ok"},
      {R"({"threadId":"t","blocks":[],"selection":["h",0]})", "missing field `version`"},
      {head + R"("expectedThread":null})", "missing field `selection`"},
      {head + R"("selection":["h",0],"x":1})", "unknown field `x`, expected " + keys},
      {R"([1,"c","t",[],null,null])", "invalid length 6, expected struct P2CommentHistoryPayload with 7 elements"},
      {R"([1,"c","t",[],null,null,["h",0]])", "ok"},
      {R"({"version":2,"capabilityId":"c","threadId":"t","blocks":[],"selection":["h",0]})", "ok"},
      {R"({"version":-1,"capabilityId":"c","threadId":"t","blocks":[],"selection":["h",0]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"version":1,"capabilityId":"c","threadId":"t","blocks":null,"selection":["h",0]})",
       "invalid type: null, expected a sequence"},
      {R"({"version":1,"capabilityId":"c","threadId":"t","blocks":[["h","x",[],[],1]],"selection":["h",0]})",
       "trailing characters", "invalid length 5, expected 4 elements in sequence",
       "invalid length 5, expected fewer elements in array"},
      {R"({"version":1,"capabilityId":"c","threadId":"t","blocks":[{"handle":"h","expectedText":"x",)"
       R"("expectedMarks":[],"restoreMarks":[],"more":1}],"selection":["h",0]})",
       "unknown field `more`, expected one of `handle`, `expectedText`, `expectedMarks`, `restoreMarks`"},
      {"[]", "invalid length 0, expected struct P2CommentHistoryPayload with 7 elements"},
      {"null", "invalid type: null, expected struct P2CommentHistoryPayload"},
  });
}

TEST(CommentHistory, ThreadSnapshotRules) {
  const std::string keys = "one of `createdAt`, `resolvedAt`, `anchorText`, `comments`, `reopenAnchors`";
  run_table<P2CommentThreadSnapshot>({
      {kThread, "ok"},
      {R"({"createdAt":1,"resolvedAt":null,"anchorText":"a","comments":[]})", "ok"},
      {R"({"createdAt":1,"anchorText":"a","comments":[],"x":1})", "unknown field `x`, expected " + keys},
      {R"([1,null,"a",[]])", "ok"},
      {R"([1])", "invalid length 2, expected struct P2CommentThreadSnapshot with 5 elements"},
      {R"({"createdAt":1.5,"anchorText":"a","comments":[]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"createdAt":9223372036854775808,"anchorText":"a","comments":[]})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"createdAt":-5,"anchorText":"a","comments":[]})", "ok"},
      {R"({"createdAt":1,"anchorText":"a","comments":null})", "invalid type: null, expected a sequence"},
      {R"({"createdAt":1,"anchorText":"a","comments":[{"id":"c","authorPub":"p","body":"x","body":"x","createdAt":1}]})",
       "duplicate field `body`", "", "ok"},
      {R"({"createdAt":1,"anchorText":"a","comments":[],"reopenAnchors":[["h",4294967296,0,"t","m"]]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"createdAt":1,"anchorText":"a","comments":[],"reopenAnchors":[["h",0,0,"t","m","x"]]})",
       "trailing characters", "invalid length 6, expected 5 elements in sequence",
       "invalid length 6, expected fewer elements in array"},
  });
}

TEST(CommentHistory, ThreadWrittenFormOmitsNoneOnly) {
  auto open = read_body_text<P2CommentThreadSnapshot>(
      R"({"createdAt":10,"resolvedAt":null,"anchorText":"hi","comments":[],"reopenAnchors":null})");
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(write_body_text(*open), R"({"createdAt":10,"anchorText":"hi","comments":[]})");
  auto resolved = read_body_text<P2CommentThreadSnapshot>(
      R"({"createdAt":10,"resolvedAt":20,"anchorText":"hi","comments":[],"reopenAnchors":[]})");
  ASSERT_TRUE(resolved.has_value());
  ASSERT_TRUE(resolved->reopenAnchors.has_value());
  EXPECT_EQ(write_body_text(*resolved), R"({"createdAt":10,"resolvedAt":20,"anchorText":"hi","comments":[],"reopenAnchors":[]})");
}

P2CommentHistoryPayload sample_payload() {
  P2CommentHistoryPayload p;
  p.capabilityId = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  p.threadId = "t1";
  p.blocks = {{"h", "hello", {{0, 5, {inline_mark::Comment{"t1"}}}}, {{0, 5, {}}}}};
  P2CommentThreadSnapshot thread{10, 20, "hello", {{"c1", "pk", "b\n", -3}},
                                 std::vector<P2CommentAnchor>{{"h", 0, 5, "hello", "m"}}};
  p.restoreThread = thread;
  p.selection = {"h", 5};
  return p;
}

TEST(CommentHistory, PayloadWriterIsExactAndRoundTrips) {
  const auto p = sample_payload();
  const std::string text = write_comment_history_payload(p);
  EXPECT_EQ(text,
            R"({"version":1,"capabilityId":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","threadId":"t1","blocks":[)"
            R"({"handle":"h","expectedText":"hello","expectedMarks":[{"startUtf16":0,"lengthUtf16":5,)"
            R"("marks":[{"type":"comment","threadId":"t1"}]}],"restoreMarks":[{"startUtf16":0,"lengthUtf16":5,)"
            R"("marks":[]}]}],"expectedThread":null,"restoreThread":{"createdAt":10,"resolvedAt":20,)"
            R"("anchorText":"hello","comments":[{"id":"c1","authorPub":"pk","body":"b\n","createdAt":-3}],)"
            R"("reopenAnchors":[{"handle":"h","startUtf16":0,"lengthUtf16":5,"expectedText":"hello",)"
            R"("marksSha256B64":"m"}]},"selection":{"handle":"h","offsetUtf16":5}})");
  auto back = read_comment_history_payload(support::as_bytes(text));
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, p);
}

// Digests are stored in synced bodies: these values must never change.
TEST(CommentDigests, GoldenValues) {
  const std::vector<MarkSpan> spans = {{0, 2, {inline_mark::Bold{}}}};
  EXPECT_EQ(anchor_marks_digest(spans), "GtPdKtj7q8i+HbDgF55K9cZRiW+3OYFl8+85oR0KuzY=");
  EXPECT_EQ(anchor_marks_digest({}), "1BmaN1EnpQgB5pcunAkidPaat9uvgajNMBl+gPUgpXs=");

  auto thread = read_body_text<P2CommentThreadSnapshot>(kThread);
  ASSERT_TRUE(thread.has_value());
  const std::vector<P2CommentAnchor> anchors = {{"h", 0, 2, "hi", "m"}};
  EXPECT_EQ(thread_revision_json(*thread, anchors),
            "[" + kThread + R"(,[{"handle":"h","startUtf16":0,"lengthUtf16":2,"expectedText":"hi",)"
                            R"("marksSha256B64":"m"}]])");
  EXPECT_EQ(thread_revision("t1", *thread, anchors), "kMOtn/kXAOdTfbmEmrKm5vigeor/fy6d7LYAqmkMpcE=");
  EXPECT_EQ(thread_revision("t1", std::nullopt, {}), "xbeOZKfKdPNqc9rT+GKOAxvOiNfvEtzychG1AWFsuL0=");
}

TEST(CommentDigests, InputFramingMatchesPlainHash) {
  // The tagged hash is the plain SHA-256 of: label, zero byte, then per
  // field its length as 8 big-endian bytes and its bytes.
  auto framed = [](std::string_view label, std::initializer_list<std::string_view> fields) {
    support::Bytes b(label.begin(), label.end());
    b.push_back(0);
    for (auto f : fields) {
      for (int shift = 56; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(uint64_t{f.size()} >> shift));
      b.insert(b.end(), f.begin(), f.end());
    }
    return support::base64_encode(support::sha256(b));
  };
  const std::vector<MarkSpan> spans = {{1, 2, {inline_mark::Code{}}}, {3, 1, {}}};
  EXPECT_EQ(anchor_marks_digest(spans), framed(labels::kAnchorMarksDigest, {write_mark_spans(spans)}));
  P2CommentThreadSnapshot with_reopen{1, 2, "x", {}, std::vector<P2CommentAnchor>{{"a", 0, 1, "x", "d"}}};
  const std::vector<P2CommentAnchor> current = {{"b", 0, 1, "y", "e"}};
  // The snapshot's reopen anchors win over the current ones.
  EXPECT_EQ(thread_revision_json(with_reopen, current),
            "[" + write_body_text(with_reopen) + "," + write_body_text(*with_reopen.reopenAnchors) + "]");
  EXPECT_EQ(thread_revision("t", with_reopen, current),
            framed(labels::kThreadRevision, {"t", thread_revision_json(with_reopen, current)}));
  EXPECT_NE(thread_revision("t", with_reopen, current), thread_revision("u", with_reopen, current));
}

}  // namespace
}  // namespace morva::codecs::body
