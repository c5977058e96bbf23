#include "morva/codecs/sync/digests.h"
#include "morva/row_store/schema.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morva::codecs {
namespace {

NoteSnapshotRegister reg(std::string note, std::string field, std::optional<support::Bytes> value, int64_t wall,
                         int64_t counter, support::Bytes actor, bool tomb) {
  return {std::move(note), std::move(field), std::move(value), wall, counter, std::move(actor), tomb};
}

std::string hash_of(std::string_view nb, int64_t upto, const std::vector<NoteSnapshotRegister>& regs) {
  auto h = note_snapshot_hasher(nb, upto, regs.size());
  for (const auto& r : regs) hash_note_snapshot_register(h, r);
  return finish_note_snapshot_hash(std::move(h));
}

TEST(NoteSnapshotHash, MatchesTheFramedStream) {
  // Reference digests computed independently over the framed byte stream.
  EXPECT_EQ(hash_of("nb1", 5, {}), "502a525949906d0cdedc8c4a5bf2be70a4a59a3472b91eb8309eaaff7529c5cf");
  const std::string text_a = R"({"kind":"text","value":"A"})";
  const std::vector<NoteSnapshotRegister> two{
      reg("n1", "title", support::Bytes(text_a.begin(), text_a.end()), -2, 3, {1, 2}, false),
      reg("n2", "x", std::nullopt, 0, 0, {}, true)};
  EXPECT_EQ(hash_of("nb1", -1, two), "7310ea37bb0814bf7ff976eaaa2b2a038150f1b5505d0ece2660dffd56b31cb0");
}

TEST(NoteSnapshotHash, EveryFieldAndTheOrderCount) {
  const auto base = reg("note", "field", support::Bytes{}, 1, 2, {9}, false);
  const std::string h = hash_of("nb", 0, {base});
  EXPECT_EQ(h.size(), 64u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto absent = base;
  absent.value.reset();
  auto shifted = base;
  shifted.noteId = "not";
  shifted.fieldId = "efield";
  auto other = reg("a", "b", std::nullopt, 0, 0, {}, true);
  const std::string variants[] = {
      hash_of("nb", 0, {absent}), hash_of("nb", 0, {shifted}), hash_of("nb", 1, {base}), hash_of("nc", 0, {base}),
      hash_of("nb", 0, {base, other}), hash_of("nb", 0, {other, base}),
  };
  for (const auto& v : variants) EXPECT_NE(v, h);
  EXPECT_NE(variants[4], variants[5]);
  EXPECT_EQ(hash_of("nb", 0, {base}), h);
}

// The short hash and derived names are the row store's schema code; these
// cases hold them to the stored-name form the sync side relies on.
TEST(ShortHashAndSqlNamesConformance, SlugsAndFallbacks) {
  using row_store::schema::derive_sql_name;
  using row_store::schema::short_hash;
  EXPECT_EQ(short_hash("db-1"), "68150cfc45bd62a7");
  EXPECT_EQ(short_hash(""), "e3b0c44298fc1c14");
  const std::pair<std::string_view, std::string_view> slugs[] = {
      {"Projects & Tasks", "projects_tasks"},
      {"  __Hello__  ", "hello"},
      {"\xC3\x84rger", "rger"},
      {"!!!", "table"},
      {"", "table"},
      {"abcdefghijklmnopqrstuvwxyzABCD", "abcdefghijklmnopqrstuvwx"},
      {"a\xE2\x80\x94\xE2\x80\x94" "b", "a_b"},
  };
  for (const auto& [display, slug] : slugs) {
    EXPECT_EQ(derive_sql_name("db_", display, "db-1", "table"), "db_" + std::string(slug) + "__68150cfc45bd62a7")
        << display;
  }
  EXPECT_EQ(derive_sql_name("c_", "Due date", "", "column"), "c_due_date__e3b0c44298fc1c14");
}

TEST(StoredIntegersConformance, NegativeValuesAreSchemaErrors) {
  using row_store::schema::i64_to_u64;
  auto bad = i64_to_u64(-1, "schema revision");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid row-store schema: negative schema revision");
  EXPECT_EQ(i64_to_u64(0, "x").value(), 0u);
  EXPECT_EQ(i64_to_u64(INT64_MAX, "x").value(), static_cast<uint64_t>(INT64_MAX));
}

TEST(StateVectorBytes, LebAndZigzagInPeerOrder) {
  auto bytes_of = [](const PeerCounters& vv) {
    support::Bytes out;
    append_state_vector(out, vv);
    return out;
  };
  EXPECT_EQ(bytes_of({}), (support::Bytes{0x00}));
  EXPECT_EQ(bytes_of({{1, 5}}), (support::Bytes{0x01, 0x01, 0x0A}));
  EXPECT_EQ(bytes_of({{1, -1}}), (support::Bytes{0x01, 0x01, 0x01}));
  EXPECT_EQ(bytes_of({{1, 2147483647}}), (support::Bytes{0x01, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F}));
  EXPECT_EQ(bytes_of({{1, -2147483648}}), (support::Bytes{0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
  EXPECT_EQ(bytes_of({{UINT64_MAX, 0}}),
            (support::Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}));
  EXPECT_EQ(bytes_of({{9, 1}, {2, 1}}), (support::Bytes{0x02, 0x02, 0x02, 0x09, 0x02}));
  PeerCounters many;
  for (uint64_t p = 0; p < 128; ++p) many[p] = 0;
  auto b = bytes_of(many);
  EXPECT_EQ(b[0], 0x80);
  EXPECT_EQ(b[1], 0x01);
  support::Bytes prefix{0xAA};
  append_state_vector(prefix, {});
  EXPECT_EQ(prefix, (support::Bytes{0xAA, 0x00}));
}

TEST(SqlCells, EachStorageClass) {
  const std::pair<SqlValue, SqlCell> cases[] = {
      {std::monostate{}, {"null", std::nullopt}},
      {int64_t{0}, {"integer", "0"}},
      {INT64_MIN, {"integer", "-9223372036854775808"}},
      {3.0, {"real", "3"}},
      {0.1, {"real", "0.1"}},
      {1e21, {"real", "1000000000000000000000"}},
      {1e-7, {"real", "0.0000001"}},
      {-0.0, {"real", "-0"}},
      {std::numeric_limits<double>::infinity(), {"real", "inf"}},
      {-std::numeric_limits<double>::infinity(), {"real", "-inf"}},
      {std::string(" a "), {"text", " a "}},
      {std::string(), {"text", ""}},
      {support::Bytes{0xFF}, {"blob", "/w=="}},
      {support::Bytes{1, 2}, {"blob", "AQI="}},
      {support::Bytes{}, {"blob", ""}},
  };
  for (const auto& [value, cell] : cases) EXPECT_EQ(sql_cell(value), cell) << cell.kind << " " << *cell.value;
  EXPECT_EQ(sql_cell(std::numeric_limits<double>::max()).value->size(), 309u);
}

}  // namespace
}  // namespace morva::codecs
