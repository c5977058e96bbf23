// Thread snapshot and reopen anchor checks, and grapheme boundaries (UAX #29
// as ICU implements it).
#include "morva/crdt/comment_threads.h"

#include <gtest/gtest.h>

#include "support/encoding.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

using E = SevoTextKitCompatError;

P2CommentThreadSnapshot thread() { return {1, std::nullopt, "anchor", {{"c1", "pub", "body", 1}}, std::nullopt}; }

std::string reason(const CompatStatus& st) { return st ? "ok" : st.error().detail(); }

TEST(CommentThreads, SnapshotChecks) {
  struct Case {
    P2CommentThreadSnapshot s;
    const char* reason;
  };
  auto with = [](auto edit) {
    P2CommentThreadSnapshot s = thread();
    edit(s);
    return s;
  };
  std::string emoji120;
  for (int i = 0; i < 120; ++i) emoji120 += "\xF0\x9F\x98\x80";
  const Case cases[] = {
      {thread(), "ok"},
      {with([](auto& s) { s.createdAt = 0; }), "invalid comment timestamp"},
      {with([](auto& s) { s.createdAt = -1; }), "invalid comment timestamp"},
      {with([](auto& s) { s.createdAt = int64_t{1} << 53; }), "invalid comment timestamp"},
      {with([](auto& s) { s.createdAt = (int64_t{1} << 53) - 1; }), "ok"},
      {with([](auto& s) { s.resolvedAt = 0; }), "invalid comment timestamp"},
      {with([&](auto& s) { s.anchorText = emoji120; }), "ok"},
      {with([&](auto& s) { s.anchorText = emoji120 + "a"; }), "invalid comment anchorText"},
      {with([](auto& s) { s.anchorText = "a\nb"; }), "invalid comment anchorText"},
      {with([](auto& s) { s.anchorText = "a\xC2\x85"; }), "invalid comment anchorText"},
      {with([](auto& s) { s.anchorText = ""; }), "ok"},
      {with([](auto& s) { s.comments.clear(); }), "comment thread contains no comments"},
      {with([](auto& s) { s.comments[0].id = std::string(512, 'i'); }), "ok"},
      {with([](auto& s) { s.comments[0].id = std::string(513, 'i'); }), "invalid comment identifier"},
      {with([](auto& s) { s.comments[0].body = "a\rb"; }), "invalid comment body"},
      {with([](auto& s) { s.comments[0].createdAt = 0; }), "invalid comment timestamp"},
      {with([](auto& s) { s.comments.push_back(s.comments[0]); }), "comment thread contains duplicate comment ids"},
      {with([](auto& s) {
         s.comments.push_back(s.comments[0]);
         s.comments[1].body = " bad";
       }),
       "invalid comment body"},
      {with([](auto& s) { s.reopenAnchors = std::vector<P2CommentAnchor>{}; }),
       "unresolved comment thread contains reopen anchors"},
      {with([](auto& s) {
         s.resolvedAt = 5;
         s.reopenAnchors = std::vector<P2CommentAnchor>{};
       }),
       "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(reason(validate_comment_thread(c.s)), c.reason);
}

TEST(CommentThreads, ReopenAnchors) {
  const std::string digest = support::base64_encode(support::Bytes(32, 1));
  auto anchor = [&](std::string handle, uint32_t start, std::string text) {
    return P2CommentAnchor{std::move(handle), start, static_cast<uint32_t>(text.size()), text, digest};
  };
  EXPECT_EQ(reason(validate_reopen_anchors({anchor("h", 0, "aaaaa"), anchor("h", 5, "bbb")})), "ok");
  EXPECT_EQ(reason(validate_reopen_anchors({anchor("h", 4, "bbbb"), anchor("h", 0, "aaaaa")})),
            "comment reopen anchors overlap");
  EXPECT_EQ(reason(validate_reopen_anchors({anchor("h", 0, "aaaaa"), anchor("g", 4, "bbbb")})), "ok");
  P2CommentAnchor emoji{"h", 0, 2, "\xF0\x9F\x98\x80", digest};
  EXPECT_EQ(reason(validate_reopen_anchors({emoji})), "ok");
  emoji.lengthUtf16 = 1;
  EXPECT_EQ(reason(validate_reopen_anchors({emoji})), "comment reopen anchor has an invalid UTF-16 length");
  P2CommentAnchor empty{"h", 0, 0, "", digest};
  EXPECT_EQ(reason(validate_reopen_anchors({empty})), "comment reopen anchor has an invalid UTF-16 length");
  EXPECT_EQ(reason(validate_reopen_anchors({anchor("h", 4294967295u, "a")})), "comment anchor UTF-16 range overflow");
  P2CommentAnchor bad_digest = anchor("h", 0, "a");
  bad_digest.marksSha256B64 = "abc";
  EXPECT_EQ(reason(validate_reopen_anchors({bad_digest})), "invalid comment digest");
}

TEST(GraphemeBoundaries, ExtendedClusters) {
  struct Case {
    std::string text;
    size_t offset;
    bool boundary;
  };
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";                               // two regional indicators
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";                 // woman ZWJ girl
  const Case cases[] = {
      {"e\xCC\x81", 1, false}, {"e\xCC\x81", 3, true},  {"e\xCC\x81", 2, false},
      {flag, 4, false},        {flag, 8, true},         {flag, 0, true},
      {family, 4, false},      {family, 7, false},      {family, 11, true},
      {"ab", 0, true},         {"ab", 1, true},         {"ab", 2, true},
      {"ab", 5, false},        {"\xC3\xA9", 1, false},  {"\r\n", 1, false},
      {"", 0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_grapheme_boundary(c.text, c.offset), c.boundary) << c.text << "@" << c.offset;
}

TEST(CommentThreads, EntryJsonValue) {
  auto v = comment_entry_json_value({"c", "p", "b", 7});
  EXPECT_EQ(support::json::to_text(v), R"({"authorPub":"p","body":"b","createdAt":7,"id":"c"})");
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat
