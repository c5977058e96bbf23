#include "sevo/diff/text_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace sevo::diff_impl {
namespace {

// Applies the edits to a copy of the old sequence, keeping the running
// offset that the indices do not include, and logs the calls.
class Applier final : public DiffHandler {
 public:
  Applier(std::vector<uint32_t> old_seq, std::vector<uint32_t> new_seq)
      : text(std::move(old_seq)), new_(std::move(new_seq)) {}
  void insert(size_t old_index, size_t new_index, size_t len) override {
    log += "insert(" + std::to_string(old_index) + "," + std::to_string(new_index) + "," + std::to_string(len) + ")";
    const auto pos = text.begin() + static_cast<std::ptrdiff_t>(old_index + static_cast<size_t>(offset_));
    text.insert(pos, new_.begin() + static_cast<std::ptrdiff_t>(new_index),
                new_.begin() + static_cast<std::ptrdiff_t>(new_index + len));
    offset_ += static_cast<std::ptrdiff_t>(len);
  }
  void remove(size_t old_index, size_t len) override {
    log += "delete(" + std::to_string(old_index) + "," + std::to_string(len) + ")";
    const auto pos = text.begin() + static_cast<std::ptrdiff_t>(old_index + static_cast<size_t>(offset_));
    text.erase(pos, pos + static_cast<std::ptrdiff_t>(len));
    offset_ -= static_cast<std::ptrdiff_t>(len);
  }
  std::vector<uint32_t> text;
  std::string log;

 private:
  std::vector<uint32_t> new_;
  std::ptrdiff_t offset_ = 0;
};

std::vector<uint32_t> tokens(std::string_view s) { return {s.begin(), s.end()}; }

TEST(TextDiffTest, CallsForSmallCases) {
  struct Case {
    const char* old_text;
    const char* new_text;
    bool refined;
    const char* calls;
  };
  const Case cases[] = {
      {"", "", true, ""},
      {"same", "same", false, ""},
      {"", "abc", true, "insert(0,0,3)"},
      {"abc", "", true, "delete(0,3)"},
      {"abc", "abxc", true, "insert(2,2,1)"},
      {"ab", "ba", true, "delete(0,1)insert(2,1,1)"},
      {"abcd", "acbd", true, "delete(1,1)insert(3,2,1)"},
      {"abc", "", false, "delete(0,3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old_text) + " -> " + c.new_text);
    Applier a(tokens(c.old_text), tokens(c.new_text));
    DiffOptions opts;
    opts.use_refined_search = c.refined;
    ASSERT_TRUE(diff(a, opts, tokens(c.old_text), tokens(c.new_text)).has_value());
    EXPECT_EQ(a.log, c.calls);
    EXPECT_EQ(a.text, tokens(c.new_text));
  }
}

// Random sequences over small alphabets, small and large (the large ones go
// through the middle-snake split): the edits always lead to the new sequence.
TEST(TextDiffTest, EditsLeadFromOldToNew) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const size_t max_len = round % 3 == 0 ? 600 : 40;
    auto make = [&] {
      std::vector<uint32_t> v(rng() % max_len);
      for (auto& t : v) t = rng() % 4;
      return v;
    };
    std::vector<uint32_t> old_seq = make();
    std::vector<uint32_t> new_seq = old_seq;
    if (round % 2 == 0) new_seq = make();
    else if (!new_seq.empty()) new_seq.erase(new_seq.begin() + static_cast<std::ptrdiff_t>(rng() % new_seq.size()));
    Applier a(old_seq, new_seq);
    DiffOptions opts;
    opts.use_refined_search = round % 4 != 1;
    ASSERT_TRUE(diff(a, opts, old_seq, new_seq).has_value());
    ASSERT_EQ(a.text, new_seq) << "round " << round;
  }
}

// A clock that moves one second on every reading.
class RushingClock final : public support::Clock {
 public:
  int64_t now_ms() const override { return now_ += 1000; }

 private:
  mutable int64_t now_ = 0;
};

TEST(TextDiffTest, TimeoutLeavesTheTextUnchanged) {
  std::mt19937 rng(5);
  std::vector<uint32_t> old_seq(2000), new_seq(2000);
  for (auto& t : old_seq) t = rng() % 3;
  for (auto& t : new_seq) t = rng() % 3;
  RushingClock clock;
  DiffOptions opts;
  opts.timeout_ms = 1;
  opts.clock = &clock;
  Applier a(old_seq, new_seq);
  EXPECT_FALSE(diff(a, opts, old_seq, new_seq).has_value());
  EXPECT_EQ(a.text, old_seq);
  EXPECT_EQ(a.log, "");

  // Settled by the cuts alone: no clock reading decides anything.
  Applier same(old_seq, old_seq);
  EXPECT_TRUE(diff(same, opts, old_seq, old_seq).has_value());
}

}  // namespace
}  // namespace sevo::diff_impl
