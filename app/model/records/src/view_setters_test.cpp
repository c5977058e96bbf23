#include "morva/app/model/records/view_setters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morva::app::model {
namespace {

class FakeViews : public ViewDefsHost {
 public:
  std::vector<ViewDef> views;
  int64_t revision = 0;
  std::vector<ViewDef>& viewDefs() override { return views; }
  void willChangeViewDefs() override {}
  void didChangeViewDefs() override { ++revision; }
  double nowMillis() const override { return 77.25; }
};

ViewDef view(std::string id) {
  ViewDef v;
  v.id = std::move(id);
  v.updatedAt = 1;
  return v;
}

PropertyDef prop(std::string id, PropertyType type) {
  PropertyDef p;
  p.id = id;
  p.name = id;
  p.type = type;
  return p;
}

TEST(ViewSetters, UpdateCountsTwoWritesAndStamps) {
  FakeViews host;
  host.views = {view("v"), view("v")};
  EXPECT_EQ(updateViewSort(host, "v", {"missing", "p", SortDirection::asc}), ViewUpdateOutcome::applied);
  EXPECT_EQ(host.revision, 2);
  EXPECT_EQ(host.views[0].updatedAt, 77.25);
  EXPECT_EQ(host.views[1].updatedAt, 1);
  EXPECT_EQ(renameView(host, "nope", "x"), ViewUpdateOutcome::notFound);
  EXPECT_EQ(host.revision, 2);

  ViewDef replacement = view("v");
  replacement.name = "R";
  replacement.updatedAt = 5;
  replaceView(host, replacement);
  EXPECT_EQ(host.views[0].name, "R");
  EXPECT_EQ(host.views[0].updatedAt, 77.25);
}

TEST(ViewSetters, TypePicksPropertiesFromTheDatabase) {
  DatabaseDef db;
  db.properties = {prop("s1", PropertyType::select), prop("d1", PropertyType::date)};
  FakeViews host;
  host.views = {view("v")};
  host.views[0].config.groupBy = "old";
  host.views[0].config.endProp = "e";

  setViewType(host, "v", RecordViewType::table, &db);
  EXPECT_EQ(host.views[0].config.groupBy, "old");
  setViewType(host, "v", RecordViewType::kanban, &db);
  EXPECT_EQ(host.views[0].config.groupBy, "s1");
  db.properties.push_back(prop("st", PropertyType::status));
  setViewType(host, "v", RecordViewType::kanban, &db);
  EXPECT_EQ(host.views[0].config.groupBy, "st");
  setViewType(host, "v", RecordViewType::timeline, &db);
  EXPECT_EQ(host.views[0].config.dateProp, "d1");
  EXPECT_FALSE(host.views[0].config.endProp);
  DatabaseDef bare;
  setViewType(host, "v", RecordViewType::kanban, &bare);
  EXPECT_FALSE(host.views[0].config.groupBy);
  setViewType(host, "v", RecordViewType::calendar, nullptr);
  EXPECT_FALSE(host.views[0].config.dateProp);
}

TEST(ViewSetters, ConfigFields) {
  FakeViews host;
  host.views = {view("v")};
  auto& c = host.views[0].config;
  setViewConfigString(host, "v", ViewStringField::groupBy, "");
  EXPECT_FALSE(c.groupBy);
  setViewGroupBy(host, "v", std::string());
  EXPECT_EQ(c.groupBy, "");
  setViewConfigFlag(host, "v", ViewFlagField::showRowLines, false);
  EXPECT_EQ(c.showRowLines, false);
  setViewColumnWidth(host, "v", "p", 90);
  EXPECT_EQ(c.colWidths->size(), 1u);
  EXPECT_EQ(setViewColumnWidth(host, "v", "p", INFINITY), ViewUpdateOutcome::refused);
  EXPECT_EQ(c.colWidths->at("p"), 90);

  c.sorts = {{"a", "p", SortDirection::asc}, {"b", "q", SortDirection::asc}, {"a", "r", SortDirection::asc}};
  updateViewSort(host, "v", {"a", "z", SortDirection::desc});
  EXPECT_EQ(c.sorts[0].propId, "z");
  EXPECT_EQ(c.sorts[2].propId, "r");
  removeViewSort(host, "v", "a");
  ASSERT_EQ(c.sorts.size(), 1u);
  EXPECT_EQ(c.sorts[0].id, "b");

  setViewFooterAggregate(host, "v", "p", "sum");
  EXPECT_EQ(c.footerAgg->at("p"), AggKind::sum);
  setViewFooterAggregate(host, "v", "p", "total");
  EXPECT_FALSE(c.footerAgg);

  std::vector<PropertyDef> listed = {prop("title", PropertyType::text), prop("a", PropertyType::text),
                                     prop("b", PropertyType::text)};
  setViewPropertyHidden(host, "v", "c", false, listed);
  EXPECT_EQ(*c.visibleProps, (std::vector<std::string>{"a", "b", "c"}));
  c.visibleProps->push_back("a");
  setViewPropertyHidden(host, "v", "a", true, listed);
  EXPECT_EQ(*c.visibleProps, (std::vector<std::string>{"b", "c"}));

  setViewParentNote(host, "v", "page", true);
  EXPECT_EQ(c.parentNoteId, "page");
  setViewParentNote(host, "v", "page", false);
  EXPECT_FALSE(c.parentNoteId);
  attachView(host, "v", "pg", std::nullopt, ViewCalendarMode::monat);
  EXPECT_EQ(host.views[0].ownerPageId, "pg");
  EXPECT_EQ(c.calendarMode, ViewCalendarMode::monat);
  configureView(host, "v", [](ViewConfig& cfg) { cfg.hideDone = true; });
  EXPECT_EQ(c.hideDone, true);
  EXPECT_EQ(c.calendarMode, ViewCalendarMode::monat);
}

TEST(ViewSetters, FilterRows) {
  FakeViews host;
  host.views = {view("v")};
  auto& c = host.views[0].config;
  addViewFilterCondition(host, "v", "p");
  ASSERT_TRUE(c.filter);
  EXPECT_EQ(c.filter->op, FilterLogic::and_);
  std::string first_group = c.filter->id;

  // An "or" group keeps its logic when a row is added.
  c.filter->op = FilterLogic::or_;
  addViewFilterCondition(host, "v", "q");
  EXPECT_EQ(c.filter->op, FilterLogic::or_);
  ASSERT_EQ(c.filter->children.size(), 2u);
  EXPECT_NE(c.filter->id, first_group);
  const auto* cond = c.filter->children[1].asCondition();
  ASSERT_TRUE(cond);
  EXPECT_EQ(cond->propId, "q");
  EXPECT_EQ(cond->op, FilterOp::notEmpty);
  EXPECT_FALSE(cond->value);
  EXPECT_NE(cond->id, c.filter->children[0].id());

  auto replacement = FilterNode::cond({"x", "r", FilterOp::eq, FilterValue{PropValue::string("v")}});
  for (int64_t bad : {-1, 2, 99}) {
    replaceViewFilterNode(host, "v", bad, replacement);
    EXPECT_EQ(c.filter->children[0].id(), c.filter->children[0].asCondition()->id);
    EXPECT_NE(c.filter->children[0].id(), "x");
    EXPECT_NE(c.filter->children[1].id(), "x");
  }
  replaceViewFilterNode(host, "v", 1, replacement);
  EXPECT_EQ(c.filter->children[1].id(), "x");
  setViewFilter(host, "v", std::nullopt);
  replaceViewFilterNode(host, "v", 0, replacement);
  EXPECT_FALSE(c.filter);
}

}  // namespace
}  // namespace morva::app::model
