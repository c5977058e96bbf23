#include "morva/app/model/filters/database_preview.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/fixtures.h"
#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

using testing::property;
const testing::KeyLocalizer kL10n;

DatabaseDef database() {
  DatabaseDef db;
  db.id = "db";
  db.name = "Projects";
  db.properties = {property("st", "Status", PropertyType::status), property("start", "Start", PropertyType::date),
                   property("end", "End", PropertyType::date), property("own", "OWNER"),
                   property("n", "N", PropertyType::number)};
  db.properties[0].options = std::vector<SelectOption>{{"o1", "Open", OptionColor::gray, StatusKind::todo},
                                                       {"o2", "Doing", OptionColor::blue, StatusKind::inProgress},
                                                       {"o3", "Done", OptionColor::green, StatusKind::done}};
  db.properties[3].visibility = FieldVisibility::hideWhenEmpty;
  return db;
}

TEST(DatabasePreview, IconsAndProperties) {
  DatabaseDef db = database();
  db.icon = "lucide:book";
  auto d = makePreviewDatabase(db, {}, {}, "2024-03-01", kL10n);
  EXPECT_FALSE(d.emoji);
  EXPECT_EQ(d.iconSystemName, "book");
  db.icon = "📁";
  d = makePreviewDatabase(db, {}, {}, "2024-03-01", kL10n);
  EXPECT_EQ(d.emoji, "📁");
  EXPECT_EQ(d.iconSystemName, "cylinder.split.1x2");
  db.icon = "";
  EXPECT_FALSE(makePreviewDatabase(db, {}, {}, "2024-03-01", kL10n).emoji);
  EXPECT_EQ(d.propertyCount, 5);
  EXPECT_EQ(d.properties[0], (PreviewField{"st", "Status", "model.propType.status", "circle.lefthalf.filled",
                                           FieldVisibility::always}));
  EXPECT_EQ(d.properties[3].visibility, FieldVisibility::hideWhenEmpty);
  EXPECT_EQ(makePreviewDatabase(db, {}, {}, "2024-03-01", kL10n).def, db);
}

TEST(DatabasePreview, Rows) {
  DatabaseDef db = database();
  PreviewPage p;
  p.id = "r";
  p.title = "Row";
  p.values = {{"st", PropValue::string("o2")}, {"start", PropValue::string("2024-03-05T09:30")},
              {"end", PropValue::string("2024-03-09")}, {"own", PropValue::string("Ann, Bo")}};
  p.priority = TaskPriority::high;
  auto r = makePreviewDatabaseRow(p, db, "2024-03-01", kL10n);
  EXPECT_EQ(r.status, "Doing");
  EXPECT_FALSE(r.done);
  EXPECT_EQ(r.priority, "model.priority.high");
  EXPECT_EQ(r.owners, (std::vector<std::string>{"Ann", "Bo"}));
  EXPECT_EQ(r.calendarDay, 5);
  EXPECT_EQ(r.timelineEndDay, 9);
  EXPECT_EQ(r.sourceName, "Projects");
  EXPECT_NE(r.date.find(" \u00B7 09:30"), std::string::npos);
  // Another month: no calendar day; the end falls back to it.
  p.values["end"] = PropValue::string("2024-04-01");
  r = makePreviewDatabaseRow(p, db, "2024-02-01", kL10n);
  EXPECT_FALSE(r.calendarDay);
  EXPECT_FALSE(r.timelineEndDay);
  // No status option, no date, no priority.
  PreviewPage bare;
  r = makePreviewDatabaseRow(bare, db, "2024-03-01", kL10n);
  EXPECT_EQ(r.status, "\u2014");
  EXPECT_EQ(r.date, "\u2014");
  EXPECT_EQ(r.priority, "\u2014");
  EXPECT_FALSE(r.done);
  // A user column anywhere wins over a column named owner.
  db.properties.push_back(property("who", "Who", PropertyType::user));
  p.values["who"] = PropValue::list({"Cy"});
  EXPECT_EQ(makePreviewDatabaseRow(p, db, "2024-03-01", kL10n).owners, std::vector<std::string>{"Cy"});
}

TEST(DatabasePreview, Views) {
  DatabaseDef db = database();
  auto cond = [](std::string id, std::string prop, FilterOp op, std::optional<FilterValue> v) {
    return FilterNode::cond({std::move(id), std::move(prop), op, std::move(v)});
  };
  ViewDef view;
  view.id = "v";
  view.name = "All";
  view.type = RecordViewType::cards;
  view.config.filter = FilterGroup{
      "g",
      FilterLogic::or_,
      {cond("c1", "title", FilterOp::contains, FilterValue{PropValue::string("abc")}),
       cond("c2", "title", FilterOp::contains, FilterValue{PropValue::string("def")}),
       cond("c3", "st", FilterOp::neq, FilterValue{PropValue::string("o3")}),
       cond("c4", "st", FilterOp::eq, FilterValue{PropValue::string("ghost")}),
       cond("c5", "start", FilterOp::gte, FilterValue{RelativeDate{-3}}),
       cond("c6", "n", FilterOp::eq, FilterValue{PropValue::number(1)}),
       FilterNode::group(FilterGroup{"inner", FilterLogic::and_, {cond("c7", "title", FilterOp::eq, std::nullopt)}})}};
  view.config.sorts = {{"s1", "end", SortDirection::asc}, {"s2", "start", SortDirection::desc},
                       {"s3", "own", SortDirection::asc}};
  auto v = makePreviewDatabaseView(view, db);
  using K = PreviewDatabaseFieldKey;
  using Op = PreviewDatabaseFilterOperator;
  EXPECT_EQ(v.filterLogic, PreviewDatabaseFilterLogic::or_);
  EXPECT_EQ(v.textFilter, "abc");
  EXPECT_EQ(v.filters, (std::vector<PreviewDatabaseFilterRule>{{"c2", K::title, Op::contains, "def"},
                                                               {"c3", K::status, Op::notEquals, "Done"},
                                                               {"c4", K::status, Op::equals, "ghost"},
                                                               {"c5", K::date, Op::greaterOrEqual, "heute-3"}}));
  EXPECT_EQ(v.sorts, (std::vector<PreviewDatabaseSortRule>{{"s2", K::date, false}, {"s3", K::owner, true}}));
  EXPECT_TRUE(v.showRowLines);
  EXPECT_FALSE(v.showColumnLines);
  EXPECT_EQ(v.cardSize, DatabaseCardSize::medium);

  ViewDef plain;
  auto p = makePreviewDatabaseView(plain, db);
  EXPECT_EQ(p.filterLogic, PreviewDatabaseFilterLogic::and_);
  EXPECT_TRUE(p.filters.empty());
  EXPECT_TRUE(p.textFilter.empty());
  // A title-contains condition with a relative day is a rule, not the text filter.
  plain.config.filter = FilterGroup{"g", FilterLogic::and_, {cond("c", "title", FilterOp::contains, FilterValue{RelativeDate{2}})}};
  p = makePreviewDatabaseView(plain, db);
  EXPECT_TRUE(p.textFilter.empty());
  EXPECT_EQ(p.filters, (std::vector<PreviewDatabaseFilterRule>{{"c", K::title, Op::contains, "heute+2"}}));
  EXPECT_EQ(previewFilterValueText("x", FilterValue{RelativeDate{0}}, db), "heute");
  EXPECT_EQ(previewFilterValueText("x", std::nullopt, db), "");
  EXPECT_EQ(previewFieldKey("__source", db), K::source);
  EXPECT_EQ(previewFieldKey("__priority", db), K::priority);
  EXPECT_EQ(previewFieldKey("end", db), std::nullopt);
}

}  // namespace
}  // namespace morva::app::model
