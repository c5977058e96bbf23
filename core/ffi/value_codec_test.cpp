#include "morva/ffi/value_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ffi/interface_records.h"
#include "morva/ffi/morva_error.h"

namespace morva::ffi {
namespace {

using namespace records;  // NOLINT: the records are the subject here

using Bytes = std::vector<uint8_t>;

Bytes take_bytes(CallBuffer b) {
  Bytes out(b.data, b.data + b.length);
  release_buffer(b);
  return out;
}

template <class T>
Bytes encode(const T& v) {
  return take_bytes(lower_value<T>(v));
}

template <class T>
std::string lift_error(const Bytes& bytes) {
  auto r = lift_bytes<T>(bytes);
  EXPECT_FALSE(r.has_value());
  return r ? std::string() : r.error().message;
}

TEST(ValueEncoding, GoldenForms) {
  EXPECT_EQ(encode<std::optional<std::string>>(std::nullopt), (Bytes{0}));
  EXPECT_EQ(encode<std::optional<std::string>>(std::string()), (Bytes{1, 0, 0, 0, 0}));
  EXPECT_EQ(encode<std::vector<std::string>>({}), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(encode<std::string>("abc"), (Bytes{0, 0, 0, 3, 0x61, 0x62, 0x63}));
  EXPECT_EQ(encode<int64_t>(-2), (Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}));
  EXPECT_EQ(encode<uint16_t>(0x0102), (Bytes{1, 2}));
  EXPECT_EQ(encode<std::vector<uint8_t>>({9}), (Bytes{0, 0, 0, 1, 9}));
  EXPECT_EQ((encode<std::map<std::string, int64_t>>({{"a", 1}})),
            (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 'a', 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(ValueEncoding, MorvaErrorGoldenForms) {
  EXPECT_EQ(take_bytes(lower_morva_error({MorvaError::Kind::kWrongPassphrase, ""})), (Bytes{0, 0, 0, 4}));
  EXPECT_EQ(take_bytes(lower_morva_error(MorvaError::other("x"))), (Bytes{0, 0, 0, 6, 0, 0, 0, 1, 0x78}));
  EXPECT_EQ(take_bytes(lower_morva_error({MorvaError::Kind::kVaultLocked, ""})), (Bytes{0, 0, 0, 1}));
}

TEST(ValueEncoding, InternalErrorsBecomeMorvaErrors) {
  using E = error::Error;
  using K = MorvaError::Kind;
  struct Case {
    E internal;
    MorvaError expected;
  };
  const Case cases[] = {
      {E::vault_locked(), {K::kVaultLocked, ""}},
      {E::vault_already_initialized(), {K::kVaultAlreadyInitialized, ""}},
      {E::vault_not_initialized(), {K::kVaultNotInitialized, ""}},
      {E::wrong_passphrase(), {K::kWrongPassphrase, ""}},
      {E::not_found(), {K::kNotFound, ""}},
      {E::db("disk I/O error", 10), MorvaError::other("database error: disk I/O error")},
      {E::serialization("bad json"), MorvaError::other("serialization error: bad json")},
      {E::crypto("structure doc is not valid UTF-8"),
       MorvaError::other("encryption error: structure doc is not valid UTF-8")},
      {E::keyring("no keychain"), MorvaError::other("keychain error: no keychain")},
      {E::base64("invalid padding"), MorvaError::other("base64 decode error: invalid padding")},
      {E::relay("timeout"), MorvaError::other("relay error: timeout")},
      {E::io("no such file", 2), MorvaError::other("io error: no such file")},
  };
  for (const Case& c : cases) {
    E copy = c.internal;
    EXPECT_EQ(to_morva_error(std::move(copy)), c.expected) << c.internal.text();
  }
  EXPECT_EQ(take_bytes(lower_morva_error(to_morva_error(E::wrong_passphrase()))), (Bytes{0, 0, 0, 4}));
  EXPECT_EQ(take_bytes(lower_morva_error(to_morva_error(E::not_found()))), (Bytes{0, 0, 0, 5}));
}

TEST(ValueEncoding, ReadFailuresCarryTheExactTexts) {
  struct Case {
    const char* what;
    std::string message;
  };
  EXPECT_EQ(lift_error<std::optional<std::string>>({1, 0, 0, 0, 0, 7}),
            "junk data left in buffer after lifting (count: 1)");
  EXPECT_EQ(lift_error<std::optional<std::string>>({2}), "unexpected tag byte for Option");
  EXPECT_EQ(lift_error<std::vector<std::string>>({0xff, 0xff, 0xff, 0xff}),
            "out of range integral type conversion attempted");
  EXPECT_EQ(lift_error<std::string>({0, 0, 0, 5, 'a'}), "not enough bytes remaining in buffer (1 < 5)");
  EXPECT_EQ(lift_error<uint64_t>({0, 0}), "not enough bytes remaining in buffer (2 < 8)");
  EXPECT_EQ(lift_error<bool>({2}), "unexpected byte for Boolean");
  EXPECT_EQ(lift_error<std::vector<std::string>>({0, 0, 0, 2, 0, 0, 0, 0, 0xff}),
            "not enough bytes remaining in buffer (1 < 4)");
}

TEST(ValueEncoding, Utf8FaultsAreDescribedLikeTheStrictDecoder) {
  struct Case {
    Bytes text;
    const char* message;
  };
  const Case cases[] = {
      {{'a', 0x80}, "invalid utf-8 sequence of 1 bytes from index 1"},
      {{0xc0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xe2, 0x82}, "incomplete utf-8 byte sequence from index 0"},
      {{0xe2, 0x82, 'a'}, "invalid utf-8 sequence of 2 bytes from index 0"},
      {{0xed, 0xa0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {{'x', 0xf0, 0x9f, 0x98, 'y'}, "invalid utf-8 sequence of 3 bytes from index 1"},
      {{0xf4, 0x90, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {{0xf0, 0x9f, 0x98}, "incomplete utf-8 byte sequence from index 0"},
  };
  for (const Case& c : cases) {
    auto fault = utf8_fault(c.text);
    ASSERT_TRUE(fault.has_value()) << c.message;
    EXPECT_EQ(*fault, c.message);
    Bytes nested{0, 0, 0, static_cast<uint8_t>(c.text.size())};
    nested.insert(nested.end(), c.text.begin(), c.text.end());
    EXPECT_EQ(lift_error<std::string>(nested), c.message);
  }
  EXPECT_FALSE(utf8_fault(support::as_bytes("h\xc3\xa9llo \xf0\x9f\x98\x80")).has_value());
}

TEST(RecordEncoding, GoldenFormsOfRecordsAndEnums) {
  EXPECT_EQ(encode(RowValue{RowValueKind::Null, std::nullopt}), (Bytes{0, 0, 0, 1, 0}));
  EXPECT_EQ(lift_error<RowValue>({0, 0, 0, 7, 0}), "Invalid RowValueKind enum value: 7");
  EXPECT_EQ(lift_error<LogicalType>({0, 0, 0, 0}), "Invalid LogicalType enum value: 0");
  EXPECT_EQ(lift_error<ColumnSchema>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}),
            "unexpected byte for Boolean");

  RowMigrationState state;
  state.database_id = "d";
  state.phase = RowMigrationPhase::Dual;
  EXPECT_EQ(encode(state), (Bytes{0, 0, 0, 1, 'd', 0, 0, 0, 5, 0, 0, 0, 0}));

  AttachmentMeta meta{"i", std::nullopt, "n", "m", 3, "c", std::nullopt};
  EXPECT_EQ(encode(meta), (Bytes{0, 0, 0, 1, 'i', 0, 0, 0, 0, 1, 'n', 0, 0, 0, 1, 'm',
                                 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 'c', 0}));
  EXPECT_EQ((encode<std::map<std::string, BatchToken>>({})), (Bytes{0, 0, 0, 0}));
}

TEST(RecordEncoding, NestedRecordsRoundTripAndEveryTruncationFails) {
  RowOpBatch batch;
  batch.version = 2;
  batch.op_id = "op";
  batch.database_id = "db";
  batch.schema_revision = 7;
  batch.actor_pub = "pk";
  batch.hlc = 99;
  RowChange change;
  change.row_id = "r1";
  change.fields.push_back(RowFieldChange{"f", RowValue{RowValueKind::Text, "t\xc3\xa9"}, FieldStamp{5, "pk", "op"}});
  change.deletion = RowDeletionChange{true, FieldStamp{6, "pk", "op"}};
  batch.changes = {change, RowChange{"r2", {}, std::nullopt}};

  Bytes bytes = encode(batch);
  auto back = lift_bytes<RowOpBatch>(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, batch);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Bytes prefix(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    EXPECT_FALSE(lift_bytes<RowOpBatch>(prefix).has_value()) << "cut at " << cut;
  }

  RowMigrationState full;
  full.database_id = "d";
  full.phase = RowMigrationPhase::Verified;
  full.preflight = MigrationPreflightReport{"d", "nb", 1, 2, 3, 4, 5, 6, 3, false, {"missing_default_notebook"}};
  full.reason = "why";
  full.checkpoint = MigrationBackfillCheckpoint{"r9", 10, "hash", 7, -1, true};
  full.evidence = RowMigrationEvidence{"d", *full.checkpoint, *full.checkpoint, true, false};
  auto again = lift_bytes<RowMigrationState>(encode(full));
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(*again, full);
}

}  // namespace
}  // namespace morva::ffi
