#include <gtest/gtest.h>

#include "sevo/event/diff.h"

namespace sevo {
namespace {

TEST(PathStepText, EachKindOfStep) {
  struct Case {
    Index step;
    std::string text;
  };
  const Case cases[] = {
      {Index::key(InternalString("title")), "title"},
      {Index::key(InternalString("")), ""},
      {Index::seq(0), "0"},
      {Index::seq(18446744073709551615ull), "18446744073709551615"},
      // Peer first, unlike the node id's own text "7@12".
      {Index::node(TreeID{12, 7}), "12@7"},
      {Index::node(TreeID{5, -1}), "5@-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_string(c.step), c.text);
  EXPECT_EQ((TreeID{12, 7}.to_string()), "7@12");
}

}  // namespace
}  // namespace sevo
