#include "sevo/encoding/columnar.h"

#include <gtest/gtest.h>

#include <random>

namespace sevo::columnar {
namespace {

std::vector<bool> bools(ByteView b) { return *BoolRleDecoder(b).decode(); }

TEST(BoolRle, GoldenBytes) {
  auto enc = [](std::vector<bool> v) {
    BoolRleEncoder e;
    for (bool x : v) e.append(x);
    return std::move(e).finish();
  };
  EXPECT_EQ(enc({true, true, false}), (Bytes{0x00, 0x02, 0x01}));
  EXPECT_EQ(enc({false}), (Bytes{0x01}));
  EXPECT_EQ(enc({}), Bytes{});
  EXPECT_EQ(bools(Bytes{0x00, 0x03}), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(bools(Bytes{0x00, 0x00, 0x03}), (std::vector<bool>{false, false, false}));
}

TEST(BoolRle, RunLimitsAndShortColumns) {
  Bytes ok, big;
  support::write_uleb(ok, kMaxRunLength);
  support::write_uleb(big, kMaxRunLength + 1);
  BoolRleDecoder d(ok);
  EXPECT_EQ(**d.try_next(), false);
  auto e = BoolRleDecoder(big).try_next();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "`decode Rle count is too large : 1000000001` during rle decoding");

  Bytes col = {0x02, 0x01, 0xAA};
  auto r = BoolRleDecoder(col).take_n_finalize(3);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(r->second.size(), 1u);  // the rest after the last byte read
  auto short_col = BoolRleDecoder(Bytes{0x02}).take_n_finalize(3);
  ASSERT_FALSE(short_col);
  EXPECT_EQ(short_col.error().message(), "`The elements of decoder is less than n(3)` during rle decoding");
}

TEST(Rle, HeadersAndLimits) {
  // 0x03: a literal of two values; 0x04: a run of two.
  EXPECT_EQ(*RleDecoder<uint64_t>(Bytes{0x03, 0x05, 0x06, 0x04, 0x07}).decode_all(),
            (std::vector<uint64_t>{5, 6, 7, 7}));
  struct Case {
    int64_t header;
    std::string error;
  } cases[] = {
      {0, "`Invalid count` during rle decoding"},
      {1'000'000'001, "`decode Rle count is too large : 1000000001` during rle decoding"},
      {-1'000'000'001, "`decode Rle count is too large : 1000000001` during rle decoding"},
  };
  for (const auto& c : cases) {
    Bytes b;
    support::write_zigzag(b, c.header);
    b.push_back(1);
    auto r = RleDecoder<uint64_t>(b).next();
    ASSERT_FALSE(r) << c.header;
    EXPECT_EQ(r.error().message(), c.error);
  }
  Bytes max;
  support::write_zigzag(max, 1'000'000'000);
  max.push_back(9);
  EXPECT_EQ(**RleDecoder<uint8_t>(max).next(), 9);
  auto few = RleDecoder<uint32_t>(Bytes{0x04, 0x01}).decode_n(3);
  ASSERT_FALSE(few);
  EXPECT_EQ(few.error().message(), "`The elements of decoder is less than n(3)` during rle decoding");
  // A 32-bit value in a sixth byte is malformed, not a short column.
  auto bad = RleDecoder<uint32_t>(Bytes{0x02, 0xff, 0xff, 0xff, 0xff, 0x10}).next();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), std::string("postcard error: ") + kBadVarint);
}

TEST(Rle, EncoderRoundTripsRandomRuns) {
  std::mt19937 rng(4);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint32_t> v(rng() % 40);
    for (auto& x : v) x = rng() % 3 == 0 ? static_cast<uint32_t>(rng()) : rng() % 3;
    RleEncoder<uint32_t> e;
    for (auto x : v) e.append(x);
    Bytes b = std::move(e).finish();
    ASSERT_EQ(*RleDecoder<uint32_t>(b).decode_all(), v);
    ASSERT_EQ(*RleDecoder<uint32_t>(b).decode_n(v.size()), v);
  }
}

TEST(DeltaRle, GoldenBytesAndLimits) {
  DeltaRleEncoder e;
  for (int v : {5, 6, 7, 8}) e.append(v);
  Bytes b = std::move(e).finish();
  EXPECT_EQ(b, (Bytes{0x01, 0x0A, 0x06, 0x02}));
  EXPECT_EQ(*decode_delta_rle<int32_t>(b), (std::vector<int32_t>{5, 6, 7, 8}));
  EXPECT_TRUE(decode_delta_rle<int32_t>(Bytes{})->empty());

  DeltaRleEncoder big;
  big.append(INT32_MAX);
  big.append(static_cast<__int128>(INT32_MAX) + 1);
  auto r = decode_delta_rle<int32_t>(std::move(big).finish());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "`2147483648 cannot be safely converted from i128` during rle decoding");

  // The widest deltas are read and refused, not wrapped.
  Bytes wide;
  support::write_zigzag(wide, 2);  // a run of two
  support::write_zigzag128(wide, -(static_cast<__int128>(1) << 126));
  EXPECT_EQ(decode_delta_rle<uint64_t>(wide).error().message(),
            "`-85070591730234615865843651857942052864 cannot be safely converted from i128` during rle decoding");
}

Bytes dod(std::vector<int64_t> v) {
  DeltaOfDeltaEncoder e;
  for (auto x : v) EXPECT_TRUE(e.append(x));
  return std::move(e).finish();
}

TEST(DeltaOfDelta, GoldenBytes) {
  EXPECT_EQ(dod({10, 20, 30}), (Bytes{0x01, 0x14, 0x02, 0xA4, 0x80}));
  EXPECT_EQ(dod({7}), (Bytes{0x01, 0x0E, 0x00}));
  EXPECT_EQ(dod({}), (Bytes{0x00, 0x00}));
  // dod 64 is the last one with the 7-bit code (stored 127); 65 takes 9 bits.
  EXPECT_EQ(dod({0, 64}), (Bytes{0x01, 0x00, 0x01, 0xBF, 0x80}));
  EXPECT_EQ(dod({0, 65}).size(), 5u);
  EXPECT_EQ(dod({0, 65})[3] >> 5, 0b110);
}

TEST(DeltaOfDelta, DecodesAndRoundTrips) {
  // head 10, then codes 0 / 10 v=64 / 0: values 10, 10, 11, 12.
  // The eleven bits 0 10 1000000 0 fill one byte and three bits of the next.
  Bytes in = {0x01, 0x14, 0x03, 0b01010000, 0b00000000};
  auto d = DeltaOfDeltaDecoder::create(in);
  ASSERT_TRUE(d);
  auto values = d->take_n_finalize(4);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->first, (std::vector<int64_t>{10, 10, 11, 12}));

  std::mt19937_64 rng(9);
  for (int round = 0; round < 100; ++round) {
    std::vector<int64_t> v(rng() % 70);
    int64_t x = static_cast<int64_t>(rng() >> 2) - (1LL << 60);
    for (auto& e : v) {
      x += round % 3 == 0 ? 1000 : static_cast<int64_t>(rng() % (1ULL << (rng() % 40)));
      e = x;
    }
    Bytes b = dod(v);
    b.push_back(0xEE);  // the next column
    auto dec = DeltaOfDeltaDecoder::create(b);
    ASSERT_TRUE(dec);
    auto r = dec->take_n_finalize(v.size());
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->first, v);
    ASSERT_EQ(r->second.size(), 1u);
    EXPECT_EQ(r->second[0], 0xEE);
  }
}

TEST(DeltaOfDelta, Errors) {
  struct Case {
    const char* name;
    Bytes in;
    size_t n;
    std::string error;
  } cases[] = {
      {"empty", {}, 1, "postcard error: unexpected end of input"},
      {"bad option", {0x02}, 1, "postcard error: invalid option tag"},
      {"no valid-bits byte", {0x01, 0x14}, 1, "`Invalid DeltaOfDelta input` during rle decoding"},
      {"absent head, no byte", {0x00}, 1, "`Invalid DeltaOfDelta input` during rle decoding"},
      {"one too many", {0x01, 0x14, 0x02, 0xA4, 0x80}, 4,
       "`The elements of decoder is less than n (4)` during rle decoding"},
      {"cut inside a code", {0x01, 0x14, 0x04, 0xA0}, 2,
       "`The elements of decoder is less than n (2)` during rle decoding"},
  };
  for (const auto& c : cases) {
    auto d = DeltaOfDeltaDecoder::create(c.in);
    std::string got = !d ? d.error().message() : [&] {
      auto r = d->take_n_finalize(c.n);
      return r ? std::string("ok") : r.error().message();
    }();
    EXPECT_EQ(got, c.error) << c.name;
  }
  DeltaOfDeltaEncoder e;
  ASSERT_TRUE(e.append(INT64_MIN));
  EXPECT_EQ(e.append(INT64_MAX).error().message(), "`delta overflow 64 bits` during rle encoding");
  DeltaOfDeltaEncoder f;
  ASSERT_TRUE(f.append(0));
  ASSERT_TRUE(f.append(INT64_MAX));
  ASSERT_TRUE(f.append(INT64_MAX));
  ASSERT_TRUE(f.append(0));  // delta -MAX, dod -2*MAX: overflow of the second difference
  EXPECT_FALSE(f.append(INT64_MAX));
}

TEST(ColumnGroup, ReadsFramedColumns) {
  Bytes out;
  write_column_group(out, {{0x01}, {0x02, 0x03}});
  EXPECT_EQ(out, (Bytes{0x01, 0x02, 0x01, 0x01, 0x02, 0x02, 0x03}));
  auto cols = read_column_group(out, 2);
  ASSERT_TRUE(cols);
  EXPECT_EQ((*cols)[1].size(), 2u);
  auto few = read_column_group(out, 3);
  ASSERT_FALSE(few);
  EXPECT_EQ(few.error().message(), "postcard error: expected 3 columns, found 2");
  Bytes cut = {0x01, 0x02, 0x05, 0x01};
  EXPECT_EQ(read_column_group(cut, 2).error().message(), "postcard error: unexpected end of input");
}

}  // namespace
}  // namespace sevo::columnar
