#include "sevo/encoding/op_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace sevo {
namespace {

using support::Bytes;

struct MapKeys : ValueEncodeRegister {
  std::vector<InternalString> keys;
  size_t key_index(std::string_view key) override {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].as_str() == key) return i;
    }
    keys.emplace_back(key);
    return keys.size() - 1;
  }
};

SevoValue one_entry(const char* key, bool value) {
  ValueMap m;
  m.emplace(key, SevoValue(value));
  return SevoValue(std::move(m));
}

Bytes encode(const SevoValue& v, MapKeys& keys) {
  Bytes out;
  size_t n = write_value(out, v, keys);
  EXPECT_EQ(n, out.size());
  return out;
}

TEST(OpValue, NestedValuesHaveTheirDocumentedBytes) {
  MapKeys keys;
  const std::pair<SevoValue, Bytes> cases[] = {
      {SevoValue(int64_t{-1}), {0x03, 0x7F}},
      {SevoValue(int64_t{64}), {0x03, 0xC0, 0x00}},
      {SevoValue(int64_t{-65}), {0x03, 0xBF, 0x7F}},
      {SevoValue(1.0), {0x04, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {SevoValue("abc"), {0x05, 0x03, 0x61, 0x62, 0x63}},
      {SevoValue(std::vector<SevoValue>{}), {0x07, 0x00}},
  };
  for (const auto& [value, bytes] : cases) {
    EXPECT_EQ(encode(value, keys), bytes);
    support::ByteReader r(bytes);
    auto back = read_value(r, keys.keys, 7, 10);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, value);
    EXPECT_TRUE(r.at_end());
  }
}

TEST(OpValue, ExtremeIntegersRoundTrip) {
  for (int64_t v : {INT64_MIN, INT64_MAX, int64_t{0}, int64_t{63}, int64_t{-64}}) {
    Bytes out;
    write_sleb(out, v);
    support::ByteReader r(out);
    auto back = read_sleb(r);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
  }
}

TEST(OpValue, MapEntriesNeedKnownKeysAndLaterEntriesWin) {
  std::vector<InternalString> keys = {"a", "b", "c"};
  const Bytes one = {0x08, 0x01, 0x02, 0x01};
  support::ByteReader r(one);
  auto v = read_value(r, keys, 1, 1);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, one_entry("c", true));

  std::vector<InternalString> two = {"a", "b"};
  support::ByteReader r2(one);
  EXPECT_FALSE(read_value(r2, two, 1, 1));
  support::ByteReader r3(one);
  EXPECT_FALSE(read_nested_value(r3, two, 1, 1));

  const Bytes dup = {0x08, 0x02, 0x00, 0x01, 0x00, 0x02};
  support::ByteReader r4(dup);
  auto d = read_value(r4, keys, 1, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, one_entry("a", false));
}

TEST(OpValue, ContainersTakeTheirIdFromTheOp) {
  std::vector<InternalString> keys;
  const Bytes text = {0x09, 0x02};
  support::ByteReader r(text);
  EXPECT_EQ(*read_value(r, keys, 7, 10), SevoValue(ContainerID::normal(7, 10, ContainerType::Text)));
  const Bytes list = {0x07, 0x02, 0x00, 0x09, 0x00};
  support::ByteReader r2(list);
  EXPECT_EQ(*read_value(r2, keys, 7, 10),
            SevoValue(std::vector<SevoValue>{SevoValue(), SevoValue(ContainerID::normal(7, 11, ContainerType::Map))}));
}

TEST(OpValue, MalformedValuesAreCorruption) {
  std::vector<InternalString> keys;
  const Bytes cases[] = {
      {},                                    // empty
      {0x0A},                                // tag 10
      {0x04, 0, 0, 0, 0, 0, 0, 0},           // double with 7 bytes
      {0x05, 0x02, 0x61},                    // string past the end
      {0x05, 0x01, 0xFF},                    // not UTF-8
      {0x07, 0x81, 0x80, 0x80, 0x80, 0x01},  // 268,435,457 items
      {0x09},                                // container without type
      {0x07, 0x01, 0x07, 0x01},              // nested list cut short
  };
  for (const Bytes& b : cases) {
    support::ByteReader r(b);
    auto v = read_value(r, keys, 1, 1);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), SevoError::decode_data_corruption_error());
  }
}

TEST(OpValue, NestingIsBounded) {
  auto nested = [](size_t depth) {
    Bytes b;
    for (size_t i = 0; i < depth; ++i) {
      b.push_back(0x07);
      b.push_back(0x01);
    }
    b.push_back(0x00);
    return b;
  };
  std::vector<InternalString> keys;
  Bytes ok = nested(kMaxValueDepth);
  support::ByteReader r(ok);
  auto v = read_value(r, keys, 1, 1);
  ASSERT_TRUE(v);
  EXPECT_TRUE(r.at_end());
  Bytes deep = nested(100'000);
  support::ByteReader r2(deep);
  EXPECT_FALSE(read_value(r2, keys, 1, 1));
}

TEST(OpValue, OpValueKinds) {
  EXPECT_EQ(op_value_kind_from_code(0x85).kind, OpValueKind::Str);
  EXPECT_EQ(op_value_kind_from_code(0x05).kind, OpValueKind::Str);
  EXPECT_EQ(op_value_kind_from_code(0x11).kind, OpValueKind::Future);
  EXPECT_EQ(op_value_kind_from_code(0x91).code, 17);

  std::vector<InternalString> keys;
  Bytes delta;
  write_sleb(delta, (int64_t{1} << 32) + 1);
  support::ByteReader r(delta);
  auto d = read_op_value({OpValueKind::DeltaInt, 10}, r, keys, 1, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(std::get<int32_t>(*d), 1);

  const Bytes root_move = {0x01, 0x02, 0x03, 0x02};
  support::ByteReader r2(root_move);
  auto m = read_op_value({OpValueKind::RawTreeMove, 16}, r2, keys, 1, 1);
  ASSERT_TRUE(m);
  EXPECT_TRUE(std::get<RawTreeMove>(*m).is_parent_null);
  EXPECT_TRUE(r2.at_end());
}

TEST(OpValue, CounterIncrementForms) {
  const std::pair<double, bool> cases[] = {{5.0, true},   {-134'217'727.0, true}, {7.0, true},
                                           {5.5, false},  {2.5, false},           {134'217'728.0, false},
                                           {NAN, false},  {200'000'000.0, false}, {INFINITY, false}};
  for (const auto& [x, fits] : cases) EXPECT_EQ(counter_increment_fits_i64(x), fits) << x;
}

}  // namespace
}  // namespace sevo
