#include "morva/crdt/comment_history.h"

namespace morva::crdt {

namespace json = support::json;

const json::Record<P2CommentHistoryBlock>& json_descriptor(std::type_identity<P2CommentHistoryBlock>) {
  static const json::Record<P2CommentHistoryBlock> d(
      json::struct_name("P2CommentHistoryBlock"), json::kLenient,
      {json::required<&P2CommentHistoryBlock::handle>("handle"),
       json::required<&P2CommentHistoryBlock::expectedText>("expectedText"),
       json::required<&P2CommentHistoryBlock::expectedMarks>("expectedMarks"),
       json::required<&P2CommentHistoryBlock::restoreMarks>("restoreMarks")});
  return d;
}
const json::Record<P2CommentHistoryPayload>& json_descriptor(std::type_identity<P2CommentHistoryPayload>) {
  static const json::Record<P2CommentHistoryPayload> d(
      json::struct_name("P2CommentHistoryPayload"), json::kLenient,
      {json::required<&P2CommentHistoryPayload::version>("version"),
       json::required<&P2CommentHistoryPayload::capabilityId>("capabilityId"),
       json::required<&P2CommentHistoryPayload::threadId>("threadId"),
       json::required<&P2CommentHistoryPayload::blocks>("blocks"),
       json::required<&P2CommentHistoryPayload::expectedThread>("expectedThread"),
       json::required<&P2CommentHistoryPayload::restoreThread>("restoreThread"),
       json::required<&P2CommentHistoryPayload::selection>("selection")});
  return d;
}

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
