#include "sevo/richtext/richtext_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "support/log.h"

namespace sevo::richtext {
namespace {

// A text as a document would edit it: one append-only buffer for all typed
// text and a counter per peer.
struct Doc {
  AppendOnlyBytes buf{1 << 20};
  RichtextState rt;
  std::map<PeerID, Counter> counters;
  Lamport lamport = 0;

  IdFull next_id(PeerID peer, uint32_t n) {
    IdFull id{peer, lamport, counters[peer]};
    counters[peer] += static_cast<Counter>(n);
    lamport += n;
    return id;
  }
  BytesSlice push(std::string_view s) {
    size_t start = buf.len();
    buf.push_str(s);
    return buf.slice(start, buf.len());
  }
  // Types `s` at a position of `unit`, as the text handler does.
  void type(uint64_t pos, std::string_view s, PeerID peer = 1, PositionUnit unit = PositionUnit::Unicode) {
    auto at = rt.entity_index_for_text_insert(pos, unit);
    ASSERT_TRUE(at.has_value());
    BytesSlice slice = push(s);
    uint32_t n = count_text(s).unicode;
    ASSERT_TRUE(rt.place_text_at_entity_index(at->first, slice, next_id(peer, n)).has_value());
  }
  StyleOpRef mark(uint64_t s, uint64_t e, const char* key, SevoValue value, uint8_t info) {
    IdFull id = next_id(1, 1);
    auto op = std::make_shared<StyleOp>(StyleOp{id.lamport, id.peer, id.counter, key, value, TextStyleInfoFlag{info}});
    EXPECT_TRUE(rt.mark_with_entity_index(s, e, op).has_value());
    return op;
  }
  // Text with '[' for Start and ']' for End anchors.
  std::string layout() const {
    std::string out;
    for (const RichtextStateChunk& c : rt.tree()) {
      if (c.is_text()) out += c.as_str();
      else out += c.anchor_type() == AnchorType::Start ? '[' : ']';
    }
    return out;
  }
};

TEST(RichtextTree, LengthsAndLocationsAroundAMark) {
  Doc d;
  d.type(0, "ab");
  d.mark(0, 2, "bold", true, 0x84);
  EXPECT_EQ(d.layout(), "[ab]");
  EXPECT_EQ(d.rt.len(PositionUnit::Unicode), 2u);
  EXPECT_EQ(d.rt.len(PositionUnit::Bytes), 2u);
  EXPECT_EQ(d.rt.len(PositionUnit::Utf16), 2u);
  EXPECT_EQ(d.rt.len_entity(), 4u);
  Located u0 = *d.rt.locate(0, PositionUnit::Unicode);
  EXPECT_TRUE(d.rt.tree().get(u0.cursor.leaf).is_text());
  EXPECT_EQ(u0.cursor.offset, 0u);
  Located u2 = *d.rt.locate(2, PositionUnit::Unicode);
  EXPECT_TRUE(d.rt.tree().get(u2.cursor.leaf).is_anchor());
  EXPECT_EQ(u2.cursor.offset, 1u);
  Located e1 = *d.rt.locate(1, PositionUnit::Entity);
  EXPECT_TRUE(d.rt.tree().get(e1.cursor.leaf).is_text());
  EXPECT_EQ(e1.cursor.offset, 0u);
}

// An entity position descends to its element and sums the event lengths
// of everything it passes: anchors count as entities but not as events.
TEST(RichtextTree, EntityPositionsGiveTheirEventIndex) {
  Doc d;
  d.type(0, "abcd");
  d.mark(0, 2, "bold", true, 0x84);
  ASSERT_EQ(d.layout(), "[ab]cd");
  struct Case {
    uint64_t entity;
    bool found;
    bool anchor;
    uint64_t offset;
    uint64_t event;
  };
  const std::vector<Case> cases = {
      {0, true, true, 0, 0},   // the Start anchor
      {1, true, false, 0, 0},  // a boundary: the next element at offset 0
      {3, true, true, 0, 2},   // the End anchor, after two events
      {4, true, false, 0, 2},
      {5, true, false, 1, 3},
      {6, false, false, 2, 4},  // past the end: the last element, not found
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity);
    Located l = *d.rt.locate(c.entity, PositionUnit::Entity);
    EXPECT_EQ(l.found, c.found);
    EXPECT_EQ(d.rt.tree().get(l.cursor.leaf).is_anchor(), c.anchor);
    EXPECT_EQ(l.cursor.offset, c.offset);
    EXPECT_EQ(l.event_index, c.event);
  }
}

// "a😀b" as one chunk: every unit's positions against the others.
TEST(RichtextTree, UnitConversionsOfAnEmojiText) {
  Doc d;
  d.type(0, "a\xF0\x9F\x98\x80" "b");
  struct Case {
    PositionUnit unit;
    uint64_t pos, event;
  };
  for (Case c : {Case{PositionUnit::Bytes, 0, 0}, Case{PositionUnit::Bytes, 1, 1}, Case{PositionUnit::Bytes, 2, 1},
                 Case{PositionUnit::Bytes, 5, 2}, Case{PositionUnit::Bytes, 6, 3}, Case{PositionUnit::Utf16, 2, 1},
                 Case{PositionUnit::Utf16, 3, 2}, Case{PositionUnit::Entity, 2, 2}, Case{PositionUnit::Event, 2, 2}}) {
    EXPECT_EQ(d.rt.to_event_index(c.pos, c.unit), c.event) << int(c.unit) << "@" << c.pos;
  }
  EXPECT_EQ(d.rt.unicode_index_to_unit(2, PositionUnit::Bytes), 5u);
  EXPECT_EQ(d.rt.unicode_index_to_unit(2, PositionUnit::Utf16), 3u);
  EXPECT_EQ(d.rt.char_at_event_index(1), char32_t{0x1F600});
  // Typing at a byte position inside the emoji lands after it.
  d.type(3, "x", 1, PositionUnit::Bytes);
  EXPECT_EQ(d.rt.to_plain_string(), "a\xF0\x9F\x98\x80xb");
}

TEST(RichtextTree, TextOfRangeAndPieces) {
  Doc d;
  d.type(0, "abcd");
  EXPECT_EQ(*d.rt.text_of_unicode_range(1, 2), "bc");
  EXPECT_EQ(*d.rt.text_of_unicode_range(1, 0), "");
  auto err = d.rt.text_of_unicode_range(1, 5);
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().kind(), SevoError::Kind::OutOfBound);
  EXPECT_EQ(err.error().first(), 6u);

  // ab | Start | cd, typed by one peer in one stretch.
  d.mark(2, 2, "bold", true, 0x84);
  EXPECT_EQ(d.layout(), "ab[]cd");
  auto pieces = d.rt.text_pieces_in_range(0, 4, PositionUnit::Unicode);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], (TextPieceRange{1, 0, 0, 2, 2}));
  EXPECT_EQ(pieces[1], (TextPieceRange{1, 2, 4, 6, 2}));
  EXPECT_EQ(d.rt.char_id_at(3, PositionUnit::Unicode), (ID{1, 3}));
}

// Where text typed at the edge of a marked "ab" goes, by the style's flag,
// the anchor met and whether the style is an unmark.
TEST(RichtextTree, PlacementAmongAnchors) {
  struct Case {
    const char* name;
    uint8_t info;
    SevoValue value;
    uint64_t at;
    const char* layout;
  };
  const Case cases[] = {
      {"after-expanding at end", 0x84, true, 2, "[abX]"},
      {"after-expanding at start", 0x84, true, 0, "X[ab]"},
      {"non-expanding at end", 0x80, true, 2, "[ab]X"},
      {"non-expanding at start", 0x80, true, 0, "X[ab]"},
      {"before-expanding at start", 0x82, true, 0, "[Xab]"},
      {"before-expanding at end", 0x82, true, 2, "[ab]X"},
      {"both at start", 0x86, true, 0, "[Xab]"},
      {"both at end", 0x86, true, 2, "[abX]"},
      {"unmark (null) stops at its start", 0x86, nullptr, 0, "X[ab]"},
      {"unmark (false) stops at its start", 0x82, false, 0, "X[ab]"},
      {"unmark still expands after", 0x86, nullptr, 2, "[abX]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d;
    d.type(0, "ab");
    d.mark(0, 2, "k", c.value, c.info);
    d.type(c.at, "X", 2);
    EXPECT_EQ(d.layout(), c.layout);
    EXPECT_EQ(d.rt.check_invariants(), "");
  }
}

TEST(RichtextTree, RepeatedPlacementLooksAgainPastAnAnchor) {
  Doc d;
  d.type(0, "ab");
  d.mark(0, 2, "k", true, 0x82);  // expands before: text typed at 0 goes inside
  auto first = d.rt.entity_index_for_text_insert(0, PositionUnit::Unicode);
  auto again = d.rt.entity_index_for_text_insert(0, PositionUnit::Unicode);
  EXPECT_EQ(first->first, 1u);
  EXPECT_EQ(again->first, 1u);
  auto range = d.rt.get_entity_range_and_text_styles_at_range(0, 0, PositionUnit::Unicode);
  EXPECT_EQ(range->entity_start, range->entity_end);
}

TEST(RichtextTree, InsertedTextTakesTheStylesOfItsPlace) {
  Doc d;
  d.type(0, "abcd");
  d.mark(1, 3, "bold", true, 0x84);
  EXPECT_EQ(d.layout(), "a[bc]d");
  EXPECT_EQ(d.rt.len_entity(), 6u);
  auto runs = d.rt.style_ranges()->runs_in_range(0, 6);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].from, 1u);
  EXPECT_EQ(runs[1].to, 5u);
  d.type(2, "X", 2);  // inside the run
  auto value = d.rt.get_richtext_value();
  const auto& list = **value.as_list();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]["insert"], SevoValue("bXc"));
  EXPECT_EQ(list[1]["attributes"], SevoValue::map_from({{"bold", true}}));
  EXPECT_EQ(list[0].get_by_key("attributes"), nullptr);
}

TEST(RichtextTree, TypingStaysOneChunkAndSkipsTheDescent) {
  Doc d;
  d.type(0, "a");
  uint64_t before = d.rt.descents();
  for (int i = 1; i < 200; ++i) d.type(i, "x");
  EXPECT_EQ(d.rt.tree().size(), 1u);
  EXPECT_EQ(d.rt.descents(), before);
  EXPECT_EQ(d.rt.len_unicode(), 200u);
  // Typing in the middle continues a new chunk the same way.
  d.type(50, "y");
  uint64_t mid = d.rt.descents();
  for (int i = 51; i < 80; ++i) d.type(i, "y");
  EXPECT_EQ(d.rt.descents(), mid);
  EXPECT_EQ(d.rt.tree().size(), 3u);
}

TEST(RichtextTree, RemovalInsideAndAcrossChunks) {
  {
    Doc d;
    d.type(0, "abcd");
    auto r = d.rt.drain_by_entity_index(1, 2);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->event_start, 1u);
    EXPECT_EQ(r->event_end, 3u);
    ASSERT_EQ(d.rt.tree().size(), 2u);
    auto chunks = d.rt.chunks();
    EXPECT_EQ(chunks[1].text().id.counter, chunks[0].text().id.counter + 3);
    EXPECT_EQ(chunks[1].text().id.lamport, chunks[0].text().id.lamport + 3);
  }
  {
    Doc d;
    d.type(0, "ab");
    ASSERT_TRUE(d.rt.drain_by_entity_index(0, 2).has_value());
    EXPECT_TRUE(d.rt.is_empty());
  }
  {
    Doc d;
    d.type(0, "abcd");
    d.mark(1, 3, "bold", true, 0x84);  // a[bc]d
    std::vector<std::string> seen;
    auto r = d.rt.drain_by_entity_index(3, 2, [&](RichtextStateChunk c) { seen.push_back(c.debug()); });
    ASSERT_TRUE(r.has_value());  // removes "c" and the End anchor
    EXPECT_EQ(d.layout(), "a[bd");
    ASSERT_TRUE(r->style_change.has_value());
    EXPECT_EQ(r->style_change->entity_start, 1u);
    EXPECT_EQ(r->style_change->entity_end, 3u);
    EXPECT_EQ(r->style_change->event_start, 1u);
    EXPECT_EQ(r->style_change->event_end, 2u);
    EXPECT_FALSE(d.rt.range_has_style_key(0, d.rt.len_entity(), "bold"));
    EXPECT_EQ(seen.size(), 2u);
  }
}

std::vector<std::string>* g_spans = nullptr;
void keep_span(support::log::Level, std::string_view target, std::string_view message) {
  g_spans->push_back(std::string(target) + " " + std::string(message));
}

// With the engine's debug records on, each removal runs inside its span.
TEST(RichtextTree, RemovalRunsInsideItsTraceSpan) {
  Doc d;
  d.type(0, "abcd");
  std::vector<std::string> spans;
  g_spans = &spans;
  support::log::set_sink(keep_span);
  support::log::set_max_level(support::log::Level::kDebug);
  ASSERT_TRUE(d.rt.drain_by_entity_index(1, 2).has_value());
  support::log::set_max_level(support::log::Level::kOff);
  support::log::set_sink(nullptr);
  g_spans = nullptr;
  EXPECT_EQ(spans, (std::vector<std::string>{"sevo::richtext enter drain_by_entity_index",
                                             "sevo::richtext exit drain_by_entity_index"}));
}

TEST(RichtextTree, RefusedEditsLeaveTheTextAsItWas) {
  Doc d;
  auto op = std::make_shared<StyleOp>(StyleOp{1, 1, 0, "bold", true, {}});
  EXPECT_FALSE(d.rt.mark_with_entity_index(0, 0, op).has_value());
  d.type(0, "abcd");
  EXPECT_FALSE(d.rt.drain_by_entity_index(3, 2).has_value());
  EXPECT_FALSE(d.rt.place_text_at_entity_index(5, d.push("x"), IdFull{3, 0, 0}).has_value());
  EXPECT_FALSE(d.rt.mark_with_entity_index(1, 9, op).has_value());
  EXPECT_FALSE(d.rt.entity_index_for_text_insert(9, PositionUnit::Unicode).has_value());
  EXPECT_EQ(d.layout(), "abcd");
  EXPECT_EQ(d.rt.delta_of_range(3, 1, PositionUnit::Unicode).error().kind(),
            SevoError::Kind::EndIndexLessThanStartIndex);
  EXPECT_TRUE(d.rt.delta_of_range(2, 2, PositionUnit::Unicode)->empty());
  Doc empty;
  EXPECT_EQ(empty.rt.delta_of_range(0, 1, PositionUnit::Unicode).error().kind(), SevoError::Kind::OutOfBound);
}

TEST(RichtextTree, DeltaOfRangeCutsAtStyleBoundariesInsideAChunk) {
  Doc d;
  d.type(0, "abcdef");
  d.mark(2, 4, "bold", true, 0x84);  // ab[cd]ef
  auto delta = d.rt.delta_of_range(1, 5, PositionUnit::Unicode);
  ASSERT_TRUE(delta.has_value());
  ASSERT_EQ(delta->size(), 3u);
  EXPECT_EQ((*delta)[0].text, "b");
  EXPECT_EQ((*delta)[1].text, "cd");
  EXPECT_EQ((*delta)[1].attributes.items.size(), 1u);
  EXPECT_EQ((*delta)[2].text, "e");
  auto st = d.rt.get_entity_range_and_text_styles_at_range(0, 3, PositionUnit::Unicode);
  EXPECT_FALSE(st->styles.has_value());
  st = d.rt.get_entity_range_and_text_styles_at_range(3, 4, PositionUnit::Unicode);
  ASSERT_TRUE(st->styles.has_value());
  EXPECT_NE(st->styles->find("bold"), nullptr);
}

TEST(RichtextTree, ConverterRemembersItsLeaf) {
  Doc d;
  d.type(0, "abcdef");
  d.mark(1, 2, "bold", true, 0x84);  // a[b]cdef
  ContinuousIndexConverter conv(d.rt);
  EXPECT_EQ(conv.convert_entity_index_to_event_index(5), 3u);
  EXPECT_EQ(conv.convert_entity_index_to_event_index(5), 3u);
  EXPECT_EQ(conv.convert_entity_index_to_event_index(7), 5u);
  EXPECT_DEATH(conv.convert_entity_index_to_event_index(4), "entity_index > last.entity_index");
}

// Random inserts (mixed widths) and removals against a plain string model,
// checking the text, the lengths in every unit and unit conversions.
TEST(RichtextTree, RandomEditsMatchAStringModel) {
  const char* pieces[] = {"a", "bc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "xyz"};
  std::mt19937 rng(7);
  Doc d;
  std::u32string model;
  auto utf8 = [](const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
      if (c < 0x80) out += char(c);
      else if (c < 0x800) out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
      else if (c < 0x10000) out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
      else out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
    return out;
  };
  auto decode = [](std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
      unsigned char c = s[i];
      int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
      for (int k = 1; k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
      out += cp;
      i += n;
    }
    return out;
  };
  for (int step = 0; step < 1500; ++step) {
    if (model.empty() || rng() % 3 != 0) {
      uint64_t pos = rng() % (model.size() + 1);
      std::string s = pieces[rng() % 6];
      d.type(pos, s, 1 + rng() % 3);
      std::u32string u = decode(s);
      model.insert(pos, u);
    } else {
      uint64_t pos = rng() % model.size();
      uint64_t n = 1 + rng() % std::min<uint64_t>(5, model.size() - pos);
      ASSERT_TRUE(d.rt.drain_by_entity_index(pos, n).has_value());
      model.erase(pos, n);
    }
    ASSERT_EQ(d.rt.to_plain_string(), utf8(model)) << step;
    if (step % 50 == 0) {
      ASSERT_EQ(d.rt.check_invariants(), "");
      std::string bytes = utf8(model);
      uint64_t utf16 = 0;
      for (char32_t c : model) utf16 += c >= 0x10000 ? 2 : 1;
      ASSERT_EQ(d.rt.len(PositionUnit::Bytes), bytes.size());
      ASSERT_EQ(d.rt.len(PositionUnit::Utf16), utf16);
      if (!model.empty()) {
        uint64_t k = rng() % model.size();
        uint64_t b = utf8(model.substr(0, k)).size();
        uint64_t w = 0;
        for (size_t i = 0; i < k; ++i) w += model[i] >= 0x10000 ? 2 : 1;
        ASSERT_EQ(d.rt.unicode_index_to_unit(k, PositionUnit::Bytes), b);
        ASSERT_EQ(d.rt.unicode_index_to_unit(k, PositionUnit::Utf16), w);
        ASSERT_EQ(d.rt.to_event_index(b, PositionUnit::Bytes), k);
        ASSERT_EQ(*d.rt.char_at_event_index(k), model[k]);
      }
    }
  }
}

TEST(RichtextTree, UnmarkTakesAStyleOffARange) {
  Doc d;
  d.type(0, "abcd");
  // The unmark must win over the mark whatever the mark's Lamport number.
  d.mark(0, 4, "bold", true, 0x84);
  ASSERT_EQ(d.layout(), "[abcd]");

  // A key no style carries, and a range already unmarked, change nothing.
  ASSERT_TRUE(d.rt.unmark(1, 3, "italic", PositionUnit::Unicode).has_value());
  EXPECT_EQ(d.layout(), "[abcd]");
  ASSERT_TRUE(d.rt.unmark(1, 3, "bold", PositionUnit::Unicode).has_value());
  EXPECT_EQ(d.layout(), "[a[bc]d]");
  ASSERT_TRUE(d.rt.unmark(1, 3, "bold", PositionUnit::Unicode).has_value());
  EXPECT_EQ(d.layout(), "[a[bc]d]");

  auto value = d.rt.get_richtext_value();
  const auto& list = **value.as_list();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["insert"], SevoValue("a"));
  EXPECT_EQ(list[1]["insert"], SevoValue("bc"));
  EXPECT_EQ(list[1].get_by_key("attributes"), nullptr);
  EXPECT_EQ(list[2]["attributes"], SevoValue::map_from({{"bold", true}}));
}

TEST(RichtextTree, UnmarkRefusesBadRangesAndLeavesTheText) {
  Doc d;
  EXPECT_EQ(d.rt.unmark(0, 0, "bold", PositionUnit::Unicode).error().kind(), SevoError::Kind::ArgErr);
  d.type(0, "x😀");  // 2 Unicode scalar values, 3 UTF-16 units
  d.mark(0, 2, "bold", true, 0x84);
  const std::string before = d.layout();
  struct Case {
    uint64_t start, end;
    PositionUnit unit;
    std::optional<SevoError::Kind> error;
  };
  const std::vector<Case> cases = {
      {1, 1, PositionUnit::Unicode, SevoError::Kind::ArgErr},
      {2, 1, PositionUnit::Unicode, SevoError::Kind::ArgErr},
      {0, 3, PositionUnit::Unicode, SevoError::Kind::OutOfBound},
      {0, 4, PositionUnit::Utf16, SevoError::Kind::OutOfBound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
    auto r = d.rt.unmark(c.start, c.end, "bold", c.unit);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), *c.error);
    EXPECT_EQ(d.layout(), before);
  }
  auto past = d.rt.unmark(0, 3, "bold", PositionUnit::Unicode);
  EXPECT_NE(past.error().message().find("2"), std::string::npos) << past.error();
  // The emoji's end is 3 in UTF-16 units: the whole text may be unmarked.
  ASSERT_TRUE(d.rt.unmark(1, 3, "bold", PositionUnit::Utf16).has_value());
  EXPECT_EQ(d.layout(), "[x[😀]]");
}

}  // namespace
}  // namespace sevo::richtext

namespace sevo::richtext {
namespace {

// After random typing, removals and marks, every element's id leads to its
// position, as a walk over the chunks counts it.
TEST(RichtextTree, IdIndexAgreesWithAWalk) {
  std::mt19937 rng(11);
  Doc d;
  for (int step = 0; step < 600; ++step) {
    uint64_t len = d.rt.len_unicode();
    int kind = static_cast<int>(rng() % 10);
    if (len == 0 || kind < 6) {
      d.type(rng() % (len + 1), rng() % 2 ? "ab" : "\xC3\xA9", 1 + rng() % 3);
    } else if (kind < 9) {
      uint64_t e = d.rt.len_entity();
      uint64_t pos = rng() % e;
      ASSERT_TRUE(d.rt.drain_by_entity_index(pos, 1 + rng() % std::min<uint64_t>(4, e - pos)).has_value());
    } else {
      uint64_t e = d.rt.len_entity();
      uint64_t s = rng() % e;
      d.mark(s, s + rng() % (e - s + 1), "bold", true, 0x84);
    }
    if (step % 25 != 0) continue;
    uint64_t entity = 0, unicode = 0;
    std::map<ID, std::pair<uint64_t, uint64_t>> first_seen;
    for (const RichtextStateChunk& c : d.rt.tree()) {
      if (c.is_text()) {
        for (uint32_t k = 0; k < c.unicode_len(); ++k)
          first_seen.emplace(ID{c.text().id.peer, c.text().id.counter + static_cast<Counter>(k)},
                             std::pair{entity + k, unicode + k});
      } else {
        first_seen.emplace(c.style()->id(), std::pair{entity, unicode});
      }
      entity += c.entity_len();
      unicode += c.unicode_len();
    }
    for (const auto& [id, at] : first_seen) {
      ASSERT_EQ(d.rt.index_of_id(id, PositionUnit::Entity), at.first) << step;
      ASSERT_EQ(d.rt.index_of_id(id, PositionUnit::Unicode), at.second) << step;
    }
    for (const auto& [peer, end] : d.counters) {
      for (Counter c = 0; c < end; ++c) {
        if (first_seen.count(ID{peer, c})) continue;
        ASSERT_EQ(d.rt.index_of_id(ID{peer, c}, PositionUnit::Entity), std::nullopt);
      }
    }
  }
}

}  // namespace
}  // namespace sevo::richtext
