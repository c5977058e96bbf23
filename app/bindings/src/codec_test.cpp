// The buffer encoding as the application reads and writes it, the MorvaError
// lift, and equality and hashing of the generated records.
#include <gtest/gtest.h>

#include "morva/app/bindings/codec.h"
#include "morva/app/bindings/core_library.h"
#include "morva/app/bindings/handle_map.h"
#include "morva/app/bindings/records.h"
#include "testing/fake_core.h"

namespace morva::app::bindings {
namespace {

using testing::Bytes;
using testing::be32;
using testing::cat;
using testing::text_field;

template <class T>
Bytes encoded(const T& v) {
  auto b = encode_value(v);
  EXPECT_TRUE(b);
  return b ? *b : Bytes{};
}

TEST(Codec, WritesTheDocumentedForms) {
  EXPECT_EQ(encoded(std::string()), be32(0));
  EXPECT_EQ(encoded(std::string("abc")), (Bytes{0, 0, 0, 3, 'a', 'b', 'c'}));
  EXPECT_EQ(encoded(true), Bytes{1});
  EXPECT_EQ(encoded(uint32_t{1}), (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(encoded(int64_t{-1}), Bytes(8, 0xff));
  EXPECT_EQ(encoded(std::vector<std::string>{}), be32(0));
  EXPECT_EQ(encoded(std::optional<std::string>()), Bytes{0});
  EXPECT_EQ(encoded(std::optional<std::string>("")), (Bytes{1, 0, 0, 0, 0}));
  EXPECT_EQ(encoded(std::optional<int64_t>(1)), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(encoded(RowValue{RowValueKind::kText, "x"}), cat({be32(4), Bytes{1}, text_field("x")}));
}

TEST(Codec, ReadersFailWithTheirOwnCase) {
  struct Case {
    const char* name;
    Bytes bytes;
    BindingErrorKind expected;
  };
  const Case cases[] = {
      {"i32 with three bytes", Bytes{0, 0, 1}, BindingErrorKind::kBufferOverflow},
      {"string longer than the bytes", cat({be32(5), Bytes{'a'}}), BindingErrorKind::kBufferOverflow},
      {"negative count", be32(-1), BindingErrorKind::kMalformedValue},
      {"text that is not UTF-8", cat({be32(1), Bytes{0xff}}), BindingErrorKind::kMalformedValue},
      {"a spare byte", cat({be32(0), Bytes{0}}), BindingErrorKind::kIncompleteData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = lift_bytes<std::string>(c.bytes);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind, c.expected);
  }
  // Inside the third element of a sequence, the whole read fails.
  auto seq = lift_bytes<std::vector<std::optional<std::string>>>(cat({be32(3), Bytes{0}, Bytes{0}, Bytes{2}}));
  ASSERT_FALSE(seq);
  EXPECT_EQ(seq.error().kind, BindingErrorKind::kUnexpectedOptionalTag);
  auto kind = lift_bytes<RowValueKind>(be32(7));
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().kind, BindingErrorKind::kUnexpectedEnumCase);
}

TEST(Codec, ACountIsNeverTrustedBeyondTheBytesThatRemain) {
  // Two billion elements announced in eight bytes: refused before any
  // allocation, for sequences and maps alike.
  const Bytes huge = cat({be32(0x7fffffff), Bytes{0, 0, 0, 0}});
  auto seq = lift_bytes<std::vector<std::string>>(huge);
  ASSERT_FALSE(seq);
  EXPECT_EQ(seq.error().kind, BindingErrorKind::kBufferOverflow);
  auto map = lift_bytes<std::map<std::string, int64_t>>(huge);
  ASSERT_FALSE(map);
  EXPECT_EQ(map.error().kind, BindingErrorKind::kBufferOverflow);
  auto rows = lift_bytes<std::vector<RowPageRecord>>(huge);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, BindingErrorKind::kBufferOverflow);
}

TEST(Codec, ReadsBackWhatItWritesAndKeepsTheLaterOfARepeatedKey) {
  auto b = lift_bytes<bool>(Bytes{2});
  ASSERT_TRUE(b);
  EXPECT_TRUE(*b);
  auto m = lift_bytes<std::map<std::string, int64_t>>(
      cat({be32(2), text_field("a"), Bytes{0, 0, 0, 0, 0, 0, 0, 1}, text_field("a"), Bytes{0, 0, 0, 0, 0, 0, 0, 2}}));
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (std::map<std::string, int64_t>{{"a", 2}}));

  RowMigrationState state;
  state.database_id = "db";
  state.phase = RowMigrationPhase::kShadow;
  state.checkpoint = MigrationBackfillCheckpoint{"r9", 9, "hash", 3, 12, true};
  state.evidence = RowMigrationEvidence{"db", *state.checkpoint, *state.checkpoint, true, false};
  auto back = lift_bytes<RowMigrationState>(encoded(state));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, state);
}

TEST(MorvaErrorLift, ReadsEveryCaseAndRefusesTheRest) {
  struct Case {
    Bytes bytes;
    std::string expected;
  };
  const Case cases[] = {
      {be32(4), "morva::app::bindings::MorvaError.WrongPassphrase"},
      {cat({be32(6), be32(0)}), "morva::app::bindings::MorvaError.Other(message: \"\")"},
      {be32(0), "unexpectedEnumCase"},
      {be32(7), "unexpectedEnumCase"},
      {cat({be32(1), Bytes{0}}), "incompleteData"},
      {cat({be32(6), be32(3), Bytes{'a'}}), "bufferOverflow"},
  };
  for (const Case& c : cases) {
    auto e = lift_morva_error(c.bytes);
    EXPECT_EQ(e ? e->description() : std::string(e.error().case_name()), c.expected);
  }
  EXPECT_EQ(binding_error(BindingErrorKind::kBufferOverflow).description(),
            "Reading the requested value would read past the end of the buffer");
  EXPECT_EQ(binding_error(BindingErrorKind::kCorePanic, "as it was").description(), "as it was");
}

TEST(ValuesCompareAndHashMemberWise, RecordsAndErrors) {
  RowPageRecord a{"r1", "t", "k", 1, 2, {RowPageCell{"p", RowValue{RowValueKind::kText, "x"}}}};
  RowPageRecord b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<RowPageRecord>()(a), std::hash<RowPageRecord>()(b));
  b.cells[0].value.value = "y";
  EXPECT_NE(a, b);
  EXPECT_NE(std::hash<RowPageRecord>()(a), std::hash<RowPageRecord>()(b));

  const MorvaError locked{MorvaError::Kind::kVaultLocked, {}};
  EXPECT_EQ(locked, (MorvaError{MorvaError::Kind::kVaultLocked, {}}));
  EXPECT_NE(MorvaError::other("a"), MorvaError::other("b"));
  EXPECT_EQ(std::hash<MorvaError>()(MorvaError::other("a")), std::hash<MorvaError>()(MorvaError::other("a")));
}

TEST(BindingHandleMap, HandsOutIncreasingHandlesFromOneAndNeverReusesThem) {
  BindingHandleMap<std::shared_ptr<int>> map;
  auto object = std::make_shared<int>(7);
  EXPECT_EQ(map.insert(object), 1u);
  EXPECT_EQ(map.insert(object), 2u);
  EXPECT_EQ(object.use_count(), 3) << "the map holds its own references";
  ASSERT_TRUE(map.remove(1));
  EXPECT_EQ(map.insert(object), 3u);
  for (uint64_t stale : {uint64_t{0}, uint64_t{1}, uint64_t{9}}) {
    auto got = map.get(stale);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, BindingErrorKind::kUnexpectedStaleHandle);
    EXPECT_FALSE(map.remove(stale));
  }
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(**map.get(3), 7);
}

TEST(SecretText, ResultsThatCarrySecretsAreKnownByType) {
  static_assert(kHoldsSecret<VaultSession>);
  static_assert(kHoldsSecret<std::map<std::string, BatchToken>>);
  static_assert(kHoldsSecret<DeviceLinkResult>);
  static_assert(!kHoldsSecret<AttachmentMeta>);
  static_assert(!kHoldsSecret<std::vector<std::string>>);
  SUCCEED();
}

TEST(SecretText, IsWipedWhenItGoes) {
  std::string source = "correct horse";
  SecretText s = SecretText::take(source);
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(s.view(), "correct horse");
  SecretText copy = s;
  s.wipe();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(copy.view(), "correct horse");
}

}  // namespace
}  // namespace morva::app::bindings
