#pragma once
// Comment relative anchors: two stable cursors of the CRDT engine and their
// block ids, sealed into a token under the process's history key, and the
// resolution of such a token against the current body. The engine's cursors
// and the compatibility layer's block reads come in through
// RelativeAnchorBody, which the body compatibility layer implements.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/crdt/compat_error.h"
#include "morva/crdt/sevo_body.h"
#include "support/bytes.h"
#include "support/json/json.h"

namespace morva::crdt {

struct P2RelativeAnchorPayload {
  uint32_t version = 1;
  std::string startBlock;
  std::string startCursorB64;
  std::string endBlock;
  std::string endCursorB64;
  friend bool operator==(const P2RelativeAnchorPayload&, const P2RelativeAnchorPayload&) = default;
};
const support::json::Record<P2RelativeAnchorPayload>& json_descriptor(std::type_identity<P2RelativeAnchorPayload>);

enum class BodyCommentRelativeAnchorStatus : uint8_t { kResolved, kCollapsed, kDetached };

struct BodyCommentRelativeAnchorRange {
  std::string handle;
  uint32_t startUtf16 = 0;
  uint32_t lengthUtf16 = 0;
  friend bool operator==(const BodyCommentRelativeAnchorRange&, const BodyCommentRelativeAnchorRange&) = default;
};

struct ResolvedRelativeAnchor {
  BodyCommentRelativeAnchorStatus status = BodyCommentRelativeAnchorStatus::kDetached;
  std::vector<BodyCommentRelativeAnchorRange> ranges;
  std::string anchorText;
};

namespace sevo_textkit_compat {

inline constexpr std::string_view kRelativeAnchorDomain = "morva.sevo.comment-relative-anchor.v1";
inline constexpr size_t kMaxAnchorExcerptCharacters = 120;

// One entry of the body's blocks in document order.
struct AnchorBlock {
  std::optional<std::string> id;  // canonical UUID text
  sevo_body::BlockSnapshot block;
};

enum class CursorMode : uint8_t { kStart, kEnd };

// What resolution needs of the body and the engine.
class RelativeAnchorBody {
 public:
  virtual ~RelativeAnchorBody() = default;
  virtual CompatResult<std::vector<AnchorBlock>> blocks_in_document_order() const = 0;
  // True when the bytes are an encoded stable cursor.
  virtual bool cursor_decodes(support::ByteView cursor) const = 0;
  // The UTF-16 offset of the cursor in that block's text (start: of the
  // character, end: just after it); nothing when it no longer lies there.
  virtual CompatResult<std::optional<uint32_t>> resolve_cursor_offset(support::ByteView cursor,
                                                                      std::string_view block_id,
                                                                      CursorMode mode) const = 0;
  // Passes only for plain text leaves (paragraphs and headings).
  virtual CompatStatus check_comment_leaf(const AnchorBlock& block) const = 0;
};

CompatResult<std::string> seal_relative_anchor_token(const P2RelativeAnchorPayload& payload);
CompatResult<ResolvedRelativeAnchor> resolve_relative_anchor_token(const RelativeAnchorBody& body,
                                                                   std::string_view token);
std::string anchor_text_excerpt(const std::vector<std::string>& pieces);
std::optional<uint32_t> last_char_start_utf16(std::string_view text, uint32_t offset);

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
