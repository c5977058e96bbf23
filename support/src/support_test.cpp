#include <gtest/gtest.h>

#include <stdexcept>

#include "support/clock.h"
#include "support/encoding.h"
#include "support/poison_mutex.h"
#include "support/sha256.h"
#include "support/uuid.h"
#include "support/varint.h"

namespace support {
namespace {

TEST(Varint, RoundTripsAndEncodesMinimally) {
  struct Case {
    uint64_t value;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7f}},
      {128, {0x80, 0x01}},
      {300, {0xac, 0x02}},
      {UINT64_MAX, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
  };
  for (const auto& c : cases) {
    Bytes out;
    write_uleb(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
    EXPECT_EQ(uleb_size(c.value), c.bytes.size());
    ByteReader r(out);
    EXPECT_EQ(r.uleb().value(), c.value);
    EXPECT_TRUE(r.at_end());
  }
}

TEST(Varint, ZigzagMapsSmallMagnitudesToSmallCodes) {
  const std::pair<int64_t, uint64_t> cases[] = {
      {0, 0}, {-1, 1}, {1, 2}, {-2, 3}, {INT64_MAX, UINT64_MAX - 1}, {INT64_MIN, UINT64_MAX}};
  for (auto [s, u] : cases) {
    EXPECT_EQ(zigzag_encode(s), u);
    EXPECT_EQ(zigzag_decode(u), s);
  }
}

TEST(Varint, ReaderRejectsTruncatedAndOverlongInput) {
  struct Case {
    Bytes bytes;
    ReadError error;
  };
  const Case cases[] = {
      {{}, ReadError::kUnexpectedEnd},
      {{0x80}, ReadError::kUnexpectedEnd},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}, ReadError::kOverflow},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x80, 0x01}, ReadError::kOverflow},
  };
  for (const auto& c : cases) {
    ByteReader r(c.bytes);
    auto v = r.uleb();
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), c.error);
    EXPECT_EQ(r.position(), 0u) << "a failed read must not move the reader";
  }
  Bytes big;
  write_uleb(big, uint64_t{1} << 32);
  ByteReader r(big);
  EXPECT_EQ(r.uleb32().error(), ReadError::kOverflow);
  EXPECT_EQ(r.take(99).error(), ReadError::kUnexpectedEnd);
}

TEST(Bytes, LittleEndianRoundTripsAndReaderChecksLength) {
  Bytes out;
  put_le<int32_t>(out, -2);
  EXPECT_EQ(out, (Bytes{0xfe, 0xff, 0xff, 0xff}));
  ByteReader r(out);
  EXPECT_EQ(r.le<int32_t>().value(), -2);
  EXPECT_EQ(r.le<uint8_t>().error(), ReadError::kUnexpectedEnd);
}

TEST(Varint, BoundedReserveIgnoresHugeClaims) {
  std::vector<int> v;
  bounded_reserve(v, UINT64_MAX);
  EXPECT_LE(v.capacity(), kMaxReserve);
}

TEST(Encoding, HexIsLowerCaseAndStrict) {
  EXPECT_EQ(to_hex(Bytes{0x00, 0xab, 0xff}), "00abff");
  EXPECT_EQ(to_hex_upper(Bytes{0x00, 0xab, 0xff}), "00ABFF");
  EXPECT_EQ(from_hex("00ABff").value(), (Bytes{0x00, 0xab, 0xff}));
  EXPECT_FALSE(from_hex("abc"));
  EXPECT_FALSE(from_hex("zz"));
}

TEST(Encoding, Base64IsCanonical) {
  EXPECT_EQ(base64_encode(to_bytes("foob")), "Zm9vYg==");
  EXPECT_EQ(base64_encode(to_bytes("foob"), Base64Alphabet::kUrlNoPad), "Zm9vYg");
  EXPECT_EQ(base64_encode(Bytes{0xfb, 0xff}, Base64Alphabet::kUrlNoPad), "-_8");
  EXPECT_EQ(base64_decode("Zm9vYg==").value(), to_bytes("foob"));
  const char* rejected[] = {"Zm9vYg", "Zm9vYh==", "Zm9v Yg==", "Zm9vYg=", "-_8="};
  for (const char* text : rejected) EXPECT_FALSE(base64_decode(text)) << text;
  EXPECT_FALSE(base64_decode("Zm9vYg==", Base64Alphabet::kUrlNoPad));
  EXPECT_EQ(base64_decode("", Base64Alphabet::kStandard).value(), Bytes{});
}

TEST(Uuid, ParsesFormatsAndGeneratesVersion7) {
  auto u = Uuid::parse("0189ABCD-ef01-7234-8567-89abcdef0123");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->to_string(), "0189abcd-ef01-7234-8567-89abcdef0123");
  for (const char* bad : {"", "0189abcd-ef01-7234-8567-89abcdef012", "0189abcdef01-7234-8567-89abcdef0123-",
                          "0189abcd_ef01-7234-8567-89abcdef0123", "0189abcd-ef01-7234-8567-89abcdef012g"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
  ManualClock clock(0x0123456789ab);
  SeededRandom random(7);
  Uuid v = Uuid::v7(clock, random);
  EXPECT_EQ(v.version(), 7);
  EXPECT_EQ(v.bytes[8] & 0xc0, 0x80);
  EXPECT_EQ(v.to_string().substr(0, 13), "01234567-89ab");
  EXPECT_LT(Uuid::v7(clock, random).bytes[0], 2);
}

TEST(Sha256, TaggedDigestFramesFields) {
  // Empty-input digest of the standard.
  EXPECT_EQ(to_hex(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Bytes manual = to_bytes("tag");
  manual.push_back(0);
  put_be<uint64_t>(manual, 2);
  manual.push_back('a');
  manual.push_back('b');
  EXPECT_EQ(TaggedSha256("tag").field("ab").finish(), sha256(manual));
  // Framing keeps ("a","b") and ("ab","") apart.
  EXPECT_NE(TaggedSha256("t").field("a").field("b").finish(),
            TaggedSha256("t").field("ab").field("").finish());
}

TEST(Varint, StrictAndWideForms) {
  struct Case {
    Bytes in;
    bool ok;
    uint32_t value;
  } cases32[] = {
      {{0x80, 0x00}, true, 0},                        // non-minimal forms are fine
      {{0xff, 0xff, 0xff, 0xff, 0x0f}, true, UINT32_MAX},
      {{0xff, 0xff, 0xff, 0xff, 0x10}, false, 0},     // fifth byte above 15
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, false, 0},  // six bytes
  };
  for (const auto& c : cases32) {
    ByteReader r(c.in);
    auto v = r.uleb32_strict();
    ASSERT_EQ(v.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*v, c.value);
    }
  }
  for (__int128 v : {__int128{0}, __int128{-1}, __int128{1} << 100, -(__int128{1} << 126)}) {
    Bytes out;
    write_zigzag128(out, v);
    ByteReader r(out);
    auto back = r.zigzag128();
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == v);
    EXPECT_TRUE(r.at_end());
  }
  Bytes too_big(18, 0xff);
  too_big.push_back(0x04);
  EXPECT_EQ(ByteReader(too_big).uleb128().error(), ReadError::kOverflow);
}

TEST(PoisonMutex, ExceptionInsideTheLockPoisonsIt) {
  PoisonMutex m;
  { auto g = m.lock_raw(); }
  EXPECT_FALSE(m.poisoned());
  try {
    auto g = m.lock_raw();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.poisoned());
  EXPECT_DEATH(m.lock_or_die("state lock poisoned"), "state lock poisoned");
}

}  // namespace
}  // namespace support

#include "support/sql_name.h"

namespace {

TEST(SqlName, SlugAndHash) {
  EXPECT_EQ(support::derive_sql_name("db_", "Tasks", "abc", "table"), "db_tasks__ba7816bf8f01cfea");
  struct Case {
    const char* display;
    const char* slug;
  };
  const Case cases[] = {
      {"Meine Aufgaben!", "meine_aufgaben"},
      {"  Due   date  ", "due_date"},
      {"\xC3\x9C" "berblick", "berblick"},
      {"\xC3\x9C\xC3\x9F !?", "column"},
      {"", "column"},
      // Cut at 24 without a "_" left at the end.
      {"abcdefghijklmnopqrstuvw xyz", "abcdefghijklmnopqrstuvw"},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx"},
  };
  const std::string hash = support::sql_name_hash("p1");
  for (const auto& c : cases) {
    EXPECT_EQ(support::derive_sql_name("c_", c.display, "p1", "column"), std::string("c_") + c.slug + "__" + hash)
        << c.display;
  }
}

TEST(SqlName, Validity) {
  const std::string good = "db_tasks__ba7816bf8f01cfea";
  EXPECT_TRUE(support::is_valid_sql_name("db_", good, "abc"));
  const std::pair<std::string, std::string> bad[] = {
      {good, "abd"},
      {"DB_tasks__ba7816bf8f01cfea", "abc"},
      {"db__tasks__ba7816bf8f01cfea", "abc"},
      {"db_tasks___ba7816bf8f01cfea", "abc"},
      {"db_Tasks__ba7816bf8f01cfea", "abc"},
      {"db_" + std::string(25, 'a') + "__ba7816bf8f01cfea", "abc"},
      {"db_tasks__ba7816bf8f01cfe", "abc"},
      {"db_tasks__ba7816bf8f01cfea0", "abc"},
      {"db_tasks_ba7816bf8f01cfea", "abc"},
  };
  for (const auto& [name, id] : bad) EXPECT_FALSE(support::is_valid_sql_name("db_", name, id)) << name;
  EXPECT_TRUE(support::is_valid_sql_name("c_", "c_a__b__" + support::sql_name_hash("p"), "p")) << "split at the last __";
}

}  // namespace
