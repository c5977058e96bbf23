// Comment relative anchors: sealing, opening and resolution against a body
// whose cursors are simple offsets.
#include "morva/crdt/relative_anchors.h"

#include <gtest/gtest.h>

#include <map>

#include "morva/crdt/block_conventions.h"
#include "morva/crdt/history_tokens.h"
#include "support/encoding.h"
#include "support/uuid.h"

namespace morva::crdt::sevo_textkit_compat {
namespace {

using E = SevoTextKitCompatError;
using Status = BodyCommentRelativeAnchorStatus;

// A cursor here is "C" followed by the id of its block and a character
// offset; the real ones come from the CRDT engine.
class FakeBody : public RelativeAnchorBody {
 public:
  std::vector<AnchorBlock> blocks;
  CompatResult<std::vector<AnchorBlock>> blocks_in_document_order() const override { return blocks; }
  bool cursor_decodes(support::ByteView c) const override { return !c.empty() && c[0] == 'C'; }
  CompatResult<std::optional<uint32_t>> resolve_cursor_offset(support::ByteView c, std::string_view block_id,
                                                              CursorMode mode) const override {
    std::string text(c.begin() + 1, c.end());
    size_t colon = text.find(':');
    if (text.substr(0, colon) != block_id) return std::optional<uint32_t>();
    uint32_t at = static_cast<uint32_t>(std::stoul(text.substr(colon + 1)));
    return std::optional<uint32_t>(mode == CursorMode::kStart ? at : at + 1);
  }
  CompatStatus check_comment_leaf(const AnchorBlock& b) const override {
    if (block_node_kind(b.block.attrs) == "codeBlock") {
      return support::fail(E::invalid_rich_edit("code blocks do not support comment anchors"));
    }
    return {};
  }
};

std::string cursor(const std::string& block, uint32_t at) {
  std::string s = "C" + block + ":" + std::to_string(at);
  return support::base64_encode(support::as_bytes(s));
}

std::string token(const std::string& start, uint32_t p, const std::string& end, uint32_t q) {
  return *seal_relative_anchor_token({1, start, cursor(start, p), end, cursor(end, q)});
}

TEST(RelativeAnchors, ResolvesAcrossBlocks) {
  const std::string a = support::Uuid::v4().to_string(), b = support::Uuid::v4().to_string(),
                    c = support::Uuid::v4().to_string();
  FakeBody body;
  body.blocks = {{a, {a, "hello world", {}, {}}}, {b, {b, "middle", {}, {}}}, {c, {c, "the end", {}, {}}}};
  auto one = resolve_relative_anchor_token(body, token(a, 6, a, 10));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->status, Status::kResolved);
  EXPECT_EQ(one->ranges, (std::vector<BodyCommentRelativeAnchorRange>{{block_handle(a), 6, 5}}));
  EXPECT_EQ(one->anchorText, "world");

  auto three = resolve_relative_anchor_token(body, token(a, 6, c, 2));
  ASSERT_TRUE(three);
  EXPECT_EQ(three->ranges.size(), 3u);
  EXPECT_EQ(three->ranges[1], (BodyCommentRelativeAnchorRange{block_handle(b), 0, 6}));
  EXPECT_EQ(three->anchorText, "world middle the");

  // Cursors enclosing nothing: collapsed. Reversed or missing blocks: detached.
  EXPECT_EQ(resolve_relative_anchor_token(body, *seal_relative_anchor_token(
                                                    {1, a, cursor(a, 3), a, cursor(a, 1)}))->status,
            Status::kDetached);
  EXPECT_EQ(resolve_relative_anchor_token(body, token(c, 0, a, 1))->status, Status::kDetached);
  FakeBody gone = body;
  gone.blocks.erase(gone.blocks.begin());
  EXPECT_EQ(resolve_relative_anchor_token(gone, token(a, 0, b, 1))->status, Status::kDetached);
  FakeBody code = body;
  code.blocks[1].block.attrs[std::string(kNodeKindKey)] = std::string("codeBlock");
  EXPECT_EQ(resolve_relative_anchor_token(code, token(a, 0, c, 1))->status, Status::kDetached);
  FakeBody blank = body;
  blank.blocks[0].block.text = "     ";
  EXPECT_EQ(resolve_relative_anchor_token(blank, token(a, 1, a, 2))->status, Status::kDetached);
}

TEST(RelativeAnchors, CollapsedWhenTheCursorsMeet) {
  const std::string a = support::Uuid::v4().to_string();
  FakeBody body;
  body.blocks = {{a, {a, "abc", {}, {}}}};
  // End cursor on the character before the start: p == q.
  auto r = resolve_relative_anchor_token(body, *seal_relative_anchor_token({1, a, cursor(a, 2), a, cursor(a, 1)}));
  EXPECT_EQ(r->status, Status::kCollapsed);
  EXPECT_TRUE(r->ranges.empty());
}

TEST(RelativeAnchors, TokenRefusals) {
  const std::string a = support::Uuid::v4().to_string();
  FakeBody body;
  body.blocks = {{a, {a, "abc", {}, {}}}};
  const std::string good = token(a, 0, a, 1);
  std::string changed = good;
  changed[5] = changed[5] == 'A' ? 'B' : 'A';
  const std::string history = *seal_history_json(kStructuralHistoryDomain, "{}");
  for (const std::string& t : {changed, history, std::string("abc"), good + "="}) {
    EXPECT_EQ(resolve_relative_anchor_token(body, t).error(), E::invalid_structural_history_token()) << t;
  }
  // A relative anchor token does not open as history either.
  EXPECT_EQ(open_history_json(kStructuralHistoryDomain, good).error(), E::invalid_structural_history_token());
  auto bad_id = seal_relative_anchor_token({1, "not-a-uuid", cursor(a, 0), a, cursor(a, 1)});
  EXPECT_EQ(resolve_relative_anchor_token(body, *bad_id).error().text(), "invalid block UUID `not-a-uuid`");
  auto v2 = seal_relative_anchor_token({2, a, cursor(a, 0), a, cursor(a, 1)});
  EXPECT_EQ(resolve_relative_anchor_token(body, *v2).error(), E::invalid_structural_history_token());
  auto bad_cursor = seal_relative_anchor_token({1, a, "AAAA", a, cursor(a, 1)});
  EXPECT_EQ(resolve_relative_anchor_token(body, *bad_cursor).error(), E::invalid_structural_history_token());
}

TEST(RelativeAnchors, ExcerptAndEndCursor) {
  EXPECT_EQ(anchor_text_excerpt({" a ", " b"}), "a b");
  EXPECT_EQ(anchor_text_excerpt({"  ", "\t"}), "");
  std::string emoji;
  for (int i = 0; i < 130; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_EQ(anchor_text_excerpt({emoji}).size(), 120u * 4);
  EXPECT_EQ(last_char_start_utf16("ab", 2), 1u);
  EXPECT_EQ(last_char_start_utf16("a\xF0\x9F\x98\x80", 3), 1u);
  EXPECT_EQ(last_char_start_utf16("a\xF0\x9F\x98\x80", 2), std::nullopt);
  EXPECT_EQ(last_char_start_utf16("ab", 0), std::nullopt);
  EXPECT_EQ(last_char_start_utf16("ab", 3), std::nullopt);
}

}  // namespace
}  // namespace morva::crdt::sevo_textkit_compat
