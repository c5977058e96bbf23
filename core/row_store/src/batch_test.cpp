#include "morva/row_store/batch.h"

#include <gtest/gtest.h>

#include "morva/row_store/batch_json.h"
#include "testing/row_fixture.h"

namespace morva::row_store {
namespace {

using testing::BatchBuilder;

RowOpBatch sample() { return BatchBuilder("op1", 10).set("r1", "p", testing::text("x")).remove("r2").build(); }

TEST(BatchShape, RefusesMalformedBatches) {
  struct Case {
    const char* what;
    std::function<void(RowOpBatch&)> edit;
    std::optional<int64_t> relay_seq;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"valid", [](RowOpBatch&) {}, std::nullopt, ""},
      {"valid remote", [](RowOpBatch&) {}, 0, ""},
      {"version 2", [](RowOpBatch& b) { b.version = 2; }, std::nullopt, "invalid row batch"},
      {"no changes", [](RowOpBatch& b) { b.changes.clear(); }, std::nullopt, "invalid row batch"},
      {"revision 0", [](RowOpBatch& b) { b.schemaRevision = 0; }, std::nullopt, "invalid row batch"},
      {"hlc 0", [](RowOpBatch& b) { b.hlc = 0; }, std::nullopt, "invalid row batch"},
      {"hlc top bit", [](RowOpBatch& b) { b.hlc = 1ull << 63; }, std::nullopt, "invalid row batch"},
      {"empty actor", [](RowOpBatch& b) { b.actorPub.clear(); }, std::nullopt, "invalid row batch"},
      {"negative sequence", [](RowOpBatch&) {}, -1, "invalid row batch"},
      {"same row twice", [](RowOpBatch& b) { b.changes[1].rowId = "r1"; }, std::nullopt,
       "row batch contains an empty or duplicate row id"},
      {"same field twice", [](RowOpBatch& b) { b.changes[0].fields.push_back(b.changes[0].fields[0]); },
       std::nullopt, "row batch contains an empty or duplicate field id"},
      {"field of the batch hlc", [](RowOpBatch& b) { b.changes[0].fields[0].stamp.hlc = 10; }, std::nullopt, ""},
      {"field above the batch hlc", [](RowOpBatch& b) { b.changes[0].fields[0].stamp.hlc = 11; }, std::nullopt,
       "row field stamp is outside its batch scope"},
      {"other actor", [](RowOpBatch& b) { b.changes[0].fields[0].stamp.actorPub = "x"; }, std::nullopt,
       "row field stamp is outside its batch scope"},
      {"deletion of another op", [](RowOpBatch& b) { b.changes[1].deletion->stamp.opId = "x"; }, std::nullopt,
       "row field stamp is outside its batch scope"},
  };
  for (const auto& c : cases) {
    auto b = sample();
    c.edit(b);
    auto r = validate_batch_shape(b, c.relay_seq);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().text(), "invalid row-store schema: " + c.error) << c.what;
    }
  }
  // More than 32 field ids out of order take the hash-set path.
  auto wide = BatchBuilder("op1", 10);
  for (int i = 40; i > 0; --i) wide.set("r", "f" + std::to_string(i), testing::text("x"));
  EXPECT_TRUE(validate_batch_shape(wide.batch, std::nullopt));
  wide.set("r", "f7", testing::text("y"));
  EXPECT_FALSE(validate_batch_shape(wide.batch, std::nullopt));
}

TEST(BatchShape, StampOrder) {
  EXPECT_EQ(stamp_cmp({10, "a", "a"}, {9, "z", "z"}), std::strong_ordering::greater);
  EXPECT_EQ(stamp_cmp({9, "ab", "z"}, {9, "b", "a"}), std::strong_ordering::less);
  EXPECT_EQ(stamp_cmp({9, "a", "a"}, {9, "ab", "a"}), std::strong_ordering::less) << "a prefix sorts first";
  EXPECT_EQ(stamp_cmp({9, "a", "op2"}, {9, "a", "op1"}), std::strong_ordering::greater);
  EXPECT_EQ(stamp_cmp({9, "a", "op"}, {9, "a", "op"}), std::strong_ordering::equal);
  EXPECT_EQ(stamp_cmp({1ull << 63, "a", "a"}, {1, "a", "a"}), std::strong_ordering::greater) << "unsigned";
}

TEST(BatchFields, BuiltinsAndPropertiesConvertForTheirColumns) {
  LiveColumns live{{"p", {"c_p__0123456789abcdef", LogicalType::Number}},
                   {"_title", {"c_t__0123456789abcdef", LogicalType::Number}}};
  auto columns = prepare_batch_columns(live);
  EXPECT_EQ(*columns.at("_title").quoted, "\"_title\"") << "a property named like a built-in is shadowed";
  struct Case {
    std::string field;
    RowValue value;
    std::optional<SqlValue> out;
    std::string error;
  };
  const Case cases[] = {
      {"_created_at", {RowValueKind::kInteger, "+42"}, SqlValue(int64_t{42}), ""},
      {"_created_at", {RowValueKind::kInteger, "-0"}, SqlValue(int64_t{0}), ""},
      {"_created_at", {RowValueKind::kInteger, "-1"}, std::nullopt, "timestamp must not be negative"},
      {"_created_at", {RowValueKind::kInteger, ""}, std::nullopt, "invalid timestamp value"},
      {"_created_at", {RowValueKind::kInteger, "+"}, std::nullopt, "invalid timestamp value"},
      {"_updated_at", {RowValueKind::kInteger, " 42"}, std::nullopt, "invalid timestamp value"},
      {"_updated_at", {RowValueKind::kInteger, std::nullopt}, std::nullopt, "timestamp is missing"},
      {"_updated_at", {RowValueKind::kText, "42"}, std::nullopt, "built-in timestamp requires an integer value"},
      {"_has_body", {RowValueKind::kBoolean, "1"}, std::nullopt, "_has_body has no physical SQL column"},
      {"nope", {RowValueKind::kText, "x"}, std::nullopt, "row field is not in database schema"},
      {"p", {RowValueKind::kReal, "2.5"}, SqlValue(2.5), ""},
      {"_title", {RowValueKind::kText, "T"}, SqlValue(std::string("T")), ""},
      {"_title", {RowValueKind::kNull, std::nullopt}, std::nullopt, "built-in text field requires a text value"},
      {"_sort_key", {RowValueKind::kNull, std::nullopt}, std::nullopt, "built-in text field requires a text value"},
      {"_sort_key", {RowValueKind::kBoolean, "1"}, std::nullopt, "row value kind does not match text column"},
  };
  for (const auto& c : cases) {
    auto b = BatchBuilder("op", 5).set("r", c.field, c.value).build();
    auto r = validate_batch_fields(b, columns);
    if (c.out) {
      ASSERT_TRUE(r) << c.field << ": " << r.error().text();
      EXPECT_EQ(r->at(0).value, *c.out) << c.field;
    } else {
      ASSERT_FALSE(r) << c.field;
      EXPECT_EQ(r.error().text(), "invalid row-store schema: " + c.error) << c.field;
    }
  }
}

TEST(BatchJson, WritesTheFixedFormAndReadsItBack) {
  auto b = BatchBuilder("op1", 10).set("r1", "p", {RowValueKind::kNull, std::nullopt}).remove("r2").build();
  const std::string json = batch_to_json(b);
  EXPECT_EQ(json,
            R"({"version":1,"opId":"op1","databaseId":"db1","schemaRevision":1,"actorPub":"actor-a","hlc":10,)"
            R"("changes":[{"rowId":"r1","fields":[{"fieldId":"p","value":{"kind":"null","value":null},)"
            R"("stamp":{"hlc":10,"actorPub":"actor-a","opId":"op1"}}],"deletion":null},)"
            R"({"rowId":"r2","fields":[],"deletion":{"deleted":true,"stamp":{"hlc":10,"actorPub":"actor-a",)"
            R"("opId":"op1"}}}]})");
  auto back = batch_from_json(json);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, b);
  auto missing = batch_from_json(R"({"version":1})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("missing field `opId`"), std::string::npos) << missing.error().text();
  auto repeated = batch_from_json(R"({"version":1,"version":1})");
  ASSERT_FALSE(repeated);
  EXPECT_NE(repeated.error().text().find("duplicate field `version`"), std::string::npos) << repeated.error().text();
}

}  // namespace
}  // namespace morva::row_store
