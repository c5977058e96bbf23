#include "sevo/delta/string_slice.h"

#include <gtest/gtest.h>

namespace sevo {
namespace {

// "a", the euro sign (3 bytes) and a four-byte emoji.
const std::string kMixed = "a\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(StringSlice, LengthsInEveryUnit) {
  StringSlice s(kMixed);
  EXPECT_EQ(s.len_bytes(), 8u);
  EXPECT_EQ(s.len_unicode(), 3u);
  EXPECT_EQ(s.len_utf16(), 4u);
  StringSlice empty("");
  EXPECT_TRUE(empty.is_empty());
  EXPECT_EQ(empty.len_unicode(), 0u);
  EXPECT_EQ(empty.len_utf16(), 0u);
}

TEST(StringSlice, TakeAndSplitCutAtScalarValues) {
  StringSlice s(kMixed);
  StringSlice head = s.take(1);
  EXPECT_EQ(head.as_str(), "a");
  EXPECT_EQ(s.as_str(), kMixed.substr(1));
  StringSlice t(kMixed);
  StringSlice tail = t.split(2);
  EXPECT_EQ(t.as_str(), kMixed.substr(0, 4));
  EXPECT_EQ(tail.as_str(), kMixed.substr(4));
  EXPECT_EQ(StringSlice(kMixed).slice(1, 2).as_str(), "\xE2\x82\xAC");
}

TEST(StringSlice, CapacityIsModelledExplicitly) {
  // From text: capacity equals the length. Default: room for 32 bytes.
  EXPECT_EQ(StringSlice("abc").capacity(), 3u);
  EXPECT_EQ(StringSlice().capacity(), 32u);
  // Two owned texts merge only when the left one has room for both.
  EXPECT_FALSE(StringSlice("ab").can_merge(StringSlice("c")));
  StringSlice roomy;
  roomy.extend("ab");
  EXPECT_TRUE(roomy.can_merge(StringSlice("c")));
  // Growth doubles, at least 8 bytes, at least what is needed.
  StringSlice g("abc");
  g.extend("d");
  EXPECT_EQ(g.capacity(), 8u);
  g.extend("0123456789");
  EXPECT_EQ(g.capacity(), 16u);
  g.extend(std::string(40, 'x'));
  EXPECT_EQ(g.capacity(), 54u);
  // The part a cut keeps holds on to its capacity; the cut-off part does not.
  StringSlice k("abcdef");
  StringSlice rest = k.split(2);
  EXPECT_EQ(k.capacity(), 6u);
  EXPECT_EQ(rest.capacity(), 4u);
}

TEST(StringSlice, TryInsertOnlyWithinSpareCapacity) {
  StringSlice full("abc");
  StringSlice x("X");
  EXPECT_FALSE(full.try_insert(1, x));
  EXPECT_EQ(full.as_str(), "abc");
  EXPECT_EQ(x.as_str(), "X");
  // A default value takes up to 32 bytes in total.
  StringSlice d;
  StringSlice a(std::string(30, 'a'));
  ASSERT_TRUE(d.try_insert(0, a));
  EXPECT_TRUE(a.is_empty());
  StringSlice two("\xE2\x82\xAC");  // 3 bytes: 33 in total, too many
  EXPECT_FALSE(d.try_insert(5, two));
  StringSlice b("bb");
  ASSERT_TRUE(d.try_insert(1, b));
  EXPECT_EQ(d.as_str(), "abb" + std::string(29, 'a'));
  EXPECT_EQ(d.capacity(), 32u);
  EXPECT_EQ(d.len_unicode(), 32u);
}

TEST(StringSlice, SharedSlicesJoinOnlyWhenTheyTouchInOneBuffer) {
  AppendOnlyBytes buf;
  buf.push_str("hello world");
  AppendOnlyBytes other;
  other.push_str("hello world");
  StringSlice left(buf.slice(0, 5));
  EXPECT_TRUE(left.is_shared());
  EXPECT_EQ(left.capacity(), 0u);
  struct Case {
    const char* name;
    StringSlice right;
    bool joins;
  };
  Case cases[] = {
      {"touching, same buffer", StringSlice(buf.slice(5, 11)), true},
      {"gap", StringSlice(buf.slice(6, 11)), false},
      {"other buffer", StringSlice(other.slice(5, 11)), false},
      {"owned text", StringSlice(" world"), false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(left.can_merge(c.right), c.joins) << c.name;
    StringSlice l = left;
    EXPECT_EQ(l.value_extend(c.right), c.joins) << c.name;
    EXPECT_EQ(l.as_str(), c.joins ? "hello world" : "hello") << c.name;
    EXPECT_TRUE(l.is_shared()) << c.name;
  }
  // Owned text takes a shared slice's text; a slice never takes an insert in
  // place; equal texts are equal in either form.
  StringSlice owned("say ");
  EXPECT_TRUE(owned.value_extend(StringSlice(buf.slice(0, 5))));
  EXPECT_EQ(owned.as_str(), "say hello");
  StringSlice x("X");
  StringSlice shared(buf.slice(0, 5));
  EXPECT_FALSE(shared.try_insert(0, x));
  EXPECT_EQ(shared, StringSlice("hello"));
  // Cuts of a slice stay slices of the same buffer.
  StringSlice head = shared.take(2);
  EXPECT_TRUE(head.is_shared());
  EXPECT_TRUE(head.can_merge(shared));
  head.merge_right(shared);
  EXPECT_EQ(head.as_str(), "hello");
  StringSlice tail(buf.slice(6, 11));
  tail.merge_left(StringSlice(buf.slice(5, 6)));
  EXPECT_EQ(tail.as_str(), " world");
}

TEST(StringSlice, ExtendTurnsASliceIntoOwnedText) {
  AppendOnlyBytes buf;
  buf.push_str("abc");
  StringSlice s(buf.slice(0, 3));
  s.extend("d");
  EXPECT_FALSE(s.is_shared());
  EXPECT_EQ(s.as_str(), "abcd");
  EXPECT_EQ(s.capacity(), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.as_bytes().data()), buf.len()), "abc");
}

TEST(StringSlice, MergeLeftPutsTheNeighbourInFront) {
  StringSlice r("cd");
  r.merge_left(StringSlice("ab"));
  EXPECT_EQ(r.as_str(), "abcd");
  EXPECT_EQ(r.len_unicode(), 4u);
}

}  // namespace
}  // namespace sevo
