#include "sevo/richtext/text_update.h"

#include <gtest/gtest.h>

namespace sevo::richtext {
namespace {

// A plain text that records every edit it gets.
class Recorder : public UnicodeTextEditor {
 public:
  explicit Recorder(std::u32string text) : text(std::move(text)) {}
  support::Result<void, SevoError> delete_unicode(uint64_t pos, uint64_t len) override {
    if (pos + len > text.size()) return support::fail(SevoError::out_of_bound(pos + len, text.size(), ""));
    text.erase(pos, len);
    edits.push_back("del " + std::to_string(pos) + "+" + std::to_string(len));
    return {};
  }
  support::Result<void, SevoError> insert_unicode(uint64_t pos, std::string_view s) override {
    if (pos > text.size()) return support::fail(SevoError::out_of_bound(pos, text.size(), ""));
    std::u32string u;
    for (char c : s) u += static_cast<char32_t>(static_cast<unsigned char>(c));  // ASCII in these tests
    text.insert(pos, u);
    edits.push_back("ins " + std::to_string(pos) + " " + std::string(s));
    return {};
  }
  std::u32string text;
  std::vector<std::string> edits;
};

TEST(DiffHook, CharacterReportsBecomeEditsAtShiftedPositions) {
  Recorder r(U"abc");
  DiffHook h(r, U"abXc");
  h.insert_new(2, 2, 1);
  EXPECT_EQ(r.text, U"abXc");
  EXPECT_EQ(r.edits, (std::vector<std::string>{"ins 2 X"}));

  Recorder s(U"abcdef");
  DiffHook k(s, U"afg");
  k.delete_old(1, 4);
  k.insert_new(6, 2, 1);
  EXPECT_EQ(s.text, U"afg");
  EXPECT_EQ(s.edits, (std::vector<std::string>{"del 1+4", "ins 2 g"}));

  // A delete and an insert at the same old index replace in place.
  Recorder t(U"abc");
  DiffHook m(t, U"aXc");
  m.delete_old(1, 1);
  m.insert_new(1, 1, 1);
  EXPECT_EQ(t.text, U"aXc");
  EXPECT_FALSE(m.error().has_value());
}

TEST(DiffHook, ReportsOutsideTheTextsStopTheHook) {
  Recorder r(U"abc");
  DiffHook h(r, U"ab");
  h.insert_new(0, 1, 5);
  ASSERT_TRUE(h.error().has_value());
  h.delete_old(0, 1);  // ignored after the failure
  EXPECT_EQ(r.text, U"abc");
  Recorder s(U"abc");
  DiffHook k(s, U"abc");
  k.delete_old(2, 5);
  EXPECT_TRUE(k.error().has_value());
}

TEST(DiffHookForLine, ReplacingAMiddleLine) {
  auto line = [](const char* s) { return std::make_shared<const std::string>(s); };
  std::vector<std::shared_ptr<const std::string>> lines = {line("one\n"), line("two\n"), line("three\n"), line("TWO!\n")};
  Recorder r(U"one\ntwo\nthree\n");
  DiffHookForLine h(r, {0, 1, 2}, {0, 3, 2}, lines);
  h.delete_old(1, 1);
  h.insert_new(1, 1, 1);
  h.insert_new(3, 3, 0);  // zero lines: an empty insert after the last line
  EXPECT_FALSE(h.error().has_value());
  EXPECT_EQ(r.text, U"one\nTWO!\nthree\n");
  EXPECT_EQ(r.edits, (std::vector<std::string>{"del 4+4", "ins 4 TWO!\n", "ins 15 "}));
  DiffHookForLine bad(r, {0}, {7}, lines);
  bad.insert_new(0, 0, 1);
  EXPECT_TRUE(bad.error().has_value());
}

}  // namespace
}  // namespace sevo::richtext
