#include "morva/app/model/filters/field_values.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/fixtures.h"

namespace morva::app::model {
namespace {

using testing::property;

TEST(FieldValues, CalendarDates) {
  DatabaseDef db;
  db.properties = {property("d1", "Start", PropertyType::date), property("d2", "Ende", PropertyType::date)};
  PreviewPage row;
  row.date = "2025-05-02T14:05";
  EXPECT_EQ(recordCalendarDates(db, row), "2025-05-02T14:05");
  row.date = "2025-05-02T25:00";
  EXPECT_EQ(recordCalendarDates(db, row), "2025-05-02");
  row.date = "soon";
  row.values["d1"] = PropValue::number(3);
  row.values["d2"] = PropValue::string("2025-01-09");
  EXPECT_EQ(recordCalendarDates(db, row), "2025-01-09");
  row.values["d2"] = PropValue::string("2025-1-9");
  EXPECT_EQ(recordCalendarDates(db, row), std::nullopt);
}

TEST(FieldValues, AcrossDatabases) {
  DatabaseDef a;
  a.properties = {property("sa", "Status", PropertyType::select), property("ca", "Anlage", PropertyType::createdAt)};
  a.properties[0].options = std::vector<SelectOption>{{"x1", " open", OptionColor::gray, {}}};
  DatabaseDef b;
  b.properties = {property("sb", "status ", PropertyType::select), property("st", "Stufe", PropertyType::status)};
  b.properties[0].options = std::vector<SelectOption>{{"o1", "Open", OptionColor::gray, {}},
                                                      {"d1", "Done", OptionColor::green, {}}};
  b.properties[1].options = std::vector<SelectOption>{{"p", "P", OptionColor::gray, StatusKind::inProgress}};
  std::vector<const DatabaseDef*> dbs{&a, &b};

  EXPECT_EQ(matchingProperty("sa", b, dbs), &b.properties[0]);
  EXPECT_EQ(matchingProperty("name:  STATUS ", b, dbs), &b.properties[0]);
  EXPECT_EQ(matchingProperty("missing", b, dbs), nullptr);

  PreviewPage row;
  row.createdAt = 7;
  row.values["sb"] = PropValue::string("o1");
  row.values["missing"] = PropValue::string("stored");
  row.values["st"] = PropValue::string("p");
  EXPECT_EQ(sourcedFieldValue(row, "sa", b, dbs, nullptr), PropValue::string("o1"));
  EXPECT_EQ(sourcedFieldValue(row, "missing", b, dbs, nullptr), std::nullopt);
  EXPECT_EQ(sourcedFieldValue(row, "createdAt", b, dbs, nullptr), PropValue::number(7));
  EXPECT_EQ(sourcedFieldValue(row, "done", b, dbs, nullptr), PropValue::boolean(false));
  EXPECT_EQ(sourcedFieldValue(row, "ca", a, dbs, nullptr), PropValue::number(7));
  DerivedValueResolver resolver = [](const PreviewPage&, const DatabaseDef&, std::string_view key) -> std::optional<PropValue> {
    if (key == "rev:x") return PropValue::string("derived");
    return std::nullopt;
  };
  EXPECT_EQ(sourcedFieldValue(row, "rev:x", b, dbs, resolver), PropValue::string("derived"));
  EXPECT_EQ(sourcedFieldValue(row, "rev:y", b, dbs, resolver), std::nullopt);
  EXPECT_EQ(sourcedFieldValue(row, "sb", b, dbs, resolver), PropValue::string("o1"));

  auto translated = translatedOptionValue(FilterValue{PropValue::string("x1")}, b.properties[0], dbs);
  EXPECT_EQ(std::get<PropValue>(*translated), PropValue::string("o1"));
  EXPECT_EQ(translatedOptionID("zz", b.properties[0], dbs), "zz");
  PropertyDef text = property("t", "T", PropertyType::text);
  EXPECT_EQ(std::get<PropValue>(*translatedOptionValue(FilterValue{PropValue::string("x1")}, text, dbs)),
            PropValue::string("x1"));
}

}  // namespace
}  // namespace morva::app::model
