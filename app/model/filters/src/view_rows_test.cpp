#include "morva/app/model/filters/view_rows.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/fixtures.h"

namespace morva::app::model {
namespace {

using testing::property;

struct Fixture {
  DatabaseDef db;
  std::vector<PreviewPage> rows;
};

Fixture fixture() {
  Fixture f;
  f.db.properties = {property("st", "Status", PropertyType::status), property("n", "Zahl", PropertyType::number),
                     property("ca", "Angelegt", PropertyType::createdAt)};
  f.db.properties[0].options = std::vector<SelectOption>{{"open", "Offen", OptionColor::gray, StatusKind::todo},
                                                         {"done", "Fertig", OptionColor::green, StatusKind::done}};
  f.rows.resize(4);
  const char* ids[] = {"r0", "r1", "r2", "r3"};
  for (size_t i = 0; i < 4; ++i) {
    f.rows[i].id = ids[i];
    f.rows[i].sortKey = "a" + std::to_string(i);
    f.rows[i].title = "T" + std::to_string(i);
    f.rows[i].createdAt = static_cast<double>(10 - i);
  }
  f.rows[0].values["st"] = PropValue::string("done");
  f.rows[1].values["st"] = PropValue::string("ghost");
  f.rows[1].values["n"] = PropValue::number(5);
  f.rows[2].values["n"] = PropValue::number(9);
  f.rows[2].date = "2024-02-29T10:00";
  f.rows[3].priority = TaskPriority::high;
  f.rows[3].parentId = "parent";
  return f;
}

std::vector<std::string> ids(const std::vector<const PreviewPage*>& rows) {
  std::vector<std::string> out;
  for (const auto* r : rows) out.push_back(r->id);
  return out;
}

TEST(ViewRows, FiltersHidesAndSorts) {
  Fixture f = fixture();
  ViewConfig config;
  config.hideDone = true;
  config.sorts = {{"s", "n", SortDirection::desc}};
  EXPECT_EQ(ids(viewRows(f.rows, f.db, config, "2024-03-01", nullptr, "de_DE")),
            (std::vector<std::string>{"r2", "r1", "r3"}));

  config = ViewConfig{};
  config.filter = FilterGroup{"g", FilterLogic::and_,
                              {FilterNode::cond({"c", "date", FilterOp::eq, FilterValue{RelativeDate{-1}}})}};
  EXPECT_EQ(ids(viewRows(f.rows, f.db, config, "2024-03-01", nullptr, "de_DE")), std::vector<std::string>{"r2"});

  config = ViewConfig{};
  config.parentNoteId = "parent";
  EXPECT_EQ(ids(viewRows(f.rows, f.db, config, "2024-03-01", nullptr, "de_DE")), std::vector<std::string>{"r3"});

  config = ViewConfig{};
  config.sorts = {{"s", "priority", SortDirection::asc}};
  EXPECT_EQ(ids(viewRows(f.rows, f.db, config, "2024-03-01", nullptr, "de_DE")).front(), "r3");
  config.sorts = {{"s", "st", SortDirection::asc}};
  EXPECT_EQ(ids(viewRows(f.rows, f.db, config, "2024-03-01", nullptr, "de_DE")),
            (std::vector<std::string>{"r0", "r1", "r2", "r3"}));
}

TEST(ViewRows, FieldValuesAndResolver) {
  Fixture f = fixture();
  EXPECT_EQ(rowFieldValue(f.rows[0], "done", f.db, nullptr), PropValue::boolean(true));
  EXPECT_EQ(rowFieldValue(f.rows[1], "done", f.db, nullptr), PropValue::boolean(false));
  EXPECT_EQ(rowFieldValue(f.rows[3], "priority", f.db, nullptr), PropValue::string("high"));
  EXPECT_EQ(rowFieldValue(f.rows[0], "priority", f.db, nullptr), std::nullopt);
  EXPECT_EQ(rowFieldValue(f.rows[0], "ca", f.db, nullptr), PropValue::number(10));
  DerivedValueResolver resolver = [](const PreviewPage&, const DatabaseDef&, std::string_view key) -> std::optional<PropValue> {
    if (key == "n") return PropValue::number(100);
    return std::nullopt;
  };
  EXPECT_EQ(rowFieldValue(f.rows[1], "n", f.db, resolver), PropValue::number(100));
  EXPECT_EQ(rowFieldValue(f.rows[1], "st", f.db, resolver), PropValue::string("ghost"));

  auto neq = FilterNode::cond({"c", "missing", FilterOp::neq, FilterValue{PropValue::string("x")}});
  auto empty = FilterNode::cond({"c", "missing", FilterOp::empty, std::nullopt});
  EXPECT_TRUE(matchesFilterNode(neq, f.rows[0], f.db, "2024-03-01", nullptr));
  EXPECT_TRUE(matchesFilterNode(empty, f.rows[0], f.db, "2024-03-01", nullptr));
  FilterGroup nested_empty{"g", FilterLogic::and_, {FilterNode::group({"e", FilterLogic::or_, {}})}};
  EXPECT_TRUE(matchesFilterNode(FilterNode::group(nested_empty), f.rows[0], f.db, "2024-03-01", nullptr));
}

}  // namespace
}  // namespace morva::app::model
