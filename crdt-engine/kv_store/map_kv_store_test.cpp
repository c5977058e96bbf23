#include "sevo/kv_store/map_kv_store.h"

#include <gtest/gtest.h>

#include "sevo/kv_store/kv_test_util.h"

namespace sevo {
namespace {

using namespace sevo::testing;

ByteView b(std::string_view s) { return support::as_bytes(s); }
SharedBytes sb(std::string_view s) { return SharedBytes::copy_of(s); }

TEST(MapKvStore, GoldenExport) {
  MapKvStore s;
  s.set(b("a"), sb("1"));
  s.set(b("ab"), sb("2"));
  s.set(b("b"), sb("3"));
  // "a" is a prefix of "ab", so the shared prefix is written as 0.
  EXPECT_EQ(s.export_all().to_vec(),
            (Bytes{0x01, 'a', 0x01, '1', 0x00, 0x02, 'a', 'b', 0x01, '2', 0x00, 0x01, 'b', 0x01, '3'}));

  MapKvStore e;
  e.set(b(""), sb("x"));
  e.set(b("a"), sb("y"));
  Bytes want = {0x00, 0x01, 'x', 0x00, 0x01, 'a', 0x01, 'y'};
  EXPECT_EQ(e.export_all().to_vec(), want);
  MapKvStore back;
  ASSERT_TRUE(back.import_all(SharedBytes(want)));
  EXPECT_EQ(back.get(b(""))->chars(), "x");
  EXPECT_EQ(back.get(b("a"))->chars(), "y");
  EXPECT_TRUE(MapKvStore().export_all().empty());
}

TEST(MapKvStore, EmptyValuesAreValues) {
  MapKvStore s;
  s.set(b("k"), SharedBytes());
  EXPECT_TRUE(s.contains_key(b("k")));
  EXPECT_EQ(s.get(b("k"))->size(), 0u);
  EXPECT_FALSE(s.compare_and_swap(b("k"), std::nullopt, sb("v")));
  EXPECT_TRUE(s.compare_and_swap(b("k"), SharedBytes(), sb("v")));
  EXPECT_EQ(s.remove(b("k"))->chars(), "v");
  EXPECT_TRUE(s.is_empty());
}

TEST(MapKvStore, RoundTripAndScansMatchAMap) {
  std::mt19937 rng(5);
  MapKvStore s;
  Model m;
  for (int i = 0; i < 300; ++i) {
    std::string k = random_key(rng, 300 * (i % 7 == 0) + 5);
    std::string v(rng() % 4, 'v');
    s.set(b(k), sb(v));
    m[k] = v;
  }
  MapKvStore back;
  ASSERT_TRUE(back.import_all(s.export_all()));
  for (int q = 0; q < 100; ++q) {
    Bound lo = random_bound(rng), hi = random_bound(rng);
    auto it = back.scan(lo, hi);
    ASSERT_EQ(drain_both_ends(rng, [&] { return it->next(); }, [&] { return it->next_back(); }),
              model_scan(m, lo, hi));
  }
  EXPECT_EQ(back.len(), m.size());
}

TEST(MapKvStore, ImportErrorsKeepWhatWasRead) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
    size_t kept;
  } cases[] = {
      {"length cut", {0x81}, "failed to fill whole buffer", 0},
      {"key past end", {0x05, 'a'}, "failed to fill whole buffer", 0},
      {"value past end", {0x01, 'a', 0x03, 'x'}, "failed to fill whole buffer", 0},
      {"too long varint", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02},
       "The number being read is larger than can be represented", 0},
      {"prefix too long", {0x01, 'a', 0x00, 0x05, 0x00, 0x00}, "shared prefix longer than the previous key", 1},
      {"second entry cut", {0x01, 'a', 0x00, 0x00}, "failed to fill whole buffer", 1},
  };
  for (const auto& c : cases) {
    MapKvStore s;
    auto r = s.import_all(SharedBytes(c.bytes));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), SevoError::Kind::DecodeError) << c.name;
    EXPECT_EQ(r.error().text(), c.error) << c.name;
    EXPECT_EQ(s.len(), c.kept) << c.name;
  }
}

}  // namespace
}  // namespace sevo
