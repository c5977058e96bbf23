#pragma once
// Checks, revisions and views shared by the comment operations: identifier,
// body and digest checks, the thread revision a client sends back to prove
// which state it mutates, the thread view of responses, the preconditions of
// thread actions, and the size bound of comment responses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morva/codecs/body/comment_history.h"
#include "morva/codecs/body/limits.h"
#include "morva/crdt/compat_error.h"
#include "support/json/json.h"

namespace morva::crdt {

using codecs::body::P2CommentAnchor;
using codecs::body::P2CommentEntry;
using codecs::body::P2CommentThreadSnapshot;


// A thread as the body holds it: the stored snapshot, and the anchors
// currently found in the body's comment marks.
struct CommentThreadState {
  std::optional<P2CommentThreadSnapshot> thread;
  std::vector<P2CommentAnchor> anchors;
};

struct BodyCommentThread {
  std::string threadId;
  int64_t createdAt = 0;
  std::optional<int64_t> resolvedAt;
  std::string anchorText;
  bool orphaned = false;
  std::vector<P2CommentEntry> comments;
  std::vector<P2CommentAnchor> anchors;
  friend bool operator==(const BodyCommentThread&, const BodyCommentThread&) = default;
};

namespace comment_actions {
struct Reply {
  std::string commentId;
};
struct Resolve {};
struct Reopen {};
struct DeleteOwn {
  std::string commentId;
  std::string authorPub;
};
}  // namespace comment_actions
using BodyCommentAction =
    std::variant<comment_actions::Reply, comment_actions::Resolve, comment_actions::Reopen, comment_actions::DeleteOwn>;

namespace sevo_textkit_compat {

inline constexpr size_t kMaxCommentIdBytes = 512;
inline constexpr size_t kMaxCommentKeyBytes = 1024;  // page, session, request ids and author keys
inline constexpr size_t kMaxCommentBodyBytes = 65536;
inline constexpr size_t kMaxCommentWireBytes = 64u << 20;
inline constexpr std::string_view kCommentThreadTag = codecs::body::labels::kThreadRevision;

CompatStatus validate_comment_identifier(std::string_view text, size_t max_bytes);
CompatStatus validate_comment_body(std::string_view text);
// Canonical standard Base64 of exactly 32 bytes.
CompatStatus validate_comment_digest(std::string_view text);
void comment_thread_snapshot_json(const P2CommentThreadSnapshot& snapshot, std::string& out);
std::string comment_anchor_json(const P2CommentAnchor& anchor);
CompatResult<std::string> comment_thread_revision(std::string_view thread_id, const CommentThreadState& state);
std::optional<BodyCommentThread> comment_thread_view(std::string_view thread_id, const CommentThreadState& state);
// True when the action would change nothing.
CompatResult<bool> check_comment_action(const BodyCommentAction& action, const CommentThreadState& state);
// Bounds a comment response by the length of its compact JSON text.
CompatStatus ensure_comment_wire_size(std::string_view response_json);

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
