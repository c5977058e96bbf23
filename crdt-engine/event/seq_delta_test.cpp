#include "sevo/event/seq_delta.h"

#include <gtest/gtest.h>

#include "sevo/event/text_diff.h"

namespace sevo {
namespace {

using Delta = seq::Delta<StringSlice, TextMeta>;
using Item = Delta::Item;

TextMeta bold() {
  TextMeta m;
  m.set("bold", SevoValue(true));
  return m;
}

// Renders a delta compactly so that cases compare as text.
std::string show(const Delta& d) {
  std::string out;
  for (const Item& i : d.items()) {
    if (!out.empty()) out += ' ';
    if (i.is_retain()) out += "r" + std::to_string(i.as_retain().len) + (i.as_retain().attributes.is_empty() ? "" : "*");
    if (i.is_insert()) out += "i:" + std::string(i.as_insert().value.as_str()) + (i.as_insert().attributes.is_empty() ? "" : "*");
    if (i.is_delete()) out += "d" + std::to_string(i.as_delete().len);
  }
  return out;
}

TEST(SeqDeltaTest, PushKeepsTheDeltaNormalised) {
  struct Case {
    const char* name;
    std::vector<Item> pushes;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"deletes add up", {Item::del(1), Item::del(2)}, "d3"},
      {"an insert goes in front of a lone delete", {Item::del(2), Item::insert(StringSlice("a"))}, "i:a d2"},
      {"an insert after a delete joins the insert before it",
       {Item::insert(StringSlice("a")), Item::del(2), Item::insert(StringSlice("b"))}, "i:ab d2"},
      {"an insert after a delete stays before it when it cannot join",
       {Item::retain(1), Item::del(2), Item::insert(StringSlice("b"))}, "r1 i:b d2"},
      {"inserts with other styles stay apart", {Item::insert(StringSlice("a"), bold()), Item::insert(StringSlice("b"))},
       "i:a* i:b"},
      {"retains join", {Item::retain(1), Item::retain(2)}, "r3"},
      {"retains with other styles stay apart", {Item::retain(1, bold()), Item::retain(2)}, "r1* r2"},
      {"a retain after a delete is appended", {Item::del(1), Item::retain(2)}, "d1 r2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Delta d;
    for (const Item& i : c.pushes) d.push(i);
    EXPECT_EQ(show(d), c.shown);
  }
}

TEST(SeqDeltaTest, IteratorCutsItemsToTheLengthsAsked) {
  Delta d;
  d.push(Item::retain(3, bold()));
  d.push(Item::insert(StringSlice("héllo")));
  d.push(Item::del(4));
  seq::DeltaIter<StringSlice, TextMeta> it(d);

  Item r = it.next(2);
  ASSERT_TRUE(r.is_retain());
  EXPECT_EQ(r.as_retain().len, 2u);
  EXPECT_EQ(r.as_retain().attributes, bold());
  EXPECT_EQ(it.next().as_retain().len, 1u);
  EXPECT_EQ(it.next(2).as_insert().value.as_str(), "hé");
  EXPECT_EQ(it.next(10).as_insert().value.as_str(), "llo");
  EXPECT_EQ(it.next(1).as_delete().len, 1u);
  EXPECT_EQ(it.next().as_delete().len, 3u);
  EXPECT_FALSE(it.has_next());
  // Past its end a delta keeps everything.
  Item rest = it.next(5);
  ASSERT_TRUE(rest.is_retain());
  EXPECT_EQ(rest.as_retain().len, std::numeric_limits<uint64_t>::max());
}

}  // namespace
}  // namespace sevo
