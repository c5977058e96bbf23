#include "sevo/richtext/chunk.h"

#include <gtest/gtest.h>

namespace sevo::richtext {
namespace {

RichtextStateChunk text_chunk(AppendOnlyBytes& buf, std::string_view s, IdFull id) {
  size_t start = buf.len();
  buf.push_str(s);
  return RichtextStateChunk::new_text(buf.slice(start, buf.len()), id);
}

// "a😀b": 3 scalars, 6 bytes, 4 UTF-16 units.
TEST(RichtextStateChunk, LengthsAndOffsetConversionsOfAnEmoji) {
  AppendOnlyBytes buf;
  RichtextStateChunk c = text_chunk(buf, "a\xF0\x9F\x98\x80" "b", IdFull{1, 0, 0});
  EXPECT_EQ(c.len_in(PositionUnit::Bytes), 6u);
  EXPECT_EQ(c.len_in(PositionUnit::Unicode), 3u);
  EXPECT_EQ(c.len_in(PositionUnit::Utf16), 4u);
  EXPECT_EQ(c.len_in(PositionUnit::Event), 3u);
  EXPECT_EQ(c.len_in(PositionUnit::Entity), 3u);

  struct Case {
    PositionUnit unit;
    uint32_t entity_offset, in_unit;
  };
  for (Case k : {Case{PositionUnit::Bytes, 1, 1}, Case{PositionUnit::Bytes, 2, 5}, Case{PositionUnit::Bytes, 3, 6},
                 Case{PositionUnit::Utf16, 2, 3}, Case{PositionUnit::Unicode, 2, 2}, Case{PositionUnit::Entity, 2, 2}}) {
    EXPECT_EQ(c.offset_in_unit(k.unit, k.entity_offset), k.in_unit);
  }
  struct Back {
    PositionUnit unit;
    uint32_t offset;
    bool exact;
    uint32_t entity;
  };
  for (Back k : {Back{PositionUnit::Bytes, 0, true, 0}, Back{PositionUnit::Bytes, 1, true, 1},
                 Back{PositionUnit::Bytes, 3, false, 1}, Back{PositionUnit::Bytes, 5, true, 2},
                 Back{PositionUnit::Utf16, 2, false, 1}, Back{PositionUnit::Utf16, 3, true, 2},
                 Back{PositionUnit::Event, 3, false, 3}, Back{PositionUnit::Entity, 3, true, 3}}) {
    auto [exact, off] = c.offset_from_unit(k.unit, k.offset);
    EXPECT_EQ(exact, k.exact) << int(k.unit) << " " << k.offset;
    EXPECT_EQ(off, k.entity) << int(k.unit) << " " << k.offset;
  }
  EXPECT_EQ(chunk_utf8_to_unicode(c.text(), 9).unicode, 3u);
  EXPECT_FALSE(chunk_utf8_to_unicode(c.text(), 9).exact);
}

TEST(RichtextStateChunk, SplitSliceAndTakeKeepIdsAndLengths) {
  AppendOnlyBytes buf;
  // é € 😀 x: 4 scalars, 10 bytes, 5 UTF-16 units.
  RichtextStateChunk c = text_chunk(buf, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x", IdFull{7, 20, 10});
  RichtextStateChunk mid = c.slice(1, 3);
  EXPECT_EQ(mid.as_str(), "\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(mid.text().utf16_len, 3u);
  EXPECT_EQ(mid.text().id, (IdFull{7, 21, 11}));
  EXPECT_EQ(c.slice(2, 4).text().utf16_len, 3u);
  EXPECT_EQ(c.slice(0, 2).text().utf16_len, 2u);

  RichtextStateChunk right = c.split(2);
  EXPECT_EQ(c.as_str(), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(c.text().utf16_len, 2u);
  EXPECT_EQ(right.text().id, (IdFull{7, 22, 12}));
  EXPECT_EQ(right.text().utf16_len, 3u);
  ASSERT_TRUE(RichtextStateChunk::can_merge(c, right));
  c.merge_right(right);
  EXPECT_EQ(c.text().unicode_len, 4u);
  EXPECT_EQ(c.text().utf16_len, 5u);

  RichtextStateChunk head = c.take(1);
  EXPECT_EQ(head.as_str(), "\xC3\xA9");
  EXPECT_EQ(c.text().id.counter, 11);
  EXPECT_EQ(c.text().unicode_len, 3u);
}

TEST(RichtextStateChunk, MergeNeedsSameBufferAdjacentBytesAndContinuingIds) {
  AppendOnlyBytes buf(64);
  RichtextStateChunk a = text_chunk(buf, "ab", IdFull{1, 5, 0});
  RichtextStateChunk b = text_chunk(buf, "cd", IdFull{1, 7, 2});
  RichtextStateChunk other_peer = text_chunk(buf, "ef", IdFull{2, 9, 4});
  RichtextStateChunk gap = text_chunk(buf, "gh", IdFull{1, 10, 5});
  EXPECT_TRUE(RichtextStateChunk::can_merge(a, b));
  EXPECT_FALSE(RichtextStateChunk::can_merge(b, other_peer));
  EXPECT_FALSE(RichtextStateChunk::can_merge(b, gap));
  auto op = std::make_shared<StyleOp>(StyleOp{1, 1, 0, "bold", true, {}});
  EXPECT_FALSE(RichtextStateChunk::can_merge(a, RichtextStateChunk::anchor(op, AnchorType::Start)));
  RichtextStateChunk left = a;
  b.merge_left(left);
  EXPECT_EQ(b.as_str(), "abcd");
  EXPECT_EQ(b.text().id, (IdFull{1, 5, 0}));
}

TEST(RichtextStateChunk, TryNewRefusesInvalidUtf8AndEmptyChunkIsPlaceholder) {
  EXPECT_FALSE(RichtextStateChunk::try_new(BytesSlice::from_bytes(support::as_bytes(std::string_view("\xC3"))), {}));
  RichtextStateChunk e = RichtextStateChunk::new_empty();
  EXPECT_EQ(e.entity_len(), 0u);
  EXPECT_EQ(e.text().id.peer, UINT64_MAX);
}

}  // namespace
}  // namespace sevo::richtext
