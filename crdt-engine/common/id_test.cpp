#include "sevo/common/id.h"

#include <gtest/gtest.h>

#include "sevo/common/error.h"
#include "sevo/common/rle.h"

namespace sevo {
namespace {

TEST(IdText, ParsesDecimalCounterAtPeer) {
  struct Case {
    const char* text;
    ID want;
  };
  const Case cases[] = {
      {"5@12", {12, 5}},
      {"+5@+12", {12, 5}},
      {"-5@12", {12, -5}},
      {"-2147483648@18446744073709551615", {UINT64_MAX, INT32_MIN}},
  };
  for (const auto& c : cases) {
    auto id = ID::parse(c.text);
    ASSERT_TRUE(id) << c.text;
    EXPECT_EQ(*id, c.want) << c.text;
    EXPECT_EQ(TreeID::parse(c.text)->id(), c.want) << c.text;
  }
  EXPECT_EQ((ID{12, 5}).to_string(), "5@12");
  EXPECT_EQ((TreeID{3, -1}).to_string(), "-1@3");
  EXPECT_EQ((TreeID{3, -1}).debug(), "TreeID { peer: 3, counter: -1 }");
}

TEST(IdText, MalformedTextIsADecodeError) {
  for (const char* text : {"5@-12", "5@12@3", "@12", "5@", "+@12", "2147483648@1", "512", "",
                           "+-5@1", "5 @1", "5@1x", "0x5@1", "5@18446744073709551616"}) {
    auto id = ID::parse(text);
    ASSERT_FALSE(id) << text;
    EXPECT_EQ(id.error().kind(), SevoError::Kind::DecodeError);
    EXPECT_EQ(id.error().message(), "Decode error: (Invalid ID format)") << text;
  }
}

TEST(IdText, LamportIdsNeedACapitalL) {
  auto id = IdLp::parse("L7@12");
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, (IdLp{12, 7}));
  EXPECT_EQ(id->to_string(), "L7@12");
  EXPECT_EQ(IdLp::parse("L+7@+12").value(), (IdLp{12, 7}));
  for (const char* text : {"l7@12", "L-7@12", "L@12", "L7@12@1", "7@12", "L4294967296@1", ""}) {
    auto bad = IdLp::parse(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error().text(), "Invalid ID format");
  }
}

TEST(IdBytes, TwelveBigEndianBytesRoundTrip) {
  ID id{1, 2};
  support::Bytes want{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2};
  EXPECT_EQ(id.to_bytes(), want);
  EXPECT_EQ(ID::from_bytes(want), id);
  ID neg{UINT64_MAX, -1};
  EXPECT_EQ(ID::from_bytes(neg.to_bytes()), neg);
  // Byte order follows id order for non-negative counters.
  EXPECT_LT((ID{1, 300}).to_bytes(), (ID{2, 0}).to_bytes());
  EXPECT_LT((ID{1, 2}).to_bytes(), (ID{1, 256}).to_bytes());
}

TEST(IdBytesDeathTest, WrongLengthIsACallerError) {
  support::Bytes eleven(11), thirteen(13);
  EXPECT_DEATH(ID::from_bytes(eleven), "Invalid ID bytes. Expected 12 bytes but got 11 bytes");
  EXPECT_DEATH(ID::from_bytes(thirteen), "got 13 bytes");
}

TEST(CompactIds, PackAndRefuseTheLargestValue) {
  auto c = CompactId::make(9, -3);
  EXPECT_EQ(c.to_id(), (ID{9, -3}));
  EXPECT_EQ(c.inc(5).counter(), 2);
  EXPECT_EQ(CompactId::try_from(ID{1, 0})->to_id(), (ID{1, 0}));
  EXPECT_FALSE(CompactId::try_from(ID{1, kCounterMax}));
  EXPECT_FALSE(CompactIdLp::try_from(IdLp{1, kLamportMax}));
  EXPECT_EQ((IdLp{4, 0}).compact().to_idlp(), (IdLp{4, 0}));
  static_assert(sizeof(OptionalCompactId) == sizeof(CompactId));
  static_assert(sizeof(OptionalCompactIdLp) == sizeof(CompactIdLp));
  EXPECT_FALSE(OptionalCompactId().has_value());
  EXPECT_EQ(OptionalCompactId(c).get()->to_id(), c.to_id());
  EXPECT_EQ(OptionalCompactIdLp(CompactIdLp::make(2, 0)).get()->lamport(), 0u);
}

TEST(CompactIdsDeathTest, LargestValueIsAProgrammingError) {
  EXPECT_DEATH(CompactId::make(1, kCounterMax), "2147483647");
  EXPECT_DEATH(CompactId::make(1, kCounterMax - 1).inc(1), "2147483647");
  EXPECT_DEATH((IdLp{1, kLamportMax}).compact(), "4294967295");
}

TEST(CounterSpan, StartAndEndNeverCross) {
  struct Case {
    CounterSpan span;
    enum { kStart, kEnd } which;
    Counter value;
    CounterSpan want;
  };
  const Case cases[] = {
      {{0, 10}, Case::kStart, 12, {10, 10}},  // forward becomes empty, not reversed
      {{0, 10}, Case::kStart, 3, {3, 10}},   {{10, 0}, Case::kStart, -3, {0, 0}},
      {{10, 0}, Case::kStart, 12, {12, 0}},  {{0, 10}, Case::kEnd, -5, {0, 0}},
      {{0, 10}, Case::kEnd, 20, {0, 20}},    {{10, 0}, Case::kEnd, 20, {10, 10}},
      {{5, 5}, Case::kEnd, 2, {5, 2}},
  };
  for (const auto& c : cases) {
    CounterSpan s = c.span;
    if (c.which == Case::kStart) {
      s.set_start(c.value);
    } else {
      s.set_end(c.value);
    }
    EXPECT_EQ(s, c.want) << c.span.debug() << " " << c.value;
  }
  CounterSpan s{0, 5};
  s.extend_include(-2, 8);
  EXPECT_EQ(s, (CounterSpan{-2, 8}));
  EXPECT_EQ((CounterSpan{9, -1}).debug(), "9~-1");
}

TEST(CounterSpan, SlicesFollowTheSpanDirection) {
  EXPECT_EQ((CounterSpan{0, 10}).slice(2, 5), (CounterSpan{2, 5}));
  EXPECT_EQ((CounterSpan{9, -1}).slice(2, 5), (CounterSpan{7, 4}));
  EXPECT_EQ((CounterSpan{9, -1}).content_len(), 10u);
  EXPECT_TRUE((CounterSpan{3, 7}).slice(2, 2).is_empty());
}

TEST(CounterSpanDeathTest, BadSliceStops) {
  EXPECT_DEATH((CounterSpan{0, 10}).slice(3, 2), "slice");
  EXPECT_DEATH((CounterSpan{0, 10}).slice(0, 11), "slice");
}

TEST(IdSpan, MergesRunsOfOnePeer) {
  struct Case {
    IdSpan a, b;
    bool mergable;
    IdSpan merged;
  };
  const Case cases[] = {
      {IdSpan::make(1, 0, 5), IdSpan::make(1, 5, 8), true, IdSpan::make(1, 0, 8)},
      {IdSpan::make(1, 0, 5), IdSpan::make(2, 5, 8), false, {}},
      {IdSpan::make(1, 3, 4), IdSpan::make(1, 2, 1), true, IdSpan::make(1, 3, 1)},
      {IdSpan::make(1, 3, 4), IdSpan::make(1, 4, 5), true, IdSpan::make(1, 3, 5)},
      {IdSpan::make(1, 3, 4), IdSpan::make(1, 4, 9), true, IdSpan::make(1, 3, 9)},
      {IdSpan::make(1, 3, 4), IdSpan::make(1, 2, -1), true, IdSpan::make(1, 3, -1)},
      {IdSpan::make(1, 9, 5), IdSpan::make(1, 5, 4), true, IdSpan::make(1, 9, 4)},
      {IdSpan::make(1, 9, 5), IdSpan::make(1, 5, 1), true, IdSpan::make(1, 9, 1)},
      {IdSpan::make(1, 0, 5), IdSpan::make(1, 5, 6), true, IdSpan::make(1, 0, 6)},
      {IdSpan::make(1, 0, 5), IdSpan::make(1, 5, 2), false, {}},
      {IdSpan::make(1, 0, 5), IdSpan::make(1, 6, 8), false, {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.a.is_mergable(c.b), c.mergable)
        << c.a.counter.debug() << " + " << c.b.counter.debug();
    if (!c.mergable) continue;
    RleVec<IdSpan> runs;
    runs.push(c.a);
    runs.push(c.b);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.vec[0], c.merged) << c.a.counter.debug() << " + " << c.b.counter.debug();
  }
}

TEST(IdSpan, IntersectionAndSliceRange) {
  EXPECT_EQ(IdSpan::make(1, 4, 6).get_slice_range_on(IdSpan::make(1, 2, 10)),
            (std::pair<size_t, size_t>{2, 4}));
  EXPECT_FALSE(IdSpan::make(1, 10, 12).get_slice_range_on(IdSpan::make(1, 2, 10)));
  EXPECT_FALSE(IdSpan::make(2, 4, 6).get_slice_range_on(IdSpan::make(1, 2, 10)));
  EXPECT_EQ(IdSpan::make(1, 6, 3).get_slice_range_on(IdSpan::make(1, 2, 10)),
            (std::pair<size_t, size_t>{1, 4}));
  EXPECT_EQ(IdSpan::make(1, 0, 5).get_intersection(IdSpan::make(1, 3, 9)), IdSpan::make(1, 3, 5));
  EXPECT_FALSE(IdSpan::make(1, 0, 3).get_intersection(IdSpan::make(1, 3, 9)));
  EXPECT_FALSE(IdSpan::make(1, 0, 5).get_intersection(IdSpan::make(2, 3, 9)));
  EXPECT_EQ(IdSpan::make(7, 9, -1).slice(2, 5), IdSpan::make(7, 7, 4));
}

}  // namespace
}  // namespace sevo

namespace sevo {
namespace {

TEST(IdCompactForm, BytesAndFaults) {
  struct Case {
    ID id;
    std::string hex;
  };
  auto hex = [](const support::Bytes& b) {
    std::string s;
    for (uint8_t x : b) {
      s += "0123456789abcdef"[x >> 4];
      s += "0123456789abcdef"[x & 15];
    }
    return s;
  };
  for (const Case& c : {Case{ID{1, -1}, "0101"}, Case{ID{300, 1}, "ac0202"},
                        Case{ID{UINT64_MAX, INT32_MIN}, "ffffffffffffffffff01ffffffff0f"}}) {
    support::Bytes b;
    c.id.write_compact(b);
    EXPECT_EQ(hex(b), c.hex);
    support::ByteReader r(b);
    EXPECT_EQ(ID::read_compact(r), c.id);
    EXPECT_TRUE(r.at_end());
  }
  support::Bytes wide{0x01, 0xff, 0xff, 0xff, 0xff, 0x10};  // counter wider than 32 bits
  support::ByteReader r1(wide);
  EXPECT_EQ(ID::read_compact(r1).error().text(), "malformed varint");
  support::Bytes cut{0x01};
  support::ByteReader r2(cut);
  EXPECT_EQ(ID::read_compact(r2).error().text(), "unexpected end of input");
}

}  // namespace
}  // namespace sevo
