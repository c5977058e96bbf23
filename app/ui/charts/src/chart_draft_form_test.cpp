#include "morva/app/ui/charts/chart_draft_form.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/fixtures.h"
#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::ui {
namespace {

using model::ChartConfig;
using model::ChartKind;
using model::PropertyType;
using model::testing::property;
const model::testing::KeyLocalizer kL10n;

// A: a task database with status, date, number and select; B: text only;
// C: checkbox and a latest-rollup; D: in another notebook.
struct Fixture {
  model::StructureModel model{kL10n, [] { return std::string("2024-03-01"); }};
  Fixture() {
    model.setNotebooks({model::Notebook{"nb1", "One", {}, {}, {}, 0, 0}, model::Notebook{"nb2", "Two", {}, {}, {}, 0, 0}});
    model.setActiveNotebookId("nb1");
    DatabaseDef a;
    a.id = "A";
    a.name = "zeta";
    a.notebookId = "nb1";
    a.tasksEnabled = true;
    a.properties = {property("st", "Status", PropertyType::status), property("due", "Due", PropertyType::date),
                    property("n", "Budget", PropertyType::number), property("team", "Team", PropertyType::select),
                    property("rel", "Rel", PropertyType::relation)};
    DatabaseDef b;
    b.id = "B";
    b.name = "";
    b.notebookId = "nb1";
    b.properties = {property("t", "Text", PropertyType::text)};
    DatabaseDef c;
    c.id = "C";
    c.name = "alpha";
    c.notebookId = "nb1";
    c.properties = {property("ok", "Ok", PropertyType::checkbox), property("r", "Late", PropertyType::rollup),
                    property("t2", "Text", PropertyType::text)};
    c.properties[1].rollup = model::RollupDef{"x", "y", AggKind::latest};
    DatabaseDef d;
    d.id = "D";
    d.name = "other";
    d.notebookId = "nb2";
    model.setDatabaseDefs({a, b, c, d});
  }
  const DatabaseDef* db(std::string_view id) const { return model.databaseDefWithId(id); }
};

std::vector<std::string> ids(const std::vector<const PropertyDef*>& props) {
  std::vector<std::string> out;
  for (const auto* p : props) out.push_back(p->id);
  return out;
}

TEST(ChartDraftForm, SourcePickerListsTheActiveNotebookTaskDatabasesFirst) {
  Fixture f;
  EXPECT_EQ(sourceOptions(f.model, kL10n),
            (std::vector<PickerOption<std::string>>{
                {"", "chart.pickSource"}, {"A", "zeta"}, {"B", "common.untitled"}, {"C", "alpha"}}));
}

TEST(ChartDraftForm, ChoosingASourceSuggestsOrRepairs) {
  Fixture f;
  // A fresh draft takes the suggestion: grouped by status.
  ChartSpec draft = newChartDraft();
  selectSource(draft, "A", f.model);
  EXPECT_EQ(draft.sourceDatabaseId, "A");
  EXPECT_EQ(draft.chart, f.model.suggestedChartConfig(*f.db("A")));
  EXPECT_EQ(draft.chart.xProp, "st");

  // Settings of A moved to C: x becomes C's suggestion without bucket,
  // the value falls back to count, series and filter go; the rest stays.
  draft.chart.xProp = "due";
  draft.chart.dateBucket = model::ChartDateBucket::week;
  draft.chart.agg = AggKind::sum;
  draft.chart.valueProp = "n";
  draft.chart.seriesProp = "team";
  draft.chart.kind = ChartKind::area;
  draft.chart.sortMode = model::ChartSortMode::valueAsc;
  draft.chart.limit = 5;
  draft.chart.showValues = true;
  addFilter(draft);
  ChartSpec moved = draft;
  selectSource(moved, "C", f.model);
  ChartConfig expected = draft.chart;
  expected.xProp = f.model.suggestedChartConfig(*f.db("C")).xProp;
  expected.dateBucket.reset();
  expected.agg = AggKind::count;
  expected.valueProp.reset();
  expected.seriesProp.reset();
  EXPECT_EQ(moved.chart, expected);
  EXPECT_FALSE(moved.filter.has_value());

  // Built-in x fields survive a move.
  for (const char* x : {"priority", "date"}) {
    ChartSpec builtIn = draft;
    builtIn.chart.xProp = x;
    selectSource(builtIn, "C", f.model);
    EXPECT_EQ(builtIn.chart.xProp, x);
  }
  // Choosing the same database again drops the filter only.
  ChartSpec again = draft;
  selectSource(again, "A", f.model);
  EXPECT_EQ(again.chart, draft.chart);
  EXPECT_FALSE(again.filter.has_value());
  // "chart.pickSource" clears the source and nothing else.
  ChartSpec cleared = draft;
  selectSource(cleared, "", f.model);
  EXPECT_FALSE(cleared.sourceDatabaseId.has_value());
  EXPECT_EQ(cleared.chart, draft.chart);
  EXPECT_EQ(cleared.filter, draft.filter);
  // An id no database has is set, the rest left alone.
  ChartSpec ghost = draft;
  selectSource(ghost, "gone", f.model);
  EXPECT_EQ(ghost.sourceDatabaseId, "gone");
  EXPECT_EQ(ghost.chart, draft.chart);
  EXPECT_EQ(ghost.filter, draft.filter);
}

TEST(ChartDraftForm, OffersOnlyChoicesThatFitTheDatabase) {
  Fixture f;
  const DatabaseDef* a = f.db("A");
  const DatabaseDef* b = f.db("B");
  const DatabaseDef* c = f.db("C");
  EXPECT_EQ(availableAggregations(nullptr), std::vector<AggKind>{AggKind::count});
  EXPECT_EQ(availableAggregations(b), (std::vector<AggKind>{AggKind::count, AggKind::countNonEmpty, AggKind::countEmpty}));
  EXPECT_EQ(availableAggregations(c), (std::vector<AggKind>{AggKind::count, AggKind::checkedPercent,
                                                            AggKind::countNonEmpty, AggKind::countEmpty}));
  EXPECT_EQ(availableAggregations(a).size(), 9u);

  EXPECT_EQ(ids(groupableProperties(a)), (std::vector<std::string>{"st", "due", "team"}));
  EXPECT_EQ(ids(seriesProperties(a)), (std::vector<std::string>{"st", "team"}));
  EXPECT_EQ(ids(valueProperties(AggKind::sum, a)), std::vector<std::string>{"n"});
  EXPECT_EQ(ids(valueProperties(AggKind::countEmpty, a)), (std::vector<std::string>{"st", "due", "n", "team"}));
  EXPECT_EQ(ids(valueProperties(AggKind::checkedPercent, c)), std::vector<std::string>{"ok"});

  PropertyDef rollup = property("r", "R", PropertyType::rollup);
  EXPECT_FALSE(isNumericProperty(rollup));
  rollup.rollup = model::RollupDef{"x", "y", AggKind::sum};
  EXPECT_TRUE(isNumericProperty(rollup));
  rollup.rollup->agg = AggKind::earliest;
  EXPECT_FALSE(isNumericProperty(rollup));

  auto labels = [](const std::vector<PickerOption<std::string>>& o) {
    std::vector<std::string> out;
    for (const auto& x : o) out.push_back(x.value);
    return out;
  };
  EXPECT_EQ(labels(builtInFieldOptions(a, kL10n)), (std::vector<std::string>{"priority", "flagged", "done"}));
  EXPECT_EQ(labels(builtInFieldOptions(b, kL10n)), (std::vector<std::string>{"priority", "flagged", "date"}));
  EXPECT_TRUE(builtInFieldOptions(nullptr, kL10n).empty());
}

TEST(ChartDraftForm, DependentFieldsFollowTheirControl) {
  Fixture f;
  const DatabaseDef* a = f.db("A");
  ChartSpec draft;
  draft.sourceDatabaseId = "A";
  setAggregation(draft, AggKind::sum, a);
  EXPECT_EQ(draft.chart.valueProp, "n");
  setAggregation(draft, AggKind::avg, a);
  EXPECT_EQ(draft.chart.valueProp, "n");
  draft.chart.valueProp = "team";  // does not fit avg
  setAggregation(draft, AggKind::max, a);
  EXPECT_EQ(draft.chart.valueProp, "n");
  setAggregation(draft, AggKind::count, a);
  EXPECT_FALSE(draft.chart.valueProp.has_value());
  setAggregation(draft, AggKind::checkedPercent, a);  // A has no checkbox
  EXPECT_FALSE(draft.chart.valueProp.has_value());

  draft.chart.xProp = "due";
  draft.chart.dateBucket = model::ChartDateBucket::day;
  EXPECT_TRUE(isDateAxis(draft, a));
  selectGroupBy(draft, "due");
  EXPECT_EQ(draft.chart.xProp, "due");
  EXPECT_FALSE(draft.chart.dateBucket.has_value());
  selectGroupBy(draft, "");
  EXPECT_FALSE(draft.chart.xProp.has_value());
  EXPECT_FALSE(isDateAxis(draft, a));
  draft.chart.xProp = "date";
  EXPECT_TRUE(isDateAxis(draft, a));
  EXPECT_FALSE(isDateAxis(draft, nullptr));

  addFilter(draft);
  ASSERT_TRUE(draft.filter.has_value());
  EXPECT_TRUE(draft.filter->children.empty());
  EXPECT_EQ(draft.filter->id.size(), 36u);
  model::FilterGroup edited = *draft.filter;
  edited.op = model::FilterLogic::or_;
  applyFilterEdit(draft, edited);  // still no condition: the filter goes
  EXPECT_FALSE(draft.filter.has_value());
}

TEST(ChartDraftForm, SectionsAndShownDefaults) {
  Fixture f;
  ChartSpec draft;
  EXPECT_EQ(chartFormSections(draft, nullptr), std::vector<ChartFormSection>{ChartFormSection::source});
  draft.sourceDatabaseId = "A";
  EXPECT_EQ(chartFormSections(draft, f.db("A")).size(), 5u);
  draft.chart.kind = ChartKind::number;
  EXPECT_EQ(chartFormSections(draft, f.db("A")),
            (std::vector<ChartFormSection>{ChartFormSection::source, ChartFormSection::appearance,
                                           ChartFormSection::data, ChartFormSection::filter}));

  ChartConfig c;
  EXPECT_FALSE(legendShown(c));
  c.seriesProp = "team";
  EXPECT_TRUE(legendShown(c));
  c = ChartConfig{};
  c.kind = ChartKind::donut;
  EXPECT_TRUE(legendShown(c));
  c.showLegend = false;
  EXPECT_FALSE(legendShown(c));
  EXPECT_FALSE(valuesShown(c));
  EXPECT_TRUE(emptyGroupsShown(c));
}

}  // namespace
}  // namespace morva::app::ui
