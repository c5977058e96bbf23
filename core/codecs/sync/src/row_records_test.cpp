#include "morva/codecs/sync/row_records.h"

#include "test_support.h"

namespace morva::codecs {
namespace {

using testing::error_of;
using testing::error_text_of;
using testing::ErrorCase;
using testing::read_ok;

RowOpBatch sample_batch() {
  FieldStamp stamp{18446744073709551615ull, "actor\"1", "op-1"};
  RowChange live{"row-1",
                 {{"f1", {RowValueKind::kText, "caf\xC3\xA9 \"x\"\n"}, stamp},
                  {"f2", {RowValueKind::kNull, std::nullopt}, stamp},
                  {"f3", {RowValueKind::kText, ""}, stamp}},
                 std::nullopt};
  RowChange gone{"row-2", {}, RowDeletionChange{true, {7, "a", "op-0"}}};
  return RowOpBatch{1, "op-1", "db-1", 3, "actor", 42, {live, gone}};
}

constexpr std::string_view kSampleBatch =
    R"({"version":1,"opId":"op-1","databaseId":"db-1","schemaRevision":3,"actorPub":"actor","hlc":42,)"
    R"("changes":[{"rowId":"row-1","fields":[)"
    R"({"fieldId":"f1","value":{"kind":"text","value":"café \"x\"\n"},)"
    R"("stamp":{"hlc":18446744073709551615,"actorPub":"actor\"1","opId":"op-1"}},)"
    R"({"fieldId":"f2","value":{"kind":"null","value":null},)"
    R"("stamp":{"hlc":18446744073709551615,"actorPub":"actor\"1","opId":"op-1"}},)"
    R"({"fieldId":"f3","value":{"kind":"text","value":""},)"
    R"("stamp":{"hlc":18446744073709551615,"actorPub":"actor\"1","opId":"op-1"}}],"deletion":null},)"
    R"({"rowId":"row-2","fields":[],"deletion":{"deleted":true,"stamp":{"hlc":7,"actorPub":"a","opId":"op-0"}}}]})";

TEST(RowOpBatchCodec, WritesGoldenTextAndReadsItBack) {
  EXPECT_EQ(to_json(sample_batch()), kSampleBatch);
  EXPECT_EQ(read_ok<RowOpBatch>(kSampleBatch), sample_batch());
  auto bytes = support::as_bytes(kSampleBatch);
  auto from_bytes = from_json_bytes<RowOpBatch>(bytes);
  ASSERT_TRUE(from_bytes);
  EXPECT_EQ(*from_bytes, sample_batch());
}

TEST(RowOpBatchCodec, KeyOrderExtraMembersAndArrayFormDoNotMatter) {
  const RowOpBatch expected{65535, "o", "d", 0, "a", 1, {}};
  for (std::string_view text : {
           R"({"changes":[],"hlc":1,"actorPub":"a","schemaRevision":0,"databaseId":"d","opId":"o","version":65535})",
           R"({"version":65535,"comment":{"x":[1,{"y":null}]},"opId":"o","databaseId":"d","schemaRevision":0,)"
           R"("actorPub":"a","hlc":1,"changes":[]})",
           R"( [65535,"o","d",0,"a",1,[]] )",
       }) {
    EXPECT_EQ(read_ok<RowOpBatch>(text), expected) << text;
  }
}

TEST(RowOpBatchCodec, RefusesMalformedBatches) {
  const ErrorCase cases[] = {
      {R"({"version":1,"opId":"o","databaseId":"d","schemaRevision":0,"actorPub":"a","changes":[]})",
       "missing field `hlc`"},
      {R"({"version":1,"databaseId":"d","schemaRevision":0,"actorPub":"a","changes":[]})", "missing field `opId`"},
      {R"({"version":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"version":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"version":1.0})", "invalid type: floating point `1.0`, expected u16"},
      {R"({"hlc":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"hlc":"5"})", "invalid type: string \"5\", expected u64"},
      {R"({"opId":"a","opId":"a"})", "duplicate field `opId`"},
      {R"(null)", "invalid type: null, expected struct RowOpBatch"},
      {R"([1,"o","d",0,"a",1])", "invalid length 6, expected struct RowOpBatch with 7 elements"},
      {R"({"version":1,"opId":"o","databaseId":"d","schemaRevision":0,"actorPub":"a","hlc":1,"changes":[]} {})",
       "trailing characters"},
      {R"({"version":1,"opId":"o","databaseId":"d","schemaRevision":0,"actorPub":"a","hlc":1,"changes":null})",
       "invalid type: null, expected a sequence"},
      {"", "EOF while parsing a value"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<RowOpBatch>(c.input), c.message) << c.input;
  EXPECT_EQ(error_text_of<RowOpBatch>("{\n\"opId\":\"o\"\n}"), "missing field `version` at line 3 column 1");
}

TEST(RowChangeCodec, DeletionIsOptionalButArrayFormNeedsAllThree) {
  for (std::string_view text : {R"({"rowId":"r","fields":[]})", R"({"rowId":"r","fields":[],"deletion":null})",
                                R"(["r",[],null])"}) {
    auto c = read_ok<RowChange>(text);
    EXPECT_EQ(c.rowId, "r");
    EXPECT_FALSE(c.deletion) << text;
  }
  EXPECT_EQ(error_of<RowChange>(R"(["r",[]])"), "invalid length 2, expected struct RowChange with 3 elements");
  EXPECT_EQ(error_of<RowChange>(R"(["r",[],null,1])"), "trailing characters");
  EXPECT_EQ(error_of<RowDeletionChange>(R"({"deleted":false})"), "missing field `stamp`");
  EXPECT_EQ(error_of<RowDeletionChange>(R"({})"), "missing field `deleted`");
  auto live = read_ok<RowDeletionChange>(R"({"deleted":false,"x":1,"stamp":[1,"a","o"]})");
  EXPECT_EQ(live, (RowDeletionChange{false, {1, "a", "o"}}));
}

TEST(RowValueCodec, KindNamesAreExactAndValueMayBeMissing) {
  EXPECT_EQ(read_ok<RowValue>(R"({"kind":"integer"})"), (RowValue{RowValueKind::kInteger, std::nullopt}));
  EXPECT_EQ(read_ok<RowValue>(R"({"kind":{"text":null},"value":"x"})"), (RowValue{RowValueKind::kText, "x"}));
  EXPECT_EQ(read_ok<RowValue>(R"(["json","{}"])"), (RowValue{RowValueKind::kJson, "{}"}));
  const ErrorCase cases[] = {
      {R"({"kind":"Text"})",
       "unknown variant `Text`, expected one of `null`, `integer`, `real`, `text`, `boolean`, `json`"},
      {R"({"kind":5})", "expected value"},
      {R"({"value":"x"})", "missing field `kind`"},
      {R"({"kind":"text","value":5})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<RowValue>(c.input), c.message) << c.input;
  EXPECT_EQ(to_json(RowValue{RowValueKind::kText, ""}), R"({"kind":"text","value":""})");
  EXPECT_EQ(to_json(RowValue{RowValueKind::kNull, std::nullopt}), R"({"kind":"null","value":null})");
}

TEST(RowPageRecordCodec, WritesEveryMemberAndReadsBothForms) {
  RowPageRecord r{"r1", "Title", "a0", -1, 5, {{"p", {RowValueKind::kBoolean, "1"}}}};
  const std::string text =
      R"({"rowId":"r1","title":"Title","sortKey":"a0","createdAt":-1,"updatedAt":5,)"
      R"("cells":[{"propertyId":"p","value":{"kind":"boolean","value":"1"}}]})";
  EXPECT_EQ(to_json(r), text);
  EXPECT_EQ(read_ok<RowPageRecord>(text), r);
  EXPECT_EQ(read_ok<RowPageRecord>(R"(["r1","Title","a0",-1,5,[["p",["boolean","1"]]]])"), r);
  EXPECT_EQ(to_json(RowPageRecord{"r", "", "", 0, 0, {}}),
            R"({"rowId":"r","title":"","sortKey":"","createdAt":0,"updatedAt":0,"cells":[]})");
  std::vector<RowPageRecord> rows{r, RowPageRecord{"r2", "", "", 1, 2, {}}};
  auto back = from_json<std::vector<RowPageRecord>>(to_json(rows));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, rows);

  const ErrorCase cases[] = {
      {R"({"rowId":"r","title":"t","sortKey":"s","createdAt":1.5,"updatedAt":0,"cells":[]})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"rowId":"r","title":"t","sortKey":"s","createdAt":1,"updatedAt":0})", "missing field `cells`"},
      {R"(["r","t","s",1,2])", "invalid length 5, expected struct RowPageRecord with 6 elements"},
      {R"({"rowId":"r","title":"t","sortKey":"s","createdAt":1,"updatedAt":0,"cells":[["p"]]})",
       "invalid length 1, expected struct RowPageCell with 2 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<RowPageRecord>(c.input), c.message) << c.input;
  EXPECT_EQ(read_ok<RowPageRecord>(
                R"({"nulls":"first","rowId":"r","title":"t","sortKey":"s","createdAt":1,"updatedAt":0,"cells":[]})")
                .rowId,
            "r");
}

TEST(RowRequestCodec, SortsAndValuesRefuseUndeclaredKeys) {
  EXPECT_EQ(read_ok<RowSortJson>(R"({"propertyId":"p","direction":"desc"})").direction, RowSortDirection::kDesc);
  EXPECT_EQ(read_ok<RowSortJson>(R"({"propertyId":"p","direction":{"desc":null}})").direction,
            RowSortDirection::kDesc);
  EXPECT_EQ(read_ok<std::vector<RowSortJson>>(R"([["p","asc"]])").size(), 1u);
  EXPECT_FALSE(read_ok<std::optional<RowValueJson>>("null"));
  EXPECT_EQ(read_ok<std::optional<RowValueJson>>(R"({"kind":"text"})"),
            (RowValueJson{RowValueKind::kText, std::nullopt}));
  EXPECT_EQ(read_ok<RowValueJson>(R"({"kind":"integer","value":"abc"})").value, "abc");
  EXPECT_EQ(read_ok<RowPageDirection>(R"("backward")"), RowPageDirection::kBackward);
  EXPECT_EQ(read_ok<RowFilterBoolean>(R"({"or":null})"), RowFilterBoolean::kOr);

  EXPECT_EQ(error_of<RowSortJson>(R"({"propertyId":"p","direction":"asc","nulls":"first"})"),
            "unknown field `nulls`, expected `propertyId` or `direction`");
  EXPECT_EQ(error_of<RowSortJson>(R"({"propertyId":"p","direction":"ASC"})"),
            "unknown variant `ASC`, expected `asc` or `desc`");
  EXPECT_EQ(error_of<std::vector<RowSortJson>>("null"), "invalid type: null, expected a sequence");
  EXPECT_EQ(error_of<RowValueJson>(R"({"kind":"text","value":"a","extra":1})"),
            "unknown field `extra`, expected `kind` or `value`");
  EXPECT_EQ(error_of<RowValueJson>(R"({"kind":"text","value":1})"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_of<RowPageDirection>(R"("sideways")"), "unknown variant `sideways`, expected `forward` or `backward`");
  EXPECT_EQ(error_of<RowFilterBoolean>(R"("xor")"), "unknown variant `xor`, expected `and` or `or`");
}

TEST(RowFilterCodec, ReadsConditionsAndNestedGroups) {
  auto cond = read_ok<RowFilterJson>(R"({"propertyId":"p","operator":"eq","value":{"kind":"text","value":"x"}})");
  EXPECT_EQ(cond.op, RowFilterOperator::kEq);
  EXPECT_EQ(cond.value, (RowValueJson{RowValueKind::kText, "x"}));
  EXPECT_FALSE(read_ok<RowFilterJson>(R"({"propertyId":"p","operator":"notEmpty"})").value);
  EXPECT_FALSE(read_ok<RowFilterJson>(R"({"propertyId":"p","operator":"lte","value":null})").value);

  auto tree = read_ok<RowFilterNodeJson>(
      R"({"group":{"operator":"or","children":[{"group":{"operator":"and","children":[)"
      R"({"filter":{"propertyId":"_title","operator":"contains","value":{"kind":"text","value":"a"}}}]}}]}})");
  ASSERT_TRUE(tree.group);
  EXPECT_EQ(tree.group->op, RowFilterBoolean::kOr);
  ASSERT_EQ(tree.group->children.size(), 1u);
  const auto& inner = tree.group->children[0];
  ASSERT_TRUE(inner.group);
  ASSERT_EQ(inner.group->children.size(), 1u);
  ASSERT_TRUE(inner.group->children[0].filter);
  EXPECT_EQ(inner.group->children[0].filter->op, RowFilterOperator::kContains);
  EXPECT_TRUE(read_ok<RowFilterGroupJson>(R"({"operator":"and","children":[]})").children.empty());
  auto both = read_ok<RowFilterNodeJson>(R"({"filter":null,"group":null})");
  EXPECT_FALSE(both.filter);
  EXPECT_FALSE(both.group);

  const ErrorCase cases[] = {
      {R"({"propertyId":"p","operator":"EQ"})",
       "unknown variant `EQ`, expected one of `eq`, `neq`, `contains`, `notContains`, `empty`, `notEmpty`, `gt`, "
       "`lt`, `gte`, `lte`"},
      {R"({"propertyId":"p","operator":"ne"})",
       "unknown variant `ne`, expected one of `eq`, `neq`, `contains`, `notContains`, `empty`, `notEmpty`, `gt`, "
       "`lt`, `gte`, `lte`"},
      {R"({"propertyId":"p","operator":"eq","x":null})",
       "unknown field `x`, expected one of `propertyId`, `operator`, `value`"},
      {R"({"propertyId":"p","operator":"eq","operator":"eq"})", "duplicate field `operator`"},
      {R"({"operator":"eq"})", "missing field `propertyId`"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<RowFilterJson>(c.input), c.message) << c.input;
  EXPECT_EQ(error_of<RowFilterGroupJson>(R"({"operator":"nand","children":[]})"),
            "unknown variant `nand`, expected `and` or `or`");
  EXPECT_EQ(error_of<RowFilterGroupJson>(R"({"children":[]})"), "missing field `operator`");
  EXPECT_EQ(error_of<RowFilterNodeJson>(R"({"filter":null,"extra":1})"),
            "unknown field `extra`, expected `filter` or `group`");
}

TEST(RowFilterCodec, DeepTreesStopAtTheNestingLimit) {
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += R"({"group":{"operator":"and","children":[)";
  deep += "{}";
  for (int i = 0; i < 100; ++i) deep += "]}}";
  EXPECT_EQ(error_of<RowFilterNodeJson>(deep), "recursion limit exceeded");
}

// ---- The older JSON form of a stored row register.

TEST(RegisterStateCodec, WritesFieldIdsInByteOrderAndReadsBack) {
  RegisterState reg;
  reg.fields["b"] = {2, "actor", "op-2"};
  reg.fields["B"] = {1, "actor", "op-1"};
  reg.values["b"] = {RowValueKind::kInteger, "7"};
  reg.values["B"] = {RowValueKind::kText, ""};
  reg.deletion = RowDeletionChange{false, {3, "actor", "op-3"}};
  const std::string text =
      R"({"fields":{"B":{"hlc":1,"actorPub":"actor","opId":"op-1"},"b":{"hlc":2,"actorPub":"actor","opId":"op-2"}},)"
      R"("values":{"B":{"kind":"text","value":""},"b":{"kind":"integer","value":"7"}},)"
      R"("deletion":{"deleted":false,"stamp":{"hlc":3,"actorPub":"actor","opId":"op-3"}}})";
  EXPECT_EQ(to_json(reg), text);
  EXPECT_EQ(read_ok<RegisterState>(text), reg);

  reg.deletion.reset();
  EXPECT_TRUE(to_json(reg).ends_with(R"(,"deletion":null})")) << to_json(reg);
  EXPECT_EQ(read_ok<RegisterState>(to_json(reg)), reg);
}

TEST(RegisterStateCodec, AbsentDeletionRepeatedFieldIdsAndArrayForm) {
  RegisterState expected;
  expected.fields["f"] = {9, "b", "o2"};
  expected.values["f"] = {RowValueKind::kNull, std::nullopt};
  for (std::string_view text : {
           R"({"values":{"f":{"kind":"null"}},"fields":{"f":{"hlc":1,"actorPub":"a","opId":"o1"},)"
           R"("f":{"hlc":9,"actorPub":"b","opId":"o2"}},"extra":[1]})",
           R"([{"f":[9,"b","o2"]},{"f":["null",null]},null])",
       }) {
    EXPECT_EQ(read_ok<RegisterState>(text), expected) << text;
  }
  const ErrorCase cases[] = {
      {R"({"fields":{}})", "missing field `values`"},
      {R"({"values":{},"deletion":null})", "missing field `fields`"},
      {R"({"fields":{},"fields":{},"values":{}})", "duplicate field `fields`"},
      {R"({"fields":[],"values":{}})", "invalid type: sequence, expected a map"},
      {R"({"fields":{"f":{"hlc":-1,"actorPub":"a","opId":"o"}},"values":{}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"fields":{},"values":{"f":{"kind":"Text","value":"x"}}})",
       "unknown variant `Text`, expected one of `null`, `integer`, `real`, `text`, `boolean`, `json`"},
      {R"({"fields":{},"values":{},"deletion":{"deleted":true}})", "missing field `stamp`"},
      {R"([{},{}])", "invalid length 2, expected struct RegisterState with 3 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<RegisterState>(c.input), c.message) << c.input;
}

}  // namespace
}  // namespace morva::codecs
