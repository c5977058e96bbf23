#include "sevo/diff/event_path.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

Index key(const char* k) { return Index::key(InternalString(k)); }
Index seq(uint64_t s) { return Index::seq(s); }
Index node(Counter counter, PeerID peer) { return Index::node(TreeID{peer, counter}); }

TEST(EventPathTest, ReadingText) {
  struct Case {
    const char* text;
    std::vector<Index> steps;
  };
  const std::vector<Case> cases = {
      {"", {key("")}},
      {"/", {key(""), key("")}},
      {"a//b", {key("a"), key(""), key("b")}},
      {"0", {seq(0)}},
      {"007", {seq(7)}},
      {"18446744073709551615", {seq(UINT64_MAX)}},
      {"18446744073709551616", {key("18446744073709551616")}},
      {"12@34", {node(12, 34)}},
      {"12@+34", {node(12, 34)}},
      {"12@-34", {key("12@-34")}},
      {"12@34@5", {key("12@34@5")}},
      {"12@", {key("12@")}},
      {"3000000000@1", {key("3000000000@1")}},
      {"-1@5", {key("-1@5")}},
      {"text/3/5@7", {key("text"), seq(3), node(5, 7)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = str_to_path(c.text);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.steps);
  }
}

// Writing then reading gives the same steps, also for keys that look like
// positions or ids or hold the separator.
TEST(EventPathTest, WrittenPathsReadBackAsTheSameSteps) {
  const std::vector<std::vector<Index>> paths = {
      {key("text"), seq(3), node(5, 7)},
      {node(0, 3), seq(0)},
      {key("12"), key("5@7"), key("a/b"), key("back\\slash"), key("\\"), key("-1@5")},
      {key("x"), key(""), key("y")},
  };
  for (const auto& p : paths) {
    const std::string text = path_to_str(p);
    SCOPED_TRACE(text);
    auto back = str_to_path(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
  }
  EXPECT_EQ(path_to_str({key("text"), seq(3), node(5, 7)}), "text/3/5@7");
  EXPECT_EQ(path_to_str({}), "");
}

}  // namespace
}  // namespace sevo
