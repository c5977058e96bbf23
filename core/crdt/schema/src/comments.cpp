#include "morva/crdt/comments.h"

#include "morva/crdt/mark_validation.h"
#include "morva/crdt/text_units.h"
#include "support/encoding.h"
#include "support/json/writer.h"
#include "support/sha256.h"

namespace morva::crdt {

namespace json = support::json;


namespace sevo_textkit_compat {

using support::fail;
using E = SevoTextKitCompatError;

namespace {
bool has_surrounding_white_space(std::string_view text) { return trim_white_space(text).size() != text.size(); }

}  // namespace

CompatStatus validate_comment_identifier(std::string_view text, size_t max_bytes) {
  if (text.empty() || text.size() > max_bytes || has_surrounding_white_space(text) || has_control_character(text)) {
    return fail(E::invalid_rich_edit("invalid comment identifier"));
  }
  return {};
}

CompatStatus validate_comment_body(std::string_view text) {
  bool bad = text.empty() || text.size() > kMaxCommentBodyBytes || has_surrounding_white_space(text);
  for (size_t i = 0; !bad && i < text.size();) {
    char32_t cp = next_code_point(text, i);
    bad = (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F);
  }
  if (bad) return fail(E::invalid_rich_edit("invalid comment body"));
  return {};
}

CompatStatus validate_comment_digest(std::string_view text) {
  auto bytes = support::base64_decode(text);
  if (!bytes || bytes->size() != 32) return fail(E::invalid_rich_edit("invalid comment digest"));
  return {};
}

void comment_thread_snapshot_json(const P2CommentThreadSnapshot& s, std::string& out) {
  out += support::json::write_text(s);
}

std::string comment_anchor_json(const P2CommentAnchor& anchor) { return support::json::write_text(anchor); }

CompatResult<std::string> comment_thread_revision(std::string_view thread_id, const CommentThreadState& state) {
  return codecs::body::thread_revision(thread_id, state.thread, state.anchors);
}

std::optional<BodyCommentThread> comment_thread_view(std::string_view thread_id, const CommentThreadState& state) {
  if (!state.thread) return std::nullopt;
  const P2CommentThreadSnapshot& s = *state.thread;
  BodyCommentThread view{std::string(thread_id), s.createdAt, s.resolvedAt, s.anchorText, state.anchors.empty(),
                         s.comments, {}};
  if (!s.resolvedAt) {
    view.anchors = state.anchors;
  } else if (s.reopenAnchors) {
    view.anchors = *s.reopenAnchors;
  }
  return view;
}

CompatResult<bool> check_comment_action(const BodyCommentAction& action, const CommentThreadState& state) {
  if (!state.thread) return true;
  const P2CommentThreadSnapshot& s = *state.thread;
  const bool resolved = s.resolvedAt.has_value();
  if (const auto* reply = std::get_if<comment_actions::Reply>(&action)) {
    if (resolved) return fail(E::invalid_rich_edit("cannot reply to a resolved comment thread"));
    for (const auto& c : s.comments) {
      if (c.id == reply->commentId) return fail(E::invalid_rich_edit("comment reply id already exists"));
    }
    return false;
  }
  if (std::holds_alternative<comment_actions::Resolve>(action)) return resolved;
  if (std::holds_alternative<comment_actions::Reopen>(action)) return !resolved;
  const auto& del = std::get<comment_actions::DeleteOwn>(action);
  for (const auto& c : s.comments) {
    if (c.id != del.commentId) continue;
    if (c.authorPub == del.authorPub) return false;
    return fail(E::invalid_rich_edit("comment deleteOwn actor does not own the comment"));
  }
  return true;
}

CompatStatus ensure_comment_wire_size(std::string_view response_json) {
  if (response_json.size() > kMaxCommentWireBytes) {
    return fail(E::invalid_rich_edit("comment wire payload exceeds the 64 MiB limit"));
  }
  return {};
}

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
