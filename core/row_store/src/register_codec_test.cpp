#include "morva/row_store/register_codec.h"

#include <gtest/gtest.h>

#include "morva/row_store/batch_json.h"

namespace morva::row_store {
namespace {

using support::Bytes;
using support::ByteView;

FieldStamp stamp(uint64_t hlc, std::string actor = "a", std::string op = "op") { return {hlc, actor, op}; }

std::string error_of(const Result<RegisterState>& r) { return r ? "<ok>" : r.error().text(); }

RegisterState sample() {
  RegisterState s;
  s.fields["b"] = stamp(5);
  s.fields["a"] = stamp(5);
  s.fields["c"] = stamp(9, "z");
  s.values["a"] = {RowValueKind::kText, ""};
  s.values["b"] = {RowValueKind::kNull, std::nullopt};
  s.values["c"] = {RowValueKind::kJson, "[1]"};
  s.deletion = RowDeletionChange{false, stamp(7)};
  return s;
}

std::optional<ByteView> column(const std::optional<std::string>& json) {
  if (!json) return std::nullopt;
  return support::as_bytes(*json);
}

TEST(RegisterCodec, EmptyRegisterIsNineteenBytesAndRoundTrips) {
  auto blob = register_codec::encode({});
  ASSERT_TRUE(blob);
  const Bytes expected = {'M', 'R', 'V', 'S', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(*blob, expected);
  EXPECT_EQ(*register_codec::encode_fresh({}), expected);
  EXPECT_EQ(*decode_row_register(*blob, std::nullopt), RegisterState{});
}

TEST(RegisterCodec, EncodingIsCanonicalAndSharesStamps) {
  RegisterState a = sample();
  RegisterState b;  // same content, other insertion order
  b.values["c"] = a.values["c"];
  b.fields["c"] = a.fields["c"];
  b.values["b"] = a.values["b"];
  b.values["a"] = a.values["a"];
  b.fields["a"] = a.fields["a"];
  b.fields["b"] = a.fields["b"];
  b.deletion = a.deletion;
  auto ea = register_codec::encode(a);
  ASSERT_TRUE(ea) << ea.error().text();
  EXPECT_EQ(*ea, *register_codec::encode(b));
  EXPECT_EQ((*ea)[6], 3) << "three distinct stamps, the shared one once";
  auto back = decode_row_register(*ea, support::as_bytes(deletion_to_json(*a.deletion)));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, a);

  std::vector<RowFieldChange> changes = {{"z", {RowValueKind::kInteger, "1"}, stamp(3)},
                                         {"m", {RowValueKind::kText, "x"}, stamp(3)}};
  RegisterState equivalent;
  for (const auto& c : changes) {
    equivalent.fields[c.fieldId] = c.stamp;
    equivalent.values[c.fieldId] = c.value;
  }
  auto fresh = register_codec::encode_fresh(changes);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, *register_codec::encode(equivalent));
  changes.push_back(changes[0]);
  EXPECT_EQ(register_codec::encode_fresh(changes).error().text(),
            "invalid row-store schema: fresh row register has invalid or duplicate field ids");
}

TEST(RegisterCodec, EncodeRefusesWhatCannotBeRead) {
  struct Case {
    const char* what;
    std::function<void(RegisterState&)> edit;
    std::string error;
  };
  const Case cases[] = {
      {"top bit hlc", [](RegisterState& s) { s.fields["a"].hlc = 1ull << 63; }, "row register stamp is incomplete"},
      {"empty actor", [](RegisterState& s) { s.fields["a"].actorPub = ""; }, "row register stamp is incomplete"},
      {"null with text", [](RegisterState& s) { s.values["b"].value = "x"; },
       "row value must be absent exactly for null and present for every other kind"},
      {"text without text", [](RegisterState& s) { s.values["a"].value.reset(); },
       "row value must be absent exactly for null and present for every other kind"},
      {"empty field id", [](RegisterState& s) { s.fields[""] = stamp(1); },
       "field id is invalid or exceeds maximum size"},
      {"too many stamps",
       [](RegisterState& s) {
         for (int i = 0; i < 1025; ++i) s.fields["f" + std::to_string(i)] = stamp(100 + i);
       },
       "row register has too many fields or values"},
  };
  for (const auto& c : cases) {
    auto s = sample();
    c.edit(s);
    auto r = register_codec::encode(s);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), "invalid row-store schema: " + c.error) << c.what;
  }
}

TEST(RegisterCodec, DecoderRefusesDamagedBlobs) {
  auto s = sample();
  s.deletion.reset();
  const Bytes good = *register_codec::encode(s);
  auto with = [&](std::function<void(Bytes&)> edit) {
    Bytes b = good;
    edit(b);
    return decode_row_register(b, std::nullopt);
  };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> edit;
    std::string error;
  };
  const Case cases[] = {
      {"trailing byte", [](Bytes& b) { b.push_back(0); }, "row register has trailing bytes"},
      {"last byte cut", [](Bytes& b) { b.pop_back(); }, "row register is truncated"},
      {"magic only", [](Bytes& b) { b.resize(4); }, "row register is truncated"},
      {"version", [](Bytes& b) { b[4] = 2; }, "row register codec version is unsupported"},
      {"reserved", [](Bytes& b) { b[5] = 1; }, "row register reserved byte is nonzero"},
      {"stamp count", [](Bytes& b) { b[6] = 0x02; b[7] = 0x04; }, "stamp count exceeds maximum"},
      {"deletion tag", [](Bytes& b) { b.back() = 3; }, "row deletion tag is invalid"},
      {"huge string", [](Bytes& b) { b[18] = 0xff; b[19] = 0xff; b[20] = 0xff; },
       "stamp actor exceeds maximum size"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(with(c.edit)), "invalid row-store schema: " + c.error) << c.what;
  }
  // Every prefix fails cleanly; none reads past its bytes.
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(decode_row_register(ByteView(good.data(), n), std::nullopt)) << n;
  }
}

TEST(RegisterCodec, DeletionColumnMustAgreeWithTheBlob) {
  auto s = sample();
  s.deletion = RowDeletionChange{true, stamp(7)};
  const Bytes blob = *register_codec::encode(s);
  EXPECT_EQ(error_of(decode_row_register(blob, std::nullopt)),
            "invalid row-store schema: binary row register and legacy deletion stamp disagree");
  EXPECT_EQ(error_of(decode_row_register(blob, column(deletion_to_json({false, stamp(7)})))),
            "invalid row-store schema: binary row register and legacy deletion stamp disagree");
  EXPECT_EQ(error_of(decode_row_register(blob, column(std::string("{}")))),
            "invalid row-store schema: binary row register has an invalid legacy deletion stamp");
  s.deletion.reset();
  EXPECT_EQ(error_of(decode_row_register(*register_codec::encode(s), column(deletion_to_json({true, stamp(7)})))),
            "invalid row-store schema: binary row register and legacy deletion stamp disagree");
}

TEST(RegisterCodec, OlderJsonFormsAreStillRead) {
  const std::string del = deletion_to_json({true, stamp(4)});
  EXPECT_EQ(del, R"({"deleted":true,"stamp":{"hlc":4,"actorPub":"a","opId":"op"}})");
  auto empty_map = decode_row_register(support::as_bytes(std::string("{}")), column(del));
  ASSERT_TRUE(empty_map);
  EXPECT_TRUE(empty_map->fields.empty());
  EXPECT_EQ(empty_map->deletion, (RowDeletionChange{true, stamp(4)}));

  const std::string object =
      R"({"fields":{"x":{"hlc":2,"actorPub":"a","opId":"op"}},"values":{"x":{"kind":"text","value":"v"}},)"
      R"("deletion":{"deleted":false,"stamp":{"hlc":3,"actorPub":"a","opId":"op"}},"other":1})";
  auto reg = decode_row_register(support::as_bytes(object), column(del));
  ASSERT_TRUE(reg) << reg.error().text();
  EXPECT_EQ(reg->values.at("x"), (RowValue{RowValueKind::kText, "v"}));
  EXPECT_EQ(reg->deletion, (RowDeletionChange{false, stamp(3)})) << "the object's own record wins";

  EXPECT_EQ(error_of(decode_row_register({}, std::nullopt)), "invalid row-store schema: legacy row register is malformed");
  auto bad_column = decode_row_register(support::as_bytes(std::string("{}")), column(std::string("[")));
  ASSERT_FALSE(bad_column);
  EXPECT_EQ(bad_column.error().kind(), RowStoreError::Kind::Serialization);
}

}  // namespace
}  // namespace morva::row_store
