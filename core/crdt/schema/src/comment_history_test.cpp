// Comment history payloads: exact JSON, sealed round trips, domain refusals.
#include "morva/crdt/comment_history.h"

#include <gtest/gtest.h>

namespace morva::crdt::sevo_textkit_compat {
namespace {

TEST(CommentHistory, PayloadJsonAndTokens) {
  P2CommentThreadSnapshot thread{5, std::nullopt, "text", {{"c1", "pub", "hi", 6}}, std::nullopt};
  P2CommentHistoryPayload p{1, "cap", "t1", {{"h", "abc", {{0, 3, {marks::Comment{"t1"}}}}, {}}}, thread, std::nullopt,
                            {"h", 1}};
  const std::string json = support::json::write_text(p);
  EXPECT_EQ(json,
            R"({"version":1,"capabilityId":"cap","threadId":"t1","blocks":[{"handle":"h","expectedText":"abc",)"
            R"("expectedMarks":[{"startUtf16":0,"lengthUtf16":3,"marks":[{"type":"comment","threadId":"t1"}]}],)"
            R"("restoreMarks":[]}],"expectedThread":{"createdAt":5,"anchorText":"text","comments":[{"id":"c1",)"
            R"("authorPub":"pub","body":"hi","createdAt":6}]},"restoreThread":null,"selection":{"handle":"h","offsetUtf16":1}})");
  // The snapshot written by the payload codec is the one the revision hashes.
  std::string snapshot;
  comment_thread_snapshot_json(thread, snapshot);
  EXPECT_NE(json.find(snapshot), std::string::npos);

  auto token = seal_comment_history_token(p);
  ASSERT_TRUE(token);
  EXPECT_EQ(*open_comment_history_token(*token), p);
  EXPECT_EQ(open_history_json(kStructuralHistoryDomain, *token).error(),
            SevoTextKitCompatError::invalid_structural_history_token());
  auto structural = seal_history_json(kStructuralHistoryDomain, json);
  EXPECT_EQ(open_comment_history_token(*structural).error(), SevoTextKitCompatError::invalid_structural_history_token());
  auto garbage = seal_history_json(kCommentHistoryDomain, "{}");
  EXPECT_EQ(open_comment_history_token(*garbage).error(), SevoTextKitCompatError::invalid_structural_history_token());
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat
