#include "sevo/handlers/text_handler.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <thread>

#include "test_doc.h"

namespace sevo {
namespace {

using testing::TestDoc;
using Attrs = std::map<std::string, SevoValue>;
constexpr const char* kEmojiText = "a\xF0\x9F\x98\x80" "b";  // a, U+1F600, b

TEST(TextHandler, CharacterBoundariesInBothForms) {
  TestDoc d;
  TextHandler attached = d.text("t");
  TextHandler detached = TextHandler::new_detached();
  ASSERT_TRUE(attached.insert_utf8(0, kEmojiText));
  ASSERT_TRUE(detached.insert_utf8(0, kEmojiText));
  struct Case {
    size_t pos;
    TextPosUnit unit;
    bool ok;
  };
  std::vector<Case> cases = {{2, TextPosUnit::Utf16, false}, {3, TextPosUnit::Utf16, true},
                             {1, TextPosUnit::Utf8, true},   {2, TextPosUnit::Utf8, false},
                             {3, TextPosUnit::Utf8, false},  {4, TextPosUnit::Utf8, false},
                             {5, TextPosUnit::Utf8, true},   {2, TextPosUnit::Unicode, true}};
  for (const TextHandler& t : {attached, detached}) {
    for (const Case& c : cases) {
      EXPECT_EQ(t.check_char_boundary(c.pos, c.unit).has_value(), c.ok) << c.pos;
      auto r = t.insert(c.pos, "", c.unit);
      EXPECT_EQ(r.has_value(), c.ok) << c.pos;
    }
  }
  auto bad16 = attached.insert_utf16(2, "x");
  ASSERT_FALSE(bad16);
  EXPECT_EQ(bad16.error(), SevoError::utf16_in_unicode_code_point(2));
  EXPECT_EQ(attached.insert_utf8(2, "x").error(), SevoError::utf8_in_unicode_code_point(2));
  ASSERT_TRUE(attached.insert_utf16(3, "x"));
  EXPECT_EQ(attached.to_string(), "a\xF0\x9F\x98\x80xb");
}

TEST(TextHandler, PositionConversions) {
  TestDoc d;
  TextHandler t = d.text("t");
  EXPECT_EQ(t.convert_pos(5, TextPosUnit::Utf16, TextPosUnit::Utf16), 5u);
  ASSERT_TRUE(t.insert_utf8(0, kEmojiText));
  struct Case {
    size_t index;
    TextPosUnit from, to;
    std::optional<size_t> out;
  };
  std::vector<Case> cases = {
      {2, TextPosUnit::Unicode, TextPosUnit::Utf16, 3}, {3, TextPosUnit::Utf16, TextPosUnit::Utf8, 5},
      {5, TextPosUnit::Utf8, TextPosUnit::Unicode, 2},  {3, TextPosUnit::Unicode, TextPosUnit::Utf8, 6},
      {4, TextPosUnit::Unicode, TextPosUnit::Utf8, std::nullopt},
      {1, TextPosUnit::Entity, TextPosUnit::Utf8, std::nullopt},
      {1, TextPosUnit::Utf8, TextPosUnit::Entity, std::nullopt},
      {2, TextPosUnit::Event, TextPosUnit::Utf16, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(t.convert_pos(c.index, c.from, c.to), c.out) << c.index;
  EXPECT_EQ(t.len_utf8(), 6u);
  EXPECT_EQ(t.len_utf16(), 4u);
  EXPECT_EQ(t.len_unicode(), 3u);
}

TEST(TextHandler, SlicesCharactersAndRangeErrors) {
  TestDoc d;
  TextHandler t = d.text("t");
  ASSERT_TRUE(t.insert_unicode(0, "hello"));
  EXPECT_EQ(t.slice(1, 3, TextPosUnit::Unicode), "el");
  EXPECT_EQ(t.slice(2, 2, TextPosUnit::Unicode), "");
  EXPECT_EQ(t.slice(3, 2, TextPosUnit::Unicode).error(), SevoError::end_index_less_than_start_index(3, 2));
  EXPECT_EQ(t.slice(2, 6, TextPosUnit::Unicode).error().kind(), SevoError::Kind::OutOfBound);
  EXPECT_EQ(t.char_at(4, TextPosUnit::Unicode), U'o');
  EXPECT_EQ(t.char_at(5, TextPosUnit::Unicode).error().kind(), SevoError::Kind::OutOfBound);
  EXPECT_TRUE(t.delete_(1000, 0, TextPosUnit::Unicode));
  auto overflow = t.delete_(3, std::numeric_limits<size_t>::max(), TextPosUnit::Unicode);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().first(), std::numeric_limits<size_t>::max());
  EXPECT_EQ(t.to_string(), "hello");
}

TEST(TextHandler, SpliceReturnsTheRemovedText) {
  TestDoc d;
  TextHandler t = d.text("t");
  ASSERT_TRUE(t.insert_unicode(0, "abcde"));
  EXPECT_EQ(t.splice(1, 3, "XY", TextPosUnit::Unicode), "bcd");
  EXPECT_EQ(t.to_string(), "aXYe");
  ASSERT_TRUE(t.splice_utf16(0, 1, "z"));
  EXPECT_EQ(t.to_string(), "zXYe");
}

TEST(TextHandler, TypingJoinsOneHintAndDeletesGoBackToFront) {
  TestDoc d;
  TextHandler t = d.text("t");
  ASSERT_TRUE(t.insert_unicode(0, "ab"));
  ASSERT_TRUE(t.insert_unicode(2, "c"));
  auto hints = d.hints(t.basic().idx());
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(std::get<EventHint::InsertText>(hints[0].v).event_len, 3u);
  // Two runs of ids: typed at 0, then typed again between them.
  ASSERT_TRUE(t.insert_unicode(1, "X"));
  Counter before = d.recorded();
  ASSERT_TRUE(t.delete_unicode(0, 4));
  EXPECT_EQ(d.recorded() - before, 4);
  EXPECT_EQ(t.to_string(), "");
}

TEST(TextHandler, MarksSurviveDeletionAndClear) {
  TestDoc d;
  TextHandler t = d.text("t");
  ASSERT_TRUE(t.insert_unicode(0, "hello world"));
  ASSERT_TRUE(t.mark(0, 5, "bold", SevoValue(true)));
  EXPECT_EQ(t.len(TextPosUnit::Entity), 13u);
  Counter before = d.recorded();
  ASSERT_TRUE(t.mark(1, 3, "bold", SevoValue(true)));  // already so
  ASSERT_TRUE(t.mark(6, 8, "italic", SevoValue()));    // nothing to remove
  EXPECT_EQ(d.recorded(), before);
  ASSERT_TRUE(t.delete_unicode(0, 6));
  EXPECT_EQ(t.len_unicode(), 5u);
  EXPECT_EQ(t.len(TextPosUnit::Entity), 7u);
  ASSERT_TRUE(t.clear());
  EXPECT_EQ(t.len_unicode(), 0u);
  EXPECT_EQ(t.len(TextPosUnit::Entity), 2u);
  EXPECT_FALSE(t.is_empty());
}

TEST(TextHandler, MarkRefusals) {
  TestDoc d;
  TextHandler t = d.text("t");
  ASSERT_TRUE(t.insert_unicode(0, "abc"));
  EXPECT_EQ(t.mark(2, 2, "bold", SevoValue(true)).error().message(), "Invalid argument (Start must be less than end)");
  EXPECT_EQ(t.mark(0, 9, "bold", SevoValue(true)).error().kind(), SevoError::Kind::OutOfBound);
  EXPECT_EQ(t.mark(0, 1, "size", SevoValue(3)).error(), SevoError::style_config_missing(InternalString("size")));
  EXPECT_EQ(TextHandler::new_detached().mark(0, 1, "bold", SevoValue(true)).error(),
            SevoError::misuse_detached_container("inner_state"));
}

TEST(TextHandler, UnmarkTakesAStyleOffInEitherUnit) {
  TestDoc d;
  TextHandler t = d.text("t");
  // One character outside the Basic Multilingual Plane: 1 in Unicode, 2 in UTF-16.
  ASSERT_TRUE(t.insert_unicode(0, "ab\xF0\x9F\x98\x80"));
  ASSERT_TRUE(t.mark(0, 3, "bold", SevoValue(true)));
  Counter before = d.recorded();
  ASSERT_TRUE(t.unmark(0, 1, "italic", TextPosUnit::Unicode));  // no such style: nothing recorded
  EXPECT_EQ(d.recorded(), before);
  EXPECT_EQ(t.unmark(0, 4, "bold", TextPosUnit::Unicode).error().kind(), SevoError::Kind::OutOfBound);
  EXPECT_EQ(t.unmark(1, 1, "bold", TextPosUnit::Unicode).error().message(),
            "Invalid argument (Start must be less than end)");
  ASSERT_TRUE(t.unmark(0, 1, "size", TextPosUnit::Unicode));  // unconfigured, but nothing to take off
  EXPECT_EQ(d.recorded(), before);
  ASSERT_TRUE(t.unmark(2, 4, "bold", TextPosUnit::Utf16));  // the last character, in UTF-16 units
  EXPECT_GT(d.recorded(), before);
  Counter after = d.recorded();
  ASSERT_TRUE(t.unmark(2, 3, "bold", TextPosUnit::Unicode));  // already unmarked there
  EXPECT_EQ(d.recorded(), after);

  TextHandler detached = TextHandler::new_detached();
  ASSERT_TRUE(detached.insert_unicode(0, "xy"));
  EXPECT_EQ(detached.unmark(1, 1, "bold", TextPosUnit::Unicode).error().message(),
            "Invalid argument (Start must be less than end)");
  EXPECT_TRUE(detached.unmark(0, 2, "bold", TextPosUnit::Unicode));
}

TEST(TextHandler, ApplyDeltaInsertsWithExactlyTheGivenAttributes) {
  TestDoc d;
  TextHandler t = d.text("t");
  ASSERT_TRUE(t.apply_delta({TextDelta::insert_text("ab", Attrs{{"bold", SevoValue(true)}})}));
  ASSERT_TRUE(t.apply_delta({TextDelta::retain(2), TextDelta::insert_text("cd")}));
  ASSERT_TRUE(t.apply_delta({TextDelta::insert_text("x")}));
  std::vector<TextDelta> expected = {TextDelta::insert_text("x"),
                                     TextDelta::insert_text("ab", Attrs{{"bold", SevoValue(true)}}),
                                     TextDelta::insert_text("cd")};
  EXPECT_EQ(t.get_delta(), expected);
  auto sliced = t.slice_delta(1, 3, TextPosUnit::Unicode);
  ASSERT_TRUE(sliced);
  EXPECT_EQ(*sliced, (std::vector<TextDelta>{TextDelta::insert_text("ab", Attrs{{"bold", SevoValue(true)}})}));
  EXPECT_EQ(t.slice_delta(3, 2, TextPosUnit::Unicode).error(), SevoError::end_index_less_than_start_index(3, 2));
  EXPECT_TRUE(t.slice_delta(2, 2, TextPosUnit::Unicode)->empty());
  EXPECT_EQ(t.get_richtext_value(),
            SevoValue(std::vector<SevoValue>{
                SevoValue::map_from({{"insert", SevoValue("x")}}),
                SevoValue::map_from({{"insert", SevoValue("ab")},
                                     {"attributes", SevoValue::map_from({{"bold", SevoValue(true)}})}}),
                SevoValue::map_from({{"insert", SevoValue("cd")}})}));
}

TEST(TextHandler, RetainsWithAttributesAtAndBeyondTheEnd) {
  TestDoc d;
  TextHandler t = d.text("t");
  ASSERT_TRUE(t.insert_unicode(0, "ab"));
  Attrs bold{{"bold", SevoValue(true)}};
  EXPECT_EQ(t.apply_delta({TextDelta::retain(0, bold)}).error().message(),
            "Invalid argument (Start must be less than end)");
  ASSERT_TRUE(t.apply_delta({TextDelta::retain(2), TextDelta::retain(1, bold), TextDelta::retain(1, bold)}));
  EXPECT_EQ(t.to_string(), "ab\n\n");
  // Formatting far past the end invents no text.
  Counter before = d.recorded();
  auto far = t.apply_delta({TextDelta::retain(1000000000), TextDelta::retain(1, bold)});
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().kind(), SevoError::Kind::OutOfBound);
  EXPECT_EQ(d.recorded(), before);
  EXPECT_EQ(t.len_unicode(), 4u);
  EXPECT_EQ(TextHandler::new_detached().apply_delta({}).error().message(),
            "Not implemented: `apply_delta` on a detached text container");
}

TEST(TextHandler, CursorsAtEdgesAndInside) {
  TestDoc d;
  TextHandler t = d.text("t");
  EXPECT_EQ(t.get_cursor(0, Side::Middle), (Cursor{std::nullopt, t.id(), Side::Left, 0}));
  ASSERT_TRUE(t.insert_unicode(0, "abc"));
  EXPECT_EQ(t.get_cursor(3, Side::Left), (Cursor{std::nullopt, t.id(), Side::Right, 3}));
  EXPECT_EQ(t.get_cursor(1, Side::Middle), (Cursor{ID{1, 1}, t.id(), Side::Middle, 1}));
  EXPECT_EQ(TextHandler::new_detached().get_cursor(0, Side::Left), std::nullopt);
  EXPECT_TRUE(t.version_id().has_value());
}

TEST(TextHandler, DetachedTextEditsLocallyAndAttachesAsACopy) {
  TextHandler detached = TextHandler::new_detached();
  ASSERT_TRUE(detached.insert_unicode(0, "hello"));
  ASSERT_TRUE(detached.delete_unicode(0, 1));
  ASSERT_TRUE(detached.push_str("!"));
  EXPECT_EQ(detached.get_value(), SevoValue("ello!"));
  EXPECT_FALSE(detached.is_empty());
  ::testing::internal::CaptureStdout();
  detached.diagnose();
  std::string line = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(line.rfind("rope_nodes: ", 0), 0u) << line;
  EXPECT_NE(line.find(", style_nodes: 0, text_len: 5\n"), std::string::npos) << line;
  detached.check();
  TestDoc d;
  EXPECT_EQ(d.in_txn([&](Transaction& txn) { return detached.insert_with_txn(txn, 0, "x", TextPosUnit::Unicode); })
                .error(),
            SevoError::misuse_detached_container("inner_state"));

  auto attached = d.map("m").insert_container("t", Handler(detached));
  ASSERT_TRUE(attached);
  EXPECT_EQ(attached->get_value(), SevoValue("ello!"));
  ASSERT_TRUE(detached.insert_unicode(0, "h"));
  EXPECT_EQ(attached->get_value(), SevoValue("ello!"));
  EXPECT_EQ(detached.get_attached()->id(), attached->id());

  // An empty detached text becomes an empty container without text ops.
  Counter before = d.recorded();
  auto empty = d.map("m").insert_container("e", Handler(TextHandler::new_detached()));
  ASSERT_TRUE(empty);
  EXPECT_EQ(d.recorded() - before, 1);
  EXPECT_EQ(empty->get_value(), SevoValue(""));
}

TEST(TextHandler, AttachedTextCopiesKeepTheirStyles) {
  TestDoc d;
  TextHandler t = d.text("t");
  ASSERT_TRUE(t.apply_delta({TextDelta::insert_text("ab"), TextDelta::insert_text("cd", Attrs{{"bold", SevoValue(true)}})}));
  auto copy = d.map("m").insert_container("copy", Handler(t));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->as<TextHandler>()->get_richtext_value(), t.get_richtext_value());
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

TEST(TextUpdate, CharacterDiffKeepsUnchangedCharacters) {
  TestDoc d;
  TextHandler t = d.text("t");
  ASSERT_TRUE(t.insert_unicode(0, "abc"));
  ASSERT_TRUE(t.mark(0, 3, "bold", SevoValue(true)));
  Counter before = d.recorded();
  ASSERT_TRUE(t.update("abc", {}));
  EXPECT_EQ(d.recorded(), before);
  ASSERT_TRUE(t.update("abXc", {}));
  EXPECT_EQ(d.recorded() - before, 1);
  EXPECT_EQ(t.to_string(), "abXc");
  auto hints = d.hints(t.basic().idx());
  EXPECT_EQ(std::get<EventHint::InsertText>(hints.back().v).pos, 2u);
  // The mark still covers the three characters, and X typed inside it.
  EXPECT_EQ(t.get_delta(), (std::vector<TextDelta>{TextDelta::insert_text("abXc", Attrs{{"bold", SevoValue(true)}})}));
  ASSERT_TRUE(t.update("", {}));
  EXPECT_EQ(t.len_unicode(), 0u);
  ASSERT_TRUE(t.update("new", {}));
  EXPECT_EQ(t.to_string(), "new");

  TextHandler detached = TextHandler::new_detached();
  ASSERT_TRUE(detached.update("héllo", {}));
  ASSERT_TRUE(detached.update("hallo", {}));
  EXPECT_EQ(detached.to_string(), "hallo");
}

TEST(TextUpdate, LineDiffReplacesOnlyTheChangedLine) {
  TestDoc d;
  TextHandler t = d.text("t");
  ASSERT_TRUE(t.insert_unicode(0, "one\ntwo\nthree"));
  Counter before = d.recorded();
  ASSERT_TRUE(t.update_by_line("one\nTWO!\nthree", {}));
  EXPECT_EQ(t.to_string(), "one\nTWO!\nthree");
  EXPECT_EQ(d.recorded() - before, 4 + 5);  // "two\n" deleted, "TWO!\n" inserted
  ASSERT_TRUE(t.update_by_line("one\nTWO!\nthree\n", {}));
  EXPECT_EQ(t.to_string(), "one\nTWO!\nthree\n");
}

TEST(TextUpdate, ATimeoutLeavesTheTextAsItWas) {
  TestDoc d;
  TextHandler t = d.text("t");
  std::string a(3000, 'a');
  std::string b;
  for (int i = 0; i < 3000; ++i) b.push_back(static_cast<char>('b' + i % 20));
  ASSERT_TRUE(t.insert_unicode(0, a));
  Counter before = d.recorded();
  auto r = t.update(b, TextUpdateOptions{0.0, true});
  if (!r) {
    EXPECT_EQ(r.error().message(), "Timeout");
    EXPECT_EQ(t.to_string(), a);
    EXPECT_EQ(d.recorded(), before);
  } else {
    EXPECT_EQ(t.to_string(), b);
  }
  d.doc->take_transaction();
  d.doc->set_detached(true);
  auto refused = t.update("x", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().edit, SevoError::auto_commit_not_started());
}

}  // namespace
}  // namespace sevo


namespace sevo {
namespace {

std::string to_utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

size_t utf16_len(const std::u32string& s, size_t chars) {
  size_t n = 0;
  for (size_t i = 0; i < chars; ++i) n += s[i] >= 0x10000 ? 2 : 1;
  return n;
}

// Random edits in UTF-16 and Unicode positions against a plain string:
// both forms of the handler must agree with it after every step.
TEST(TextHandlerModel, RandomEditsMatchAPlainString) {
  const char32_t alphabet[] = {U'a', U'b', U'\u00e9', U'\u4e2d', U'\U0001F600'};
  std::mt19937 rng(7);
  TestDoc d;
  TextHandler attached = d.text("t");
  TextHandler detached = TextHandler::new_detached();
  std::u32string model;
  for (int step = 0; step < 400; ++step) {
    bool insert = model.empty() || rng() % 3 != 0;
    bool in_utf16 = rng() % 2 == 0;
    size_t at = rng() % (model.size() + 1);
    if (insert) {
      std::u32string piece;
      for (size_t k = 1 + rng() % 3; k > 0; --k) piece.push_back(alphabet[rng() % 5]);
      size_t pos = in_utf16 ? utf16_len(model, at) : at;
      TextPosUnit unit = in_utf16 ? TextPosUnit::Utf16 : TextPosUnit::Unicode;
      ASSERT_TRUE(attached.insert(pos, to_utf8(piece), unit)) << step;
      ASSERT_TRUE(detached.insert(pos, to_utf8(piece), unit)) << step;
      model.insert(at, piece);
    } else {
      size_t n = std::min<size_t>(1 + rng() % 4, model.size() - std::min(at, model.size()));
      if (at >= model.size()) at = model.size() - 1, n = 1;
      size_t pos = in_utf16 ? utf16_len(model, at) : at;
      size_t len = in_utf16 ? utf16_len(model, at + n) - pos : n;
      TextPosUnit unit = in_utf16 ? TextPosUnit::Utf16 : TextPosUnit::Unicode;
      ASSERT_TRUE(attached.delete_(pos, len, unit)) << step;
      ASSERT_TRUE(detached.delete_(pos, len, unit)) << step;
      model.erase(at, n);
    }
    std::string expected = to_utf8(model);
    ASSERT_EQ(attached.to_string(), expected) << step;
    ASSERT_EQ(detached.to_string(), expected) << step;
    ASSERT_EQ(attached.len_utf16(), utf16_len(model, model.size()));
    ASSERT_EQ(detached.len_utf8(), expected.size());
  }
}

// Edits from several threads through copies of one handler serialise on
// the document's locks: every insert lands and nothing deadlocks.
TEST(TextHandlerModel, ConcurrentEditsThroughCopiesAllLand) {
  TestDoc d;
  TextHandler t = d.text("t");
  MapHandler m = d.map("m");
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([t, m, i] {
      for (int k = 0; k < 50; ++k) {
        ASSERT_TRUE(t.insert_unicode(0, "x"));
        ASSERT_TRUE(m.insert("k" + std::to_string(i), SevoValue(k)));
        (void)t.len_utf16();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(t.len_unicode(), 200u);
  EXPECT_EQ(m.len(), 4u);
}

}  // namespace
}  // namespace sevo
