#pragma once
// Comment history payloads (undo and redo of comment thread edits) and their
// sealed tokens.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/crdt/comments.h"
#include "morva/crdt/history_tokens.h"
#include "morva/crdt/mark_spans.h"

namespace morva::crdt {

struct P2CommentHistoryBlock {
  std::string handle;
  std::string expectedText;
  std::vector<MarkSpan> expectedMarks;
  std::vector<MarkSpan> restoreMarks;
  friend bool operator==(const P2CommentHistoryBlock&, const P2CommentHistoryBlock&) = default;
};

struct P2CommentHistoryPayload {
  uint32_t version = 1;
  std::string capabilityId;
  std::string threadId;
  std::vector<P2CommentHistoryBlock> blocks;
  std::optional<P2CommentThreadSnapshot> expectedThread;
  std::optional<P2CommentThreadSnapshot> restoreThread;
  BodyEditorSelection selection;
  friend bool operator==(const P2CommentHistoryPayload&, const P2CommentHistoryPayload&) = default;
};

const support::json::Record<P2CommentHistoryBlock>& json_descriptor(std::type_identity<P2CommentHistoryBlock>);
const support::json::Record<P2CommentHistoryPayload>& json_descriptor(std::type_identity<P2CommentHistoryPayload>);

namespace sevo_textkit_compat {

// Seals the payload as given (its capability id is the caller's).
CompatResult<std::string> seal_comment_history_token(const P2CommentHistoryPayload& payload);
// The payload as read; its version and capability id are the caller's to check.
CompatResult<P2CommentHistoryPayload> open_comment_history_token(std::string_view token);

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
