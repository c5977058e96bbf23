#pragma once
// Comment history payloads (undo and redo of comment thread edits) and their
// sealed tokens.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/body/comment_history.h"
#include "morva/crdt/comments.h"
#include "morva/crdt/history_tokens.h"
#include "morva/crdt/mark_spans.h"

namespace morva::crdt {

using codecs::body::P2CommentHistoryBlock;
using codecs::body::P2CommentHistoryPayload;


namespace sevo_textkit_compat {

// Seals the payload as given (its capability id is the caller's).
CompatResult<std::string> seal_comment_history_token(const P2CommentHistoryPayload& payload);
// The payload as read; its version and capability id are the caller's to check.
CompatResult<P2CommentHistoryPayload> open_comment_history_token(std::string_view token);

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
