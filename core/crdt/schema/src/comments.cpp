#include "morva/crdt/comments.h"

#include "morva/crdt/mark_validation.h"
#include "morva/crdt/text_units.h"
#include "support/encoding.h"
#include "support/json/writer.h"
#include "support/sha256.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;
using E = SevoTextKitCompatError;

namespace {
bool has_surrounding_white_space(std::string_view text) { return trim_white_space(text).size() != text.size(); }

void write_anchor(support::json::Writer& w, const P2CommentAnchor& a) {
  w.begin_object();
  w.key("handle");
  w.string(a.handle);
  w.key("startUtf16");
  w.u64(a.startUtf16);
  w.key("lengthUtf16");
  w.u64(a.lengthUtf16);
  w.key("expectedText");
  w.string(a.expectedText);
  w.key("marksSha256B64");
  w.string(a.marksSha256B64);
  w.end_object();
}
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
  support::json::Writer w;
  w.begin_object();
  w.key("createdAt");
  w.i64(s.createdAt);
  if (s.resolvedAt) {
    w.key("resolvedAt");
    w.i64(*s.resolvedAt);
  }
  w.key("anchorText");
  w.string(s.anchorText);
  w.key("comments");
  w.begin_array();
  for (const auto& c : s.comments) {
    w.begin_object();
    w.key("id");
    w.string(c.id);
    w.key("authorPub");
    w.string(c.authorPub);
    w.key("body");
    w.string(c.body);
    w.key("createdAt");
    w.i64(c.createdAt);
    w.end_object();
  }
  w.end_array();
  if (s.reopenAnchors) {
    w.key("reopenAnchors");
    w.begin_array();
    for (const auto& a : *s.reopenAnchors) write_anchor(w, a);
    w.end_array();
  }
  w.end_object();
  out += w.str();
}

std::string comment_anchor_json(const P2CommentAnchor& anchor) {
  support::json::Writer w;
  write_anchor(w, anchor);
  return w.take();
}

CompatResult<std::string> comment_thread_revision(std::string_view thread_id, const CommentThreadState& state) {
  const std::vector<P2CommentAnchor>& anchors =
      state.thread && state.thread->reopenAnchors ? *state.thread->reopenAnchors : state.anchors;
  std::string j = "[";
  if (state.thread) {
    comment_thread_snapshot_json(*state.thread, j);
  } else {
    j += "null";
  }
  j += ",[";
  for (size_t i = 0; i < anchors.size(); ++i) {
    if (i > 0) j += ',';
    j += comment_anchor_json(anchors[i]);
  }
  j += "]]";
  return support::base64_encode(support::TaggedSha256(kCommentThreadTag).field(thread_id).field(j).finish());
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

}  // namespace morva::crdt::sevo_textkit_compat
