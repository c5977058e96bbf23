#include "sevo/event/text_delta.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

using Item = DeltaRopeItem<StringSlice, TextMeta>;
using Attrs = std::map<std::string, SevoValue>;

TextMeta bold() {
  TextMeta m;
  m.set("bold", SevoValue(true));
  return m;
}

TEST(TextDeltaTest, RopeItemsBecomePublicSteps) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::vector<TextDelta> steps;
  };
  const std::vector<Case> cases = {
      {"empty rope", {}, {}},
      {"retain then a replace: insert before delete",
       {Item::retain(5), Item::replace(StringSlice("ab"), TextMeta{}, 3)},
       {TextDelta::retain(5), TextDelta::insert_text("ab"), TextDelta::del(3)}},
      {"styles are copied, empty styles are absent",
       {Item::retain(2, bold()), Item::replace(StringSlice("x"), bold(), 0)},
       {TextDelta::retain(2, Attrs{{"bold", SevoValue(true)}}), TextDelta::insert_text("x", Attrs{{"bold", SevoValue(true)}})}},
      {"pure delete", {Item::retain(1), Item::deletion(4)}, {TextDelta::retain(1), TextDelta::del(4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextDeltaRope<TextMeta> rope;
    for (const Item& i : c.items) rope.push(i);
    EXPECT_EQ(text_rope_to_deltas(rope), c.steps);
  }
}

// Steps to a rope and back: what the rope joins and what it keeps apart
// shows in the steps that come back.
TEST(TextDeltaTest, PublicStepsRoundTripThroughTheRope) {
  struct Case {
    const char* name;
    std::vector<TextDelta> in;
    size_t rope_items;
    std::vector<TextDelta> back;
  };
  const std::vector<Case> cases = {
      {"nothing steps give an empty rope",
       {TextDelta::retain(0), TextDelta::insert_text(""), TextDelta::del(0)}, 0, {}},
      {"a delete then an insert join into one replace",
       {TextDelta::del(3), TextDelta::insert_text("hé")}, 1, {TextDelta::insert_text("hé"), TextDelta::del(3)}},
      {"two inserts in a row stay two items",
       {TextDelta::insert_text("a"), TextDelta::insert_text("b")}, 2,
       {TextDelta::insert_text("a"), TextDelta::insert_text("b")}},
      {"retains with equal styles join",
       {TextDelta::retain(2, Attrs{{"b", SevoValue(1)}}), TextDelta::retain(3, Attrs{{"b", SevoValue(1)}})}, 1,
       {TextDelta::retain(5, Attrs{{"b", SevoValue(1)}})}},
      {"an empty attribute map comes back absent",
       {TextDelta::retain(1, Attrs{}), TextDelta::insert_text("x", Attrs{})}, 2,
       {TextDelta::retain(1), TextDelta::insert_text("x")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rope = text_rope_from_deltas(c.in);
    EXPECT_EQ(rope.items().size(), c.rope_items);
    EXPECT_EQ(text_rope_to_deltas(rope), c.back);
  }
}

}  // namespace
}  // namespace sevo
