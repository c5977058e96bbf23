#include "sevo/richtext/richtext_snapshot.h"

#include <gtest/gtest.h>

#include "sevo/encoding/columnar.h"
#include "support/varint.h"

namespace sevo::richtext {
namespace {

struct Span {
  uint64_t peer_idx;
  int32_t counter, lamport_offset, len;
};
struct Mark {
  uint64_t key_idx;
  SevoValue value;
  uint8_t info;
};

// State bytes written field by field, so that tests can build faulty ones.
support::Bytes state_bytes(const std::vector<PeerID>& peers, const std::vector<Span>& spans,
                           const std::vector<std::string>& keys, const std::vector<Mark>& marks) {
  support::Bytes out;
  support::write_uleb(out, peers.size());
  for (PeerID p : peers)
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(p >> (8 * i)));
  columnar::DeltaRleEncoder a, b, c, d;
  for (const Span& s : spans) a.append(s.peer_idx), b.append(s.counter), c.append(s.lamport_offset), d.append(s.len);
  columnar::write_column_group(out, {std::move(a).finish(), std::move(b).finish(), std::move(c).finish(), std::move(d).finish()}, 3);
  support::write_uleb(out, keys.size());
  for (const auto& k : keys) {
    support::write_uleb(out, k.size());
    out.insert(out.end(), k.begin(), k.end());
  }
  support::write_uleb(out, marks.size());
  for (const Mark& m : marks) {
    support::write_uleb(out, 3);
    support::write_uleb(out, m.key_idx);
    m.value.write_compact(out);
    out.push_back(m.info);
  }
  return out;
}

RichtextStateChunk text(std::string_view s, IdFull id) {
  return RichtextStateChunk::new_text(BytesSlice::from_bytes(support::as_bytes(s)), id);
}

TEST(RichtextSnapshot, TwoLettersByOnePeerGoldenBytes) {
  support::Bytes out;
  encode_richtext_snapshot({text("ab", IdFull{0x0102030405060708, 7, 5})}, out);
  support::Bytes want = {0x02, 'a', 'b', 0x01, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                         0x03, 0x04, 0x02, 0x01, 0x00, 0x02, 0x01, 0x0A, 0x02, 0x01, 0x04, 0x02, 0x01, 0x04,
                         0x00, 0x00};
  EXPECT_EQ(out, want);
  auto value = decode_richtext_value(out);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->first, SevoValue("ab"));
  auto loader = decode_richtext_state(value->first, value->second);
  ASSERT_TRUE(loader.has_value());
  ASSERT_EQ(loader->elements().size(), 1u);
  EXPECT_EQ(loader->elements()[0].text().id, (IdFull{0x0102030405060708, 7, 5}));
}

TEST(RichtextSnapshot, MarkedTextRoundTripsAndBuildsItsStyle) {
  auto bold = std::make_shared<StyleOp>(StyleOp{10, 1, 4, "bold", true, TextStyleInfoFlag{0x84}});
  std::vector<RichtextStateChunk> chunks = {text("a", IdFull{1, 0, 0}), RichtextStateChunk::anchor(bold, AnchorType::Start),
                                            text("bc", IdFull{1, 1, 1}), RichtextStateChunk::anchor(bold, AnchorType::End),
                                            text("d", IdFull{1, 3, 3})};
  support::Bytes out;
  encode_richtext_snapshot(chunks, out);
  auto value = decode_richtext_value(out);
  ASSERT_TRUE(value.has_value());
  // Spans as written: lens 1, 0, 2, -1, 1; the End span counts one past the op.
  auto expected = state_bytes({1}, {{0, 0, 0, 1}, {0, 4, 6, 0}, {0, 1, 0, 2}, {0, 5, 6, -1}, {0, 3, 0, 1}}, {"bold"},
                              {{0, true, 0x84}});
  EXPECT_EQ(support::Bytes(value->second.begin(), value->second.end()), expected);
  auto loader = decode_richtext_state(value->first, value->second);
  ASSERT_TRUE(loader.has_value());
  ASSERT_EQ(loader->style_ranges().size(), 1u);
  EXPECT_EQ(loader->style_ranges()[0].start, 1u);
  EXPECT_EQ(loader->style_ranges()[0].end, 5u);
  EXPECT_EQ(*loader->style_ranges()[0].op, *bold);
  RichtextState core = std::move(*loader).into_state();
  EXPECT_TRUE(core.range_has_style_key(1, 5, "bold"));
  EXPECT_FALSE(core.range_has_style_key(5, 6, "bold"));
  support::Bytes again;
  encode_richtext_snapshot(core.chunks(), again);
  EXPECT_EQ(again, out);
}

TEST(RichtextSnapshot, MultiByteSpanIsOneChunk) {
  std::string s = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  auto loader = decode_richtext_state(SevoValue(s), state_bytes({9}, {{0, 0, 0, 3}}, {}, {}));
  ASSERT_TRUE(loader.has_value());
  const TextChunk& c = loader->elements()[0].text();
  EXPECT_EQ(c.bytes_len(), 9u);
  EXPECT_EQ(c.unicode_len, 3u);
  EXPECT_EQ(c.utf16_len, 4u);
}

TEST(RichtextSnapshot, EmptyTextIsOneByteAndDecodesEmpty) {
  support::Bytes out;
  encode_richtext_snapshot({}, out);
  EXPECT_EQ(out[0], 0x00);
  auto value = decode_richtext_value(out);
  auto loader = decode_richtext_state(value->first, value->second);
  ASSERT_TRUE(loader.has_value());
  EXPECT_TRUE(loader->empty());
}

TEST(RichtextSnapshot, FaultsAreNamedErrors) {
  const std::string ctx = "Decode richtext state failed";
  struct Case {
    const char* name;
    SevoValue value;
    support::Bytes bytes;
    std::string message;
  };
  const Mark bold{0, true, 0x84};
  const Case cases[] = {
      {"text left over", "abcd", state_bytes({1}, {{0, 0, 0, 3}}, {}, {}), ctx + ": text value not fully covered"},
      {"span past the text", "ab", state_bytes({1}, {{0, 0, 0, 3}}, {}, {}), ctx + ": text span exceeds value length"},
      {"start without end", "ab", state_bytes({1}, {{0, 0, 0, 2}, {0, 2, 0, 0}}, {"bold"}, {bold}),
       ctx + ": unclosed style mark"},
      {"end without start", "ab", state_bytes({1}, {{0, 0, 0, 2}, {0, 9, 0, -1}}, {}, {}), ctx + ": unmatched style end"},
      {"two marks one start", "ab",
       state_bytes({1}, {{0, 0, 0, 0}, {0, 0, 0, 2}, {0, 1, 0, -1}}, {"bold"}, {bold, bold}),
       ctx + ": unused style mark"},
      {"start without mark", "a", state_bytes({1}, {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, -1}}, {}, {}),
       ctx + ": missing style mark"},
      {"key index", "a", state_bytes({1}, {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, -1}}, {}, {bold}),
       ctx + ": style key index out of range"},
      {"length -2", "ab", state_bytes({1}, {{0, 0, 0, -2}}, {}, {}), ctx + ": invalid text span length"},
      {"peer index", "ab", state_bytes({1}, {{1, 0, 0, 2}}, {}, {}), ctx + ": peer index out of range"},
      {"negative counter", "ab", state_bytes({1}, {{0, -1, 0, 2}}, {}, {}), ctx + ": negative counter"},
      {"lamport overflow", "ab", state_bytes({1}, {{0, 5, INT32_MAX, 2}}, {}, {}), ctx + ": lamport overflow"},
      {"negative lamport", "ab", state_bytes({1}, {{0, 5, -9, 2}}, {}, {}), ctx + ": negative lamport"},
      {"value not text", 5, state_bytes({1}, {}, {}, {}), ctx + ": value is not a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_richtext_state(c.value, c.bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), SevoError::Kind::DecodeError);
    EXPECT_EQ(r.error().text(), c.message);
  }
}

TEST(RichtextSnapshot, HugeCountsInFewBytesFailWithoutAllocating) {
  support::Bytes out = state_bytes({1}, {}, {}, {});
  out.erase(out.end() - 2, out.end());                                     // drop the key and mark counts
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}) out.push_back(b);  // ~2^56 keys
  auto r = decode_richtext_state(SevoValue(""), out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text().rfind("Decode richtext state failed: invalid spans: ", 0), 0u);
  EXPECT_FALSE(decode_richtext_value(support::Bytes{0xFF, 0xFF, 0x03, 'a'}).has_value());
}

}  // namespace
}  // namespace sevo::richtext
