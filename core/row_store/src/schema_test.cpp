#include "morva/row_store/schema.h"

#include <gtest/gtest.h>

#include "testing/row_fixture.h"

namespace morva::row_store::schema {
namespace {

using testing::RowStoreFixture;
using testing::tasks_schema;

TEST(SqlNames, QuotingAndTheNameGrammar) {
  EXPECT_EQ(quote_identifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(quote_identifier("plain"), "\"plain\"");
  const std::string hash = "0123456789abcdef";
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"c_" + std::string(24, 'a') + "__" + hash, true},
      {"c_" + std::string(25, 'a') + "__" + hash, false},
      {"c_abc__" + hash.substr(0, 15), false},
      {"c_abc__" + hash + "0", false},
      {"c_Abc__" + hash, false},
      {"c_a-b__" + hash, false},
      {"c_abc" + hash, false},
      {"c_a__b__" + hash, true},
      {"db_abc__" + hash, false},
      {"", false},
      {"c_" + std::string(127, 'a'), false},
  };
  for (const auto& c : cases) {
    auto r = validate_persisted_name(c.name, "c_");
    EXPECT_EQ(r.has_value(), c.valid) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().text(), "invalid SQL identifier: " + c.name);
    }
  }
  EXPECT_FALSE(validate_persisted_name("morva_x__" + hash, "morva_"));
}

TEST(SqlNames, DerivedNamesSlugTheDisplayNameAndHashTheId) {
  const std::string h = short_hash("prop-1");
  ASSERT_EQ(h.size(), 16u);
  EXPECT_EQ(derive_sql_name("c_", "Due date", "prop-1", "column"), "c_due_date__" + h);
  EXPECT_EQ(derive_sql_name("c_", "  --Über Größe!! ", "prop-1", "column"), "c_ber_gr_e__" + h);
  EXPECT_EQ(derive_sql_name("c_", "???", "prop-1", "column"), "c_column__" + h);
  EXPECT_EQ(derive_sql_name("db_", "A very long display name indeed", "d", "table"),
            "db_a_very_long_display_name__" + short_hash("d"));
  // The structure documents store the same name: the cut leaves no "_" at
  // the end of the slug.
  EXPECT_EQ(derive_sql_name("c_", "Twenty-four characterss x", "p", "column"),
            "c_twenty_four_characterss__" + short_hash("p"));
  EXPECT_TRUE(validate_persisted_name(derive_sql_name("db_", "Reading list", "x", "table"), "db_"));
}

TEST(RowValues, ConversionsAndTheirErrors) {
  struct Case {
    RowValue value;
    std::optional<SqlValue> out;
    std::string error;
  };
  const Case cases[] = {
      {{RowValueKind::kInteger, "+7"}, SqlValue(int64_t{7}), ""},
      {{RowValueKind::kInteger, "-0"}, SqlValue(int64_t{0}), ""},
      {{RowValueKind::kInteger, ""}, std::nullopt, "invalid integer row value"},
      {{RowValueKind::kInteger, "-"}, std::nullopt, "invalid integer row value"},
      {{RowValueKind::kInteger, " 7"}, std::nullopt, "invalid integer row value"},
      {{RowValueKind::kInteger, "7.0"}, std::nullopt, "invalid integer row value"},
      {{RowValueKind::kInteger, "9223372036854775808"}, std::nullopt, "invalid integer row value"},
      {{RowValueKind::kInteger, "-9223372036854775808"}, SqlValue(INT64_MIN), ""},
      {{RowValueKind::kReal, "1e3"}, SqlValue(1000.0), ""},
      {{RowValueKind::kReal, "NaN"}, std::nullopt, "real row value is not finite"},
      {{RowValueKind::kReal, "inf"}, std::nullopt, "real row value is not finite"},
      {{RowValueKind::kReal, "1,5"}, std::nullopt, "invalid real row value"},
      {{RowValueKind::kBoolean, "true"}, std::nullopt, "row value kind/value mismatch"},
      {{RowValueKind::kBoolean, std::nullopt}, std::nullopt, "row value kind/value mismatch"},
      {{RowValueKind::kBoolean, "1"}, SqlValue(int64_t{1}), ""},
      {{RowValueKind::kNull, "x"}, std::nullopt, "row value kind/value mismatch"},
      {{RowValueKind::kText, ""}, SqlValue(std::string()), ""},
      {{RowValueKind::kJson, "[\"a\",\"b\"]"}, SqlValue(std::string("[\"a\",\"b\"]")), ""},
      {{RowValueKind::kJson, "[ \"a\"]"}, std::nullopt, "JSON row value is not canonical"},
      {{RowValueKind::kJson, "{\"b\":1,\"a\":2}"}, std::nullopt, "JSON row value is not canonical"},
      {{RowValueKind::kJson, "1.50"}, std::nullopt, "JSON row value is not canonical"},
      {{RowValueKind::kJson, "1.5"}, SqlValue(std::string("1.5")), ""},
      {{RowValueKind::kJson, "{\"a\":"}, std::nullopt, "invalid JSON row value"},
  };
  for (const auto& c : cases) {
    auto r = row_value_to_sql(c.value);
    if (c.out) {
      ASSERT_TRUE(r) << c.value.value.value_or("<none>") << ": " << r.error().text();
      EXPECT_EQ(*r, *c.out);
    } else {
      ASSERT_FALSE(r) << c.value.value.value_or("<none>");
      EXPECT_EQ(r.error().text(), "invalid row-store schema: " + c.error);
    }
  }
}

TEST(RowValues, ColumnTypesAcceptTheirKindsAndCarryStoredValues) {
  auto mismatch = row_value_for_type(LogicalType::Checkbox, {RowValueKind::kReal, "1"});
  EXPECT_EQ(mismatch.error().text(), "invalid row-store schema: row value kind does not match checkbox column");
  EXPECT_EQ(row_value_for_type(LogicalType::User, {RowValueKind::kInteger, "1"}).error().text(),
            "invalid row-store schema: row value kind does not match user column");
  EXPECT_TRUE(row_value_for_type(LogicalType::Number, {RowValueKind::kInteger, "5"}));
  EXPECT_TRUE(row_value_for_type(LogicalType::Relation, {RowValueKind::kNull, std::nullopt}));

  struct Case {
    SqlValue stored;
    LogicalType type;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {int64_t{2}, LogicalType::Checkbox, "value cannot be converted to checkbox"},
      {1.0, LogicalType::Checkbox, ""},
      {std::string("1"), LogicalType::Checkbox, ""},
      {int64_t{(1LL << 53) + 1}, LogicalType::Number, "value cannot be converted to REAL"},
      {int64_t{1LL << 53}, LogicalType::Number, ""},
      {std::string("12abc"), LogicalType::Number, "value cannot be converted to finite REAL"},
      {support::Bytes{1}, LogicalType::Date, "blob cannot be converted to text"},
      {int64_t{3}, LogicalType::MultiSelect, "value cannot be converted to canonical JSON"},
      {SqlValue(SqlNull{}), LogicalType::Checkbox, ""},
  };
  for (const auto& c : cases) {
    auto r = validate_sql_value_for_type(c.stored, c.type);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().text();
    } else {
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error().text(), "invalid row-store schema: " + c.error);
    }
  }
  EXPECT_EQ(*filter_value_to_sql({RowValueKind::kInteger, "5"}, LogicalType::Number, true), SqlValue(int64_t{5}));
  EXPECT_EQ(filter_value_to_sql({RowValueKind::kInteger, "2"}, LogicalType::Checkbox, false).error().text(),
            "invalid row-store schema: checkbox filter must be 0 or 1");
  EXPECT_EQ(filter_value_to_sql({RowValueKind::kText, "5"}, LogicalType::Number, false).error().text(),
            "invalid row-store schema: numeric filter has a non-numeric value");
  EXPECT_EQ(filter_value_to_sql({RowValueKind::kNull, std::nullopt}, LogicalType::Text, true).error().text(),
            "invalid row-store schema: comparison filter cannot use null");
}

TEST(Catalog, NormalizationRefusesBadSchemasAndKeepsPersistedNames) {
  auto base = tasks_schema();
  struct Case {
    const char* what;
    std::function<void(DatabaseSchema&)> edit;
    std::string error;
  };
  const Case cases[] = {
      {"room without prefix", [](DatabaseSchema& s) { s.sync_room_id = "db1"; },
       "database schema has missing or inconsistent identity"},
      {"room in other case", [](DatabaseSchema& s) { s.sync_room_id = "DB:db1"; },
       "database schema has missing or inconsistent identity"},
      {"blank name", [](DatabaseSchema& s) { s.display_name = " \t\u00a0"; },
       "database schema has missing or inconsistent identity"},
      {"empty property id", [](DatabaseSchema& s) { s.columns[1].property_id = ""; },
       "duplicate property id or ordinal"},
      {"repeated ordinal", [](DatabaseSchema& s) { s.columns[1].ordinal = 0; }, "duplicate property id or ordinal"},
      {"same explicit name",
       [](DatabaseSchema& s) {
         s.columns[0].sql_name = "c_x__0123456789abcdef";
         s.columns[1].sql_name = "c_x__0123456789abcdef";
       },
       "SQL column name collision"},
      {"option of unknown property", [](DatabaseSchema& s) { s.options.push_back({"nope", "o", "O", 0, {}}); },
       "option has invalid property reference"},
      {"option without id", [](DatabaseSchema& s) { s.options.push_back({"p_name", "", "O", 0, {}}); },
       "option has invalid property reference"},
  };
  for (const auto& c : cases) {
    auto s = base;
    c.edit(s);
    auto r = normalized_catalog(s, std::nullopt);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), "invalid row-store schema: " + c.error) << c.what;
  }
  auto first = normalized_catalog(base, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sql_name, "db_tasks__" + short_hash("db1"));
  PersistedSchema persisted{first->sql_name, 1, {}};
  persisted.columns["p_name"] = {std::nullopt, "c_old__0123456789abcdef", true, LogicalType::Text};
  auto renamed = base;
  renamed.display_name = "Chores";
  renamed.columns[0].display_name = "Title";
  auto second = normalized_catalog(renamed, persisted);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->sql_name, first->sql_name);
  EXPECT_EQ(second->columns[0].sql_name, "c_old__0123456789abcdef");
  renamed.sql_name = "db_other__0123456789abcdef";
  EXPECT_EQ(normalized_catalog(renamed, persisted).error().text(),
            "invalid row-store schema: persisted SQL name " + first->sql_name +
                " is immutable; received db_other__0123456789abcdef");
}

TEST_F(RowStoreFixture, FirstApplyCreatesTableIndexesAndCatalogRows) {
  auto schema = tasks_schema();
  schema.options = {{"p_name", "o1", "One", 0, std::string("todo")}};
  ASSERT_TRUE(apply_schema(schema));
  const std::string t = table_of("db1");
  EXPECT_EQ(scalar("SELECT count(*) FROM pragma_table_info('" + t + "')"), 8);
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='" + t + "'"), 5)
      << "sort, updated, and the value and window index of the one indexed property";
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_columns WHERE database_id='db1' AND deleted_at IS NULL"), 3);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_options"), 1);
  ASSERT_TRUE(apply_schema(schema)) << "the same schema again";
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='" + t + "'"), 5);

  auto flipped = schema;
  flipped.columns[1].indexed = true;
  EXPECT_EQ(apply_schema(flipped).error().text(),
            "invalid row-store schema: schema changed without a newer schema revision");
  auto older = schema;
  older.schema_revision = 0;
  EXPECT_EQ(apply_schema(older).error().text(), "invalid row-store schema: schema revision moved backwards");
  flipped.schema_revision = 2;
  ASSERT_TRUE(apply_schema(flipped));
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='" + t + "'"), 7);
  auto overflow = flipped;
  overflow.schema_revision = 9223372036854775808ull;
  EXPECT_EQ(apply_schema(overflow).error().text(), "invalid row-store schema: schema revision overflow");
  EXPECT_EQ(scalar("SELECT schema_revision FROM _morva_databases"), 2) << "a failed apply leaves nothing";
}

TEST_F(RowStoreFixture, NewerRevisionsRebuildByCopyAndCheckConversions) {
  auto schema = tasks_schema();
  ASSERT_TRUE(apply_schema(schema));
  const std::string t = schema::quote_identifier(table_of("db1"));
  const std::string c_name = schema::quote_identifier(derive_sql_name("c_", "Name", "p_name", "column"));
  ASSERT_TRUE(db().exec("INSERT INTO " + t + "(\"_id\",\"_sort_key\",\"_created_at\",\"_updated_at\"," + c_name +
                        ") VALUES('r1','a',1,2,'12abc')"));
  // Name: text -> number fails on a non-number and leaves everything as it was.
  auto to_number = schema;
  to_number.schema_revision = 2;
  to_number.columns[0].logical_type = LogicalType::Number;
  EXPECT_EQ(apply_schema(to_number).error().text(),
            "invalid row-store schema: value cannot be converted to finite REAL");
  EXPECT_EQ(scalar("SELECT schema_revision FROM _morva_databases"), 1);
  // Remove Points, add Estimate: a rebuild that keeps the rows.
  auto changed = schema;
  changed.schema_revision = 2;
  changed.columns.erase(changed.columns.begin() + 1);
  changed.columns.push_back({"p_est", "Estimate", std::nullopt, LogicalType::Number, 5, false});
  ASSERT_TRUE(apply_schema(changed));
  EXPECT_EQ(scalar("SELECT count(*) FROM pragma_table_info('" + table_of("db1") + "')"), 8);
  EXPECT_EQ(scalar("SELECT count(*) FROM " + t + " WHERE " + c_name + "='12abc' AND \"_created_at\"=1"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM _morva_columns WHERE property_id='p_points' AND deleted_at=1000"), 1);
  // Points comes back under its old name.
  changed.schema_revision = 3;
  changed.columns.push_back(schema.columns[1]);
  ASSERT_TRUE(apply_schema(changed));
  auto st = db().prepare("SELECT sql_name FROM _morva_columns WHERE property_id='p_points' AND deleted_at IS NULL");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->get_text(0), derive_sql_name("c_", "Points", "p_points", "column"));
}

}  // namespace
}  // namespace morva::row_store::schema
