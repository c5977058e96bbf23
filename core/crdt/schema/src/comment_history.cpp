#include "morva/crdt/comment_history.h"

namespace morva::crdt {

namespace json = support::json;


namespace sevo_textkit_compat {

CompatResult<std::string> seal_comment_history_token(const P2CommentHistoryPayload& payload) {
  return seal_history_json(kCommentHistoryDomain, json::write_text(payload));
}

CompatResult<P2CommentHistoryPayload> open_comment_history_token(std::string_view token) {
  auto text = open_history_json(kCommentHistoryDomain, token);
  if (!text) return support::fail(text.error());
  auto payload = json::read_text<P2CommentHistoryPayload>(*text, json::kBodyProtocol);
  if (!payload) return support::fail(SevoTextKitCompatError::invalid_structural_history_token());
  return std::move(*payload);
}

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
