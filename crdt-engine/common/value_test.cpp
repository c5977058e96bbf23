#include "sevo/common/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/encoding.h"

namespace sevo {
namespace {

SevoValue list(std::vector<SevoValue> items) { return SevoValue(std::move(items)); }

TEST(SharedHolders, MakeMutCopiesOnlyWhenShared) {
  SevoValue a("text");
  SevoValue b = a;
  SevoValue c = a;
  b.as_string_mut()->make_mut() += "!";
  EXPECT_EQ(a.as_string()->get(), "text");
  EXPECT_EQ(c.as_string()->get(), "text");
  EXPECT_EQ(b.as_string()->get(), "text!");
  EXPECT_TRUE(a.as_string()->same_holder(*c.as_string()));

  const std::string* before = &b.as_string()->get();
  b.as_string_mut()->make_mut() += "?";  // the only holder: changed in place
  EXPECT_EQ(&b.as_string()->get(), before);

  SevoListValue items(std::vector<SevoValue>{1, 2});
  SevoListValue shared = items;
  std::vector<SevoValue> taken = std::move(items).unwrap();  // shared: copied out
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_EQ(shared.use_count(), 1);
  EXPECT_EQ(std::move(shared).unwrap().size(), 2u);
}

TEST(ValueConversions, FixedTextsOnMismatch) {
  EXPECT_EQ(SevoValue(int64_t{2147483648}).into_i32().error(), "i64 out of i32 range");
  EXPECT_EQ(SevoValue(int64_t{-2147483649}).into_i32().error(), "i64 out of i32 range");
  EXPECT_EQ(SevoValue(-7).into_i32().value(), -7);
  EXPECT_EQ(SevoValue(1.0).into_i32().error(), "not a i32");
  EXPECT_EQ(SevoValue(1).into_double().error(), "not a double");
  EXPECT_EQ(SevoValue().into_string().error(), "not a string");
  EXPECT_EQ(SevoValue("x").into_binary().error(), "not a binary");
  EXPECT_EQ(SevoValue("x").into_list().error(), "not a list");
  EXPECT_EQ(SevoValue("x").into_map().error(), "not a map");
  EXPECT_EQ(SevoValue("x").into_bool().error(), "not a bool");
  EXPECT_EQ(SevoValue("x").into_container().error(), "not a container");
  EXPECT_EQ(SevoValue("x").into_string()->get(), "x");
  auto id = ContainerID::root("r", ContainerType::List);
  EXPECT_EQ(SevoValue(id).into_container().value(), id);
}

TEST(ValueLookup, IndexingNeverFails) {
  SevoValue map = SevoValue::map_from({{"a", 1}, {"a", 2}, {"b", "x"}});
  EXPECT_EQ(map["a"], SevoValue(2));  // the last occurrence wins
  EXPECT_TRUE(map["missing"].is_null());
  EXPECT_TRUE(SevoValue()["a"].is_null());
  EXPECT_EQ(map.get_by_key("missing"), nullptr);
  EXPECT_EQ(SevoValue(5).get_by_key("a"), nullptr);
  int children = 0;
  map.visit_children([&](const SevoValue&) { ++children; });
  EXPECT_EQ(children, 2);
  for (auto type : {ContainerType::Text, ContainerType::Map, ContainerType::List,
                    ContainerType::MovableList, ContainerType::Tree, ContainerType::Counter}) {
    EXPECT_FALSE(type.default_value().is_null());
  }
  EXPECT_EQ(ContainerType::Counter.default_value(), SevoValue(0.0));
  EXPECT_EQ(ContainerType::Text.default_value(), SevoValue(""));
}

TEST(ValueDeathTest, UnknownTypeHasNoDefault) {
  EXPECT_DEATH(ContainerType::unknown(9).default_value(), "no default value");
}

TEST(ValueDepth, CountsNestedListsAndMaps) {
  EXPECT_EQ(SevoValue(5).get_depth(), 0u);
  EXPECT_EQ(list({}).get_depth(), 1u);
  EXPECT_EQ(list({list({})}).get_depth(), 2u);
  EXPECT_EQ(SevoValue::map_from({{"a", list({1})}}).get_depth(), 2u);
  SevoValue deep = list({});
  for (int i = 0; i < 128; ++i) deep = list({deep});
  EXPECT_EQ(deep.get_depth(), 129u);
  EXPECT_TRUE(deep.is_too_deep());
  EXPECT_FALSE(list({deep.as_list()->get()[0]}).as_list()->get()[0].is_too_deep());
}

TEST(ValueEquality, VariantsAndPayloads) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(SevoValue(nan), SevoValue(nan));
  EXPECT_EQ(SevoValue(0.0), SevoValue(-0.0));
  EXPECT_NE(SevoValue(1.0), SevoValue(1));
  EXPECT_NE(SevoValue(), SevoValue(false));
  EXPECT_NE(SevoValue("ab"), SevoValue(support::Bytes{'a', 'b'}));
  EXPECT_NE(list({1, 2}), list({1}));

  ValueMap forward, backward;
  for (int i = 0; i < 50; ++i) forward.emplace("k" + std::to_string(i), i);
  for (int i = 49; i >= 0; --i) backward.emplace("k" + std::to_string(i), i);
  SevoValue a(forward), b(backward);
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<SevoValue>{}(a), std::hash<SevoValue>{}(b));
  backward["k3"] = 4;
  EXPECT_NE(a, SevoValue(backward));
}

TEST(ValueHash, EqualValuesHashEqual) {
  std::hash<SevoValue> h;
  EXPECT_EQ(h(SevoValue(0.0)), h(SevoValue(-0.0)));
  EXPECT_EQ(h(SevoValue(std::nan(""))), h(SevoValue(-std::nan(""))));
  EXPECT_EQ(h(list({"a", 1})), h(list({"a", 1})));
  EXPECT_NE(h(list({"ab", ""})), h(list({"a", "b"})));
  EXPECT_NE(h(SevoValue(1)), h(SevoValue(true)));
  auto id = ContainerID::normal(1, 2, ContainerType::Map);
  EXPECT_EQ(h(SevoValue(id)), h(SevoValue(ContainerID::normal(1, 2, ContainerType::Map))));
}

TEST(CompactValue, GoldenBytes) {
  struct Case {
    SevoValue value;
    const char* hex;
  };
  const Case cases[] = {
      {SevoValue(), "00"},
      {SevoValue(-1), "0301"},
      {SevoValue(true), "0101"},
      {SevoValue("ab"), "04026162"},
      {SevoValue(support::Bytes{7, 8}), "08020708"},
      {list({}), "0500"},
      {SevoValue(1.0), "02000000000000f03f"},
      {list({SevoValue(), 64}), "0502000380 01"},
      {SevoValue::map_from({{"k", false}}), "0601016b0100"},
      {SevoValue(ContainerID::root("p", ContainerType::Map)), "070001700 1"},
      {SevoValue(ContainerID::normal(1, -1, ContainerType::Counter)), "0701010105"},
  };
  for (const auto& c : cases) {
    std::string hex = c.hex;
    std::erase(hex, ' ');
    support::Bytes want = support::from_hex(hex).value();
    EXPECT_EQ(support::to_hex(c.value.to_compact_bytes()), hex);
    auto back = SevoValue::from_compact_bytes(want);
    ASSERT_TRUE(back) << hex << ": " << back.error();
    EXPECT_EQ(*back, c.value) << hex;
  }
}

TEST(CompactValue, MalformedInputIsADecodeError) {
  const char* cases[] = {
      "",                        // nothing
      "09",                      // unknown variant index
      "0102",                    // bool other than 0 or 1
      "02000000",                // short double
      "03",                      // missing integer
      "03ffffffffffffffffff7f",  // varint overflow
      "0405616263",              // string longer than the input
      "0402c328",                // string not UTF-8
      "05ffffffff0f",            // count far beyond the input
      "0504000000",              // fewer elements than counted
      "060201610002",            // map entry missing
      "0702",                    // bad container variant
      "0801",                    // binary shorter than its length
      "0000",                    // trailing byte
  };
  for (const char* hex : cases) {
    auto v = SevoValue::from_compact_bytes(support::from_hex(hex).value());
    ASSERT_FALSE(v) << hex;
    EXPECT_EQ(v.error().kind(), SevoError::Kind::DecodeError) << hex;
  }
}

TEST(CompactValue, NestingBeyondTheLimitIsRefused) {
  auto nested = [](size_t lists) {
    support::Bytes b;
    for (size_t i = 0; i < lists; ++i) b.insert(b.end(), {5, 1});
    b.push_back(0);
    return b;
  };
  EXPECT_TRUE(SevoValue::from_compact_bytes(nested(kMaxValueDepth)));
  auto too_deep = SevoValue::from_compact_bytes(nested(kMaxValueDepth + 1));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().text(), "a SevoValue nested too deeply");
  EXPECT_FALSE(SevoValue::from_compact_bytes(nested(100000)));
}

TEST(CompactValue, RoundTripsAMixedTree) {
  SevoValue tree = SevoValue::map_from(
      {{"list", list({1, -2.5, "é", SevoValue(support::Bytes{0, 255})})},
       {"nested", SevoValue::map_from({{"x", SevoValue()}})},
       {"child", SevoValue(ContainerID::normal(UINT64_MAX, INT32_MIN, ContainerType::unknown(77)))},
       {"big", SevoValue(std::numeric_limits<int64_t>::min())}});
  support::Bytes bytes = tree.to_compact_bytes();
  support::ByteReader in(bytes);
  EXPECT_EQ(SevoValue::read_compact(in).value(), tree);
  EXPECT_TRUE(in.at_end());
}

}  // namespace
}  // namespace sevo
