#include "morva/crdt/relative_anchors.h"

#include "morva/crdt/block_conventions.h"
#include "morva/crdt/block_queries.h"
#include "morva/crdt/history_tokens.h"
#include "morva/crdt/text_units.h"
#include "support/encoding.h"

namespace morva::crdt {

namespace json = support::json;

const json::Record<P2RelativeAnchorPayload>& json_descriptor(std::type_identity<P2RelativeAnchorPayload>) {
  static const json::Record<P2RelativeAnchorPayload> d(
      json::struct_name("P2RelativeAnchorPayload"), json::kStrict,
      {json::required<&P2RelativeAnchorPayload::version>("version"),
       json::required<&P2RelativeAnchorPayload::startBlock>("startBlock"),
       json::required<&P2RelativeAnchorPayload::startCursorB64>("startCursorB64"),
       json::required<&P2RelativeAnchorPayload::endBlock>("endBlock"),
       json::required<&P2RelativeAnchorPayload::endCursorB64>("endCursorB64")});
  return d;
}

namespace sevo_textkit_compat {

using support::fail;
using E = SevoTextKitCompatError;

CompatResult<std::string> seal_relative_anchor_token(const P2RelativeAnchorPayload& payload) {
  auto token = seal_token_text(HistoryKey::kHistory, kRelativeAnchorDomain, json::write_text(payload));
  if (!token) return fail(E::invalid_structural_history_token());
  return std::move(*token);
}

std::string anchor_text_excerpt(const std::vector<std::string>& pieces) {
  std::string joined;
  for (const auto& piece : pieces) {
    std::string_view t = trim_white_space(piece);
    if (t.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += t;
  }
  size_t i = 0;
  for (size_t n = 0; n < kMaxAnchorExcerptCharacters && i < joined.size(); ++n) next_code_point(joined, i);
  joined.resize(i);
  return joined;
}

std::optional<uint32_t> last_char_start_utf16(std::string_view text, uint32_t offset) {
  if (offset == 0) return std::nullopt;
  uint64_t count = 0;
  for (size_t i = 0; i < text.size();) {
    const uint32_t units = utf16_units(next_code_point(text, i));
    count += units;
    if (count == offset) return static_cast<uint32_t>(offset - units);
    if (count > offset) return std::nullopt;
  }
  return std::nullopt;
}

CompatResult<ResolvedRelativeAnchor> resolve_relative_anchor_token(const RelativeAnchorBody& body,
                                                                   std::string_view token) {
  const auto invalid = E::invalid_structural_history_token();
  auto plain = open_token_text(HistoryKey::kHistory, kRelativeAnchorDomain, token);
  if (!plain) return fail(invalid);
  auto payload = json::read_text<P2RelativeAnchorPayload>(*plain, json::kBodyProtocol);
  if (!payload || payload->version != 1) return fail(invalid);
  auto start_block = sevo_body::parse_block_id(payload->startBlock);
  if (!start_block) return fail(E::body(start_block.error()));
  auto end_block = sevo_body::parse_block_id(payload->endBlock);
  if (!end_block) return fail(E::body(end_block.error()));
  auto start_cursor = support::base64_decode(payload->startCursorB64);
  if (!start_cursor || !body.cursor_decodes(*start_cursor)) return fail(invalid);
  auto end_cursor = support::base64_decode(payload->endCursorB64);
  if (!end_cursor || !body.cursor_decodes(*end_cursor)) return fail(invalid);

  const ResolvedRelativeAnchor detached;
  auto blocks = body.blocks_in_document_order();
  if (!blocks) return fail(blocks.error());
  auto index_of = [&](const std::string& id) -> std::optional<size_t> {
    for (size_t i = 0; i < blocks->size(); ++i) {
      if ((*blocks)[i].id == id) return i;
    }
    return std::nullopt;
  };
  auto s = index_of(*start_block);
  auto e = index_of(*end_block);
  if (!s || !e || *e < *s) return detached;
  auto p = body.resolve_cursor_offset(*start_cursor, *start_block, CursorMode::kStart);
  if (!p) return fail(p.error());
  auto q = body.resolve_cursor_offset(*end_cursor, *end_block, CursorMode::kEnd);
  if (!q) return fail(q.error());
  if (!*p || !*q) return detached;

  ResolvedRelativeAnchor out;
  std::vector<std::string> pieces;
  uint64_t total = 0;
  for (size_t i = *s; i <= *e; ++i) {
    const AnchorBlock& entry = (*blocks)[i];
    if (!entry.id || !body.check_comment_leaf(entry)) return detached;
    const std::string& text = entry.block.text;
    const uint32_t length = utf16_length(text);
    const uint32_t a = i == *s ? **p : 0;
    const uint32_t b = i == *e ? **q : length;
    if (a > b || b > length || !utf16_prefix(text, a) || !utf16_prefix(text, b)) return detached;
    total += b - a;
    pieces.push_back(utf16_substring(text, a, b - a));
    out.ranges.push_back({block_handle(*entry.id), a, b - a});
  }
  if (total == 0) {
    return ResolvedRelativeAnchor{BodyCommentRelativeAnchorStatus::kCollapsed, {}, {}};
  }
  out.anchorText = anchor_text_excerpt(pieces);
  if (out.anchorText.empty()) return detached;
  out.status = BodyCommentRelativeAnchorStatus::kResolved;
  return out;
}

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
