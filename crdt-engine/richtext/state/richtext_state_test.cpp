#include "sevo/richtext/richtext_state.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace sevo {
namespace {

using richtext::AnchorType;
using richtext::PositionUnit;
using richtext::RichtextStateChunk;
using richtext::StyleOp;
using Item = RichtextStateDiffItem;

const ContainerIdx kText = ContainerIdx::from_index_and_type(1, ContainerType::Text);

// Text for diffs comes from one document buffer, so that neighbours merge.
struct Buffer {
  AppendOnlyBytes bytes{1 << 16};
  Counter next = 0;
  RichtextStateChunk chunk(std::string_view s, PeerID peer = 1) {
    size_t start = bytes.len();
    bytes.push_str(s);
    uint32_t n = richtext::count_text(s).unicode;
    IdFull id{peer, static_cast<Lamport>(next), next};
    next += static_cast<Counter>(n);
    return RichtextStateChunk::new_text(bytes.slice(start, bytes.len()), id);
  }
};

RichtextStateDiff diff(std::vector<Item> items) { return RichtextStateDiff::of(std::move(items)); }

// A state loaded from snapshot bytes, unbuilt.
std::unique_ptr<RichtextState> loaded(const std::vector<RichtextStateChunk>& chunks) {
  support::Bytes bytes;
  richtext::encode_richtext_snapshot(chunks, bytes);
  auto value = RichtextState::decode_value(bytes);
  auto state = RichtextState::decode_snapshot_fast(kText, value->first, value->second, Configure());
  EXPECT_TRUE(state.has_value());
  return std::move(*state);
}

// Retains and attribute maps of a text delta, as (kind, len/text, attributes).
std::vector<std::string> describe(const TextDiff& d) {
  std::vector<std::string> out;
  for (const auto& item : d.delta.items()) {
    std::string attrs;
    for (const auto& [k, v] : item.attr().entries) attrs += " " + k + "=" + (v.is_null() ? "null" : "set");
    if (item.is_retain()) out.push_back("retain " + std::to_string(item.as_retain().len) + attrs);
    else {
      const auto& r = item.as_replace();
      std::string s = "insert '" + std::string(r.value.as_str()) + "'";
      if (r.delete_) s += " delete " + std::to_string(r.delete_);
      out.push_back(s + attrs);
    }
  }
  return out;
}

TEST(RichtextContainerState, AppendingDiffKeepsTheLoaderFlat) {
  Buffer b;
  auto state = loaded({b.chunk("0123456789")});
  EXPECT_EQ(state->version_id(), 1u);
  ASSERT_TRUE(state->apply_diff(diff({Item::retain(10), Item::replace(b.chunk("ab"), {}, 0)})).has_value());
  EXPECT_FALSE(state->is_built());
  EXPECT_EQ(state->get_value(), SevoValue("0123456789ab"));

  auto other = loaded({b.chunk("0123456789")});
  ASSERT_TRUE(other->apply_diff(diff({Item::retain(5), Item::replace(b.chunk("ab"), {}, 0)})).has_value());
  EXPECT_TRUE(other->is_built());
  EXPECT_EQ(other->get_value(), SevoValue("01234ab56789"));
}

TEST(RichtextContainerState, DenseDiffRebuildsToTheSameText) {
  Buffer b;
  std::vector<RichtextStateChunk> chunks;
  for (int i = 0; i < 20; ++i) chunks.push_back(b.chunk(std::string(50, char('a' + i % 26))));
  std::vector<Item> items;
  for (int i = 0; i < 300; ++i) {
    items.push_back(Item::retain(3));
    items.push_back(Item::replace(b.chunk("X", 2), {}, 0));
  }
  RichtextState dense(kText, Configure().text_style_config);
  RichtextState single(kText, Configure().text_style_config);
  ASSERT_TRUE(dense.apply_diff(diff({Item::replace(chunks[0], {}, 0)})).has_value());
  for (size_t i = 1; i < chunks.size(); ++i) {
    ASSERT_TRUE(dense.apply_diff(diff({Item::retain(i * 50), Item::replace(chunks[i], {}, 0)})).has_value());
  }
  single.apply_diff(diff({Item::replace(chunks[0], {}, 0)}));
  for (size_t i = 1; i < chunks.size(); ++i) single.apply_diff(diff({Item::retain(i * 50), Item::replace(chunks[i], {}, 0)}));
  dense.core();
  ASSERT_TRUE(dense.apply_diff(diff(items)).has_value());
  // The same inserts one diff at a time take the general path.
  uint64_t pos = 0;
  for (const Item& item : items) {
    if (item.is_retain()) {
      pos += item.as_retain().len;
      continue;
    }
    ASSERT_TRUE(single.apply_diff(diff({Item::retain(pos), item})).has_value());
    pos += 1;
  }
  EXPECT_EQ(dense.get_value(), single.get_value());
  EXPECT_EQ(dense.core().check_invariants(), "");
}

TEST(RichtextContainerState, EventsOfMarksInsertsAndRemovals) {
  Buffer b;
  auto bold = std::make_shared<StyleOp>(StyleOp{100, 1, 100, "bold", true, richtext::TextStyleInfoFlag{0x84}});
  RichtextState s(kText, Configure().text_style_config);
  s.apply_diff(diff({Item::replace(b.chunk("abcdef"), {}, 0)}));

  // A completed mark: a retain up to its start, then the marked text.
  TextDiff marked = s.apply_diff_and_convert(diff({Item::retain(2), Item::replace(RichtextStateChunk::anchor(bold, AnchorType::Start), {}, 0),
                                                   Item::retain(4), Item::replace(RichtextStateChunk::anchor(bold, AnchorType::End), {}, 0)}));
  EXPECT_EQ(describe(marked), (std::vector<std::string>{"retain 2", "retain 4 bold=set"}));

  // Text typed inside the run carries the style.
  TextDiff typed = s.apply_diff_and_convert(diff({Item::retain(4), Item::replace(b.chunk("X"), {}, 0)}));
  EXPECT_EQ(describe(typed), (std::vector<std::string>{"retain 3", "insert 'X' bold=set"}));

  // Removing only the End anchor (entity 8: ab[cXdef] -> after f) unstyles the run.
  ASSERT_EQ(s.core().len_entity(), 9u);
  TextDiff unmarked = s.apply_diff_and_convert(diff({Item::retain(8), Item::replace(RichtextStateChunk::new_empty(), {}, 1)}));
  EXPECT_EQ(describe(unmarked), (std::vector<std::string>{"retain 2", "retain 5 bold=null"}));
  EXPECT_FALSE(s.has_style_key_in_entity_range("bold", 0, s.core().len_entity()));

  // Removing the remaining Start anchor alone reports no deletion.
  TextDiff anchors_only = s.apply_diff_and_convert(diff({Item::retain(2), Item::replace(RichtextStateChunk::new_empty(), {}, 1)}));
  EXPECT_EQ(describe(anchors_only), (std::vector<std::string>{"retain 2"}));  // no delete item
  EXPECT_EQ(s.get_value(), SevoValue("abcXdef"));
}

TEST(RichtextContainerState, UnmarkOverMarkedTextReportsNull) {
  Buffer b;
  auto bold = std::make_shared<StyleOp>(StyleOp{100, 1, 100, "bold", true, richtext::TextStyleInfoFlag{0x84}});
  auto unbold = std::make_shared<StyleOp>(StyleOp{101, 1, 101, "bold", nullptr, richtext::TextStyleInfoFlag{0x84}});
  RichtextState s(kText, Configure().text_style_config);
  s.apply_diff(diff({Item::replace(b.chunk("abc"), {}, 0)}));
  s.apply_diff(diff({Item::replace(RichtextStateChunk::anchor(bold, AnchorType::Start), {}, 0), Item::retain(3),
                     Item::replace(RichtextStateChunk::anchor(bold, AnchorType::End), {}, 0)}));
  TextDiff d = s.apply_diff_and_convert(diff({Item::retain(1), Item::replace(RichtextStateChunk::anchor(unbold, AnchorType::Start), {}, 0),
                                              Item::retain(3), Item::replace(RichtextStateChunk::anchor(unbold, AnchorType::End), {}, 0)}));
  EXPECT_EQ(describe(d), (std::vector<std::string>{"retain 3 bold=null"}));
  auto v = s.core().get_richtext_value();
  EXPECT_EQ((**v.as_list()).size(), 1u);  // the null value is left out of attributes
}

TEST(RichtextContainerState, RefusedDiffsLeaveTheStateAsItWas) {
  Buffer b;
  auto bold = std::make_shared<StyleOp>(StyleOp{100, 1, 100, "bold", true, {}});
  auto state = loaded({b.chunk("abcd")});
  const RichtextStateDiff bad[] = {
      diff({Item::retain(5)}),
      diff({Item::retain(2), Item::replace(RichtextStateChunk::new_empty(), {}, 3)}),
      diff({Item::retain(2), Item::replace(RichtextStateChunk::anchor(bold, AnchorType::End), {}, 0)}),
  };
  for (const RichtextStateDiff& d : bad) {
    EXPECT_FALSE(state->apply_diff(d).has_value());
    EXPECT_TRUE(describe(state->apply_diff_and_convert(d)).empty());
    EXPECT_FALSE(state->validate_diff(StateDiff(std::make_shared<RichtextStateDiff>(d))).has_value());
  }
  EXPECT_EQ(state->get_value(), SevoValue("abcd"));
  EXPECT_EQ(state->version_id(), 1u);
}

TEST(RichtextContainerState, LocalOpsPositionsAndFork) {
  Buffer b;
  RichtextState s(kText, Configure().text_style_config);
  RichtextStateChunk c = b.chunk("abcdefgh");
  Op ins{0, kText, InnerContent{InnerListOp{InnerListInsertText{c.text().text, 0, 8, 0}}}};
  ASSERT_TRUE(s.apply_local_op(RawOp{IdFull{1, 0, 0}, kText, {}}, ins).has_value());
  Op del{8, kText, InnerContent{InnerListOp{DeleteSpanWithId{IdFull{1, 8, 8}, DeleteSpan{5, -2}}}}};
  ASSERT_TRUE(s.apply_local_op(RawOp{IdFull{1, 8, 8}, kText, {}}, del).has_value());
  EXPECT_EQ(s.get_value(), SevoValue("abcdgh"));
  Op mark{10, kText, InnerContent{InnerListOp{ListStyleStart{1, 3, "bold", true, 0x84}}}};
  ASSERT_TRUE(s.apply_local_op(RawOp{IdFull{1, 10, 10}, kText, {}}, mark).has_value());
  // a [ b c ] d g h: the second character after the anchor is 'c' (counter 2).
  EXPECT_EQ(s.get_text_index_of_id(ID{1, 2}, true), 2u);
  EXPECT_EQ(s.get_index_of_id(ID{1, 2}), 3u);
  EXPECT_EQ(s.get_index_of_id(ID{1, 10}), 1u);
  Op past{11, kText, InnerContent{InnerListOp{DeleteSpanWithId{IdFull{1, 11, 11}, DeleteSpan{7, 3}}}}};
  EXPECT_FALSE(s.apply_local_op(RawOp{IdFull{1, 11, 11}, kText, {}}, past).has_value());
  EXPECT_EQ(s.version_id(), 3u);
  auto copy = s.fork(Configure());
  EXPECT_EQ(static_cast<RichtextState&>(*copy).version_id(), 0u);
  EXPECT_EQ(copy->get_value(), s.get_value());
}

// The same questions to a state fresh from a snapshot and to its built twin.
class LazyAndBuilt : public ::testing::TestWithParam<bool> {};

TEST_P(LazyAndBuilt, AnswerAlike) {
  Buffer b;
  auto bold = std::make_shared<StyleOp>(StyleOp{50, 2, 7, "bold", true, richtext::TextStyleInfoFlag{0x84}});
  std::vector<RichtextStateChunk> chunks = {b.chunk("h\xC3\xA9llo "), RichtextStateChunk::anchor(bold, AnchorType::Start),
                                            b.chunk("w\xF0\x9F\x98\x80rld"), RichtextStateChunk::anchor(bold, AnchorType::End),
                                            b.chunk("!", 3)};
  auto state = loaded(chunks);
  support::Bytes before;
  state->encode_snapshot(before);
  if (GetParam()) state->core();
  EXPECT_EQ(state->is_built(), GetParam());
  EXPECT_EQ(state->get_value(), SevoValue("h\xC3\xA9llo w\xF0\x9F\x98\x80rld!"));
  EXPECT_FALSE(state->is_state_empty());
  EXPECT_EQ(state->get_index_of_id(ID{1, 7}), 8u);
  EXPECT_EQ(state->get_text_index_of_id(ID{1, 7}, false), 7u);
  EXPECT_EQ(state->get_index_of_id(ID{2, 7}), 6u);
  EXPECT_EQ(state->get_index_of_id(ID{9, 0}), std::nullopt);
  support::Bytes after;
  state->encode_snapshot(after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(describe(state->to_text_diff()),
            (std::vector<std::string>{"insert 'h\xC3\xA9llo '", "insert 'w\xF0\x9F\x98\x80rld' bold=set", "insert '!'"}));
}

INSTANTIATE_TEST_SUITE_P(RichtextContainerState, LazyAndBuilt, ::testing::Bool());

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

// Each character of a text with the style values that apply to it.
using StyledText = std::vector<std::pair<std::string, std::map<std::string, SevoValue>>>;

StyledText styled_content(RichtextState& s) {
  StyledText out;
  richtext::RichtextState& rt = s.core();
  auto pieces = rt.delta_of_range(0, rt.len_unicode(), PositionUnit::Unicode);
  EXPECT_TRUE(pieces.has_value());
  for (const auto& p : *pieces) {
    std::map<std::string, SevoValue> attrs;
    for (const auto& [k, item] : p.attributes.items)
      if (!item.value.is_null()) attrs[k] = item.value;
    for (size_t i = 0; i < p.text.size();) {
      size_t n = richtext::prefix_of_chars(std::string_view(p.text).substr(i), 1).bytes;
      out.emplace_back(p.text.substr(i, n), attrs);
      i += n;
    }
  }
  return out;
}

// Applies a text event to a styled text: what a subscriber would do.
StyledText apply_event(const StyledText& old, const TextDiff& event) {
  StyledText out;
  size_t at = 0;
  auto restyle = [](std::map<std::string, SevoValue>& attrs, const TextMeta& meta) {
    for (const auto& [k, v] : meta.entries) {
      if (v.is_null()) attrs.erase(k);
      else attrs[k] = v;
    }
  };
  for (const auto& item : event.delta.items()) {
    if (item.is_retain()) {
      for (uint64_t i = 0; i < item.as_retain().len && at < old.size(); ++i) {
        auto ch = old[at++];
        restyle(ch.second, item.attr());
        out.push_back(std::move(ch));
      }
      continue;
    }
    const auto& r = item.as_replace();
    std::string_view text = r.value.as_str();
    for (size_t i = 0; i < text.size();) {
      size_t n = richtext::prefix_of_chars(text.substr(i), 1).bytes;
      std::map<std::string, SevoValue> attrs;
      restyle(attrs, item.attr());
      out.emplace_back(std::string(text.substr(i, n)), std::move(attrs));
      i += n;
    }
    at += r.delete_;
  }
  while (at < old.size()) out.push_back(old[at++]);
  return out;
}

// Random inserts, removals, marks and unmarks as internal diffs: the event of
// each, applied to the styled text before it, gives the styled text after
// it; a twin that applies the same diffs without events ends equal.
TEST(RichtextContainerState, EventsCarryTheTextFromBeforeToAfter) {
  std::mt19937 rng(21);
  for (int round = 0; round < 4; ++round) {
    Buffer b;
    RichtextState s(kText, Configure().text_style_config);
    RichtextState twin(kText, Configure().text_style_config);
    const char* keys[] = {"bold", "link", "italic"};
    const uint8_t infos[] = {0x84, 0x80, 0x86};
    Lamport lamport = 1000;
    for (int step = 0; step < 150; ++step) {
      uint64_t len = s.core().len_entity();
      std::vector<Item> d;
      int kind = static_cast<int>(rng() % 10);
      if (len == 0 || kind < 5) {
        uint64_t pos = rng() % (len + 1);
        const char* texts[] = {"ab", "\xC3\xA9", "xyz", "\xF0\x9F\x98\x80"};
        d = {Item::retain(pos), Item::replace(b.chunk(texts[rng() % 4], 1 + rng() % 3), {}, 0)};
      } else if (kind < 7) {
        uint64_t pos = rng() % len;
        d = {Item::retain(pos), Item::replace(RichtextStateChunk::new_empty(), {}, 1 + rng() % std::min<uint64_t>(4, len - pos))};
      } else {
        uint64_t st = rng() % len, en = st + rng() % (len - st + 1);
        int k = static_cast<int>(rng() % 3);
        SevoValue value = rng() % 4 == 0 ? SevoValue() : SevoValue(static_cast<int64_t>(rng() % 3));
        auto op = std::make_shared<StyleOp>(StyleOp{lamport++, 1 + rng() % 3, static_cast<Counter>(step), keys[k], value,
                                                    richtext::TextStyleInfoFlag{infos[k]}});
        d = {Item::retain(st), Item::replace(RichtextStateChunk::anchor(op, AnchorType::Start), {}, 0), Item::retain(en - st),
                   Item::replace(RichtextStateChunk::anchor(op, AnchorType::End), {}, 0)};
      }
      StyledText before = styled_content(s);
      TextDiff event = s.apply_diff_and_convert(diff(d));
      ASSERT_TRUE(twin.apply_diff(diff(d)).has_value());
      StyledText after = styled_content(s);
      ASSERT_EQ(apply_event(before, event), after) << "round " << round << " step " << step << " kind " << kind;
      ASSERT_EQ(styled_content(twin), after) << "round " << round << " step " << step;
      ASSERT_EQ(s.core().check_invariants(), "");
    }
  }
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

// Items of the internal rich-text diff: lengths, merging of adjacent typed
// text, anchors kept apart, and cuts inside the value and among deletions.
TEST(RichtextStateDiff, ItemRules) {
  Buffer b;
  auto bold = std::make_shared<StyleOp>(StyleOp{1, 1, 0, "bold", true, {}});
  Item anchor = Item::replace(RichtextStateChunk::anchor(bold, AnchorType::Start), {}, 2);
  EXPECT_EQ(anchor.delta_len(), 3u);

  RichtextStateChunk ab = b.chunk("ab"), cd = b.chunk("cd");
  RichtextStateDiff d = RichtextStateDiff::of({Item::replace(ab, {}, 1), Item::replace(cd, {}, 2), anchor,
                                               Item::replace(RichtextStateChunk::anchor(bold, AnchorType::End), {}, 0)});
  auto items = d.delta.items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].as_replace().value.as_str(), "abcd");
  EXPECT_EQ(items[0].as_replace().delete_, 3u);

  Item cut = Item::replace(b.chunk("xyz"), {}, 2);
  Item rest = cut.split(1);
  EXPECT_EQ(cut.as_replace().value.as_str(), "x");
  EXPECT_EQ(cut.as_replace().delete_, 0u);
  EXPECT_EQ(rest.as_replace().value.as_str(), "yz");
  EXPECT_EQ(rest.as_replace().value.text().id.counter, cut.as_replace().value.text().id.counter + 1);
  EXPECT_EQ(rest.as_replace().delete_, 2u);
  Item among = Item::replace(b.chunk("xyz"), {}, 2);
  Item tail = among.split(4);
  EXPECT_EQ(among.as_replace().value.as_str(), "xyz");
  EXPECT_EQ(among.as_replace().delete_, 1u);
  EXPECT_EQ(tail.as_replace().value.entity_len(), 0u);
  EXPECT_EQ(tail.as_replace().delete_, 1u);
}

}  // namespace
}  // namespace sevo
