// Comment checks, thread revisions, views and action preconditions.
#include "morva/crdt/comments.h"

#include <gtest/gtest.h>

#include "support/encoding.h"
#include "support/sha256.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

using E = SevoTextKitCompatError;

TEST(CommentChecks, Identifiers) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {std::string(512, 'a'), true}, {std::string(513, 'a'), false}, {"", false},
      {" a", false},                  {"a ", false},                  {"\xC2\xA0" "a", false},
      {"a\xE2\x80\xA8", false},        {"a b", true},                  {"a\xC2\xA0" "b", true},
      {"a\x01" "b", false},            {"a\xC2\x85" "b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validate_comment_identifier(c.text, kMaxCommentIdBytes).has_value(), c.ok) << c.text;
  }
  EXPECT_EQ(validate_comment_identifier("", 1).error(), E::invalid_rich_edit("invalid comment identifier"));
}

TEST(CommentChecks, BodiesAndDigests) {
  EXPECT_TRUE(validate_comment_body("a\tb\nc"));
  EXPECT_FALSE(validate_comment_body("a\rb"));
  EXPECT_FALSE(validate_comment_body("a\xC2\x85" "b"));
  EXPECT_TRUE(validate_comment_body(std::string(65536, 'x')));
  EXPECT_FALSE(validate_comment_body(std::string(65537, 'x')));
  EXPECT_EQ(validate_comment_body(" x").error(), E::invalid_rich_edit("invalid comment body"));

  const support::Bytes b32(32, 7), b31(31, 7), b33(33, 7);
  const std::string d32 = support::base64_encode(b32);
  EXPECT_TRUE(validate_comment_digest(d32));
  EXPECT_FALSE(validate_comment_digest(support::base64_encode(b31)));
  EXPECT_FALSE(validate_comment_digest(support::base64_encode(b33)));
  EXPECT_EQ(validate_comment_digest(d32.substr(0, 43)).error(), E::invalid_rich_edit("invalid comment digest"));
}

P2CommentAnchor anchor(std::string handle) { return {std::move(handle), 1, 2, "ab", "m"}; }

TEST(CommentRevision, CoversTheChosenStateOnly) {
  CommentThreadState empty;
  std::string expected = support::base64_encode(
      support::TaggedSha256(kCommentThreadTag).field(std::string_view("t")).field(std::string_view("[null,[]]")).finish());
  EXPECT_EQ(*comment_thread_revision("t", empty), expected);
  EXPECT_EQ(expected.size(), 44u);

  P2CommentThreadSnapshot s{5, std::nullopt, "text", {{"c1", "pub", "hello\n", -3}}, std::nullopt};
  std::string json;
  comment_thread_snapshot_json(s, json);
  EXPECT_EQ(json, R"({"createdAt":5,"anchorText":"text","comments":[{"id":"c1","authorPub":"pub","body":"hello\n","createdAt":-3}]})");
  CommentThreadState open{s, {anchor("h1")}};
  const std::string base = *comment_thread_revision("t", open);
  EXPECT_NE(*comment_thread_revision("u", open), base);
  CommentThreadState moved = open;
  moved.anchors[0].startUtf16 = 9;
  EXPECT_NE(*comment_thread_revision("t", moved), base);
  CommentThreadState edited = open;
  edited.thread->comments[0].body = "changed";
  EXPECT_NE(*comment_thread_revision("t", edited), base);

  // With reopen anchors stored, the live anchors are not part of the revision.
  CommentThreadState resolved = open;
  resolved.thread->resolvedAt = 7;
  resolved.thread->reopenAnchors = std::vector<P2CommentAnchor>{anchor("h1")};
  const std::string r = *comment_thread_revision("t", resolved);
  resolved.anchors.clear();
  EXPECT_EQ(*comment_thread_revision("t", resolved), r);
  resolved.thread->reopenAnchors->at(0).expectedText = "zz";
  EXPECT_NE(*comment_thread_revision("t", resolved), r);
}

TEST(CommentViews, AnchorsAndOrphans) {
  EXPECT_EQ(comment_thread_view("t", {}), std::nullopt);
  P2CommentThreadSnapshot s{5, 9, "text", {}, std::nullopt};
  auto view = comment_thread_view("t", {s, {anchor("live")}});
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->anchors.empty());
  EXPECT_FALSE(view->orphaned);
  EXPECT_TRUE(comment_thread_view("t", {s, {}})->orphaned);
  s.resolvedAt.reset();
  EXPECT_EQ(comment_thread_view("t", {s, {anchor("live")}})->anchors, (std::vector<P2CommentAnchor>{anchor("live")}));
}

TEST(CommentActions, Preconditions) {
  using namespace comment_actions;
  CommentThreadState missing;
  for (const BodyCommentAction& a : {BodyCommentAction(Reply{"x"}), BodyCommentAction(Resolve{}),
                                     BodyCommentAction(Reopen{}), BodyCommentAction(DeleteOwn{"x", "p"})}) {
    EXPECT_TRUE(*check_comment_action(a, missing));
  }
  CommentThreadState open{P2CommentThreadSnapshot{1, std::nullopt, "", {{"c1", "alice", "b", 1}}, std::nullopt}, {}};
  CommentThreadState resolved = open;
  resolved.thread->resolvedAt = 2;
  EXPECT_FALSE(*check_comment_action(Reply{"c2"}, open));
  EXPECT_EQ(check_comment_action(Reply{"c1"}, open).error(), E::invalid_rich_edit("comment reply id already exists"));
  EXPECT_EQ(check_comment_action(Reply{"c1"}, resolved).error(),
            E::invalid_rich_edit("cannot reply to a resolved comment thread"));
  EXPECT_TRUE(*check_comment_action(Resolve{}, resolved));
  EXPECT_FALSE(*check_comment_action(Resolve{}, open));
  EXPECT_TRUE(*check_comment_action(Reopen{}, open));
  EXPECT_FALSE(*check_comment_action(Reopen{}, resolved));
  EXPECT_FALSE(*check_comment_action(DeleteOwn{"c1", "alice"}, open));
  EXPECT_TRUE(*check_comment_action(DeleteOwn{"c9", "alice"}, open));
  EXPECT_EQ(check_comment_action(DeleteOwn{"c1", "bob"}, open).error(),
            E::invalid_rich_edit("comment deleteOwn actor does not own the comment"));

  EXPECT_TRUE(ensure_comment_wire_size(std::string(kMaxCommentWireBytes, 'x')));
  EXPECT_EQ(ensure_comment_wire_size(std::string(kMaxCommentWireBytes + 1, 'x')).error(),
            E::invalid_rich_edit("comment wire payload exceeds the 64 MiB limit"));
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat
