#include "morva/app/model/structure/structure_model.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/testing/fixtures.h"
#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

using testing::property;

PreviewPage row(std::string id, std::string db, PropValues values) {
  PreviewPage p;
  p.id = std::move(id);
  p.title = p.id;
  p.sortKey = p.id;
  p.databaseId = std::move(db);
  p.values = std::move(values);
  return p;
}

PropertyDef relation(std::string id, std::string target) {
  PropertyDef p = property(std::move(id), "Items", PropertyType::relation);
  p.relation = RelationDef{RelationTarget{RelationTargetKind::database, std::move(target)}, std::nullopt,
                           InverseDef{std::nullopt, true}};
  return p;
}

// Projects point at items; items sum the prices of the projects pointing at
// them and double their own amount in a formula.
struct Vault {
  testing::KeyLocalizer l10n;
  std::string day = "2024-03-01";
  StructureModel model{l10n, [this] { return day; }};

  Vault() {
    Notebook nb;
    nb.id = "nb";
    nb.name = "Home";
    model.setNotebooks({nb});
    DatabaseDef projects;
    projects.id = "projects";
    projects.properties = {relation("rel", "items"), property("price", "Price", PropertyType::number),
                           property("st", "Status", PropertyType::select)};
    projects.properties[2].options = std::vector<SelectOption>{{"a", "A", OptionColor::red, std::nullopt}};
    DatabaseDef items;
    items.id = "items";
    PropertyDef sum = property("sum", "Sum", PropertyType::rollup);
    sum.rollup = RollupDef{"rev:projects:rel", "price", AggKind::sum};
    PropertyDef twice = property("twice", "Twice", PropertyType::formula);
    twice.formula = "[Amount] * 2";
    items.properties = {property("amount", "Amount", PropertyType::number), sum, twice,
                        property("d", "Due", PropertyType::date)};
    DatabaseDef native;
    native.id = "native";
    native.rowStorageMode = RowStorageMode::native;
    model.setDatabaseDefs({projects, items, native});
    model.setPages({row("p1", "projects", {{"rel", PropValue::list({"i1"})}, {"price", PropValue::number(3)}}),
                    row("p2", "projects", {{"rel", PropValue::list({"i1", "i2"})}, {"price", PropValue::number(4)},
                                           {"st", PropValue::string("a")}}),
                    row("i1", "items", {{"amount", PropValue::number(5)}, {"d", PropValue::string("2024-01-01")}}),
                    row("i2", "items", {{"amount", PropValue::number(1)}, {"d", PropValue::string("2024-03-01")}})});
  }
  const DatabaseDef& db(std::string_view id) { return *model.databaseDefWithId(id); }
  const PreviewPage& page(std::string_view id) { return *model.pageWithId(id); }
};

TEST(StructureModel, DerivedValuesAreCachedPerRevisionKey) {
  Vault v;
  auto& m = v.model;
  EXPECT_EQ(m.derivedValue(v.page("i1"), "sum", v.db("items")), PropValue::number(7));
  EXPECT_EQ(m.derivedValue(v.page("i2"), "twice", v.db("items")), PropValue::number(2));
  EXPECT_EQ(m.derivedValue(v.page("i1"), "rev:projects:rel", v.db("items")), PropValue::list({"p1", "p2"}));
  EXPECT_EQ(m.derivedValue(v.page("i1"), "amount", v.db("items")), std::nullopt);
  EXPECT_EQ(m.derivedValuesComputed(), 3u);
  m.derivedValue(v.page("i1"), "sum", v.db("items"));
  EXPECT_EQ(m.derivedValuesComputed(), 3u);
  // A new day, a change of views and a change of pages each drop the cache.
  v.day = "2024-03-02";
  m.derivedValue(v.page("i1"), "sum", v.db("items"));
  EXPECT_EQ(m.derivedValuesComputed(), 4u);
  m.setViewDefs({});
  m.derivedValue(v.page("i1"), "sum", v.db("items"));
  EXPECT_EQ(m.derivedValuesComputed(), 5u);
  auto pages = m.pages();
  pages[0].values["price"] = PropValue::number(10);
  m.setPages(pages);
  EXPECT_EQ(m.derivedValue(v.page("i1"), "sum", v.db("items")), PropValue::number(14));
  // The resolver the views take reads the same values.
  EXPECT_EQ(m.resolver()(v.page("i2"), v.db("items"), "sum"), PropValue::number(4));
  EXPECT_EQ(m.relationBacklinkColumns(v.db("items")).size(), 1u);
}

TEST(StructureModel, ClearEmptiesEveryCollectionAndMovesTheKey) {
  Vault v;
  std::string before = v.model.structureRevisionKey();
  v.model.clear();
  EXPECT_TRUE(v.model.pages().empty());
  EXPECT_TRUE(v.model.databaseDefs().empty());
  EXPECT_TRUE(v.model.notebooks().empty());
  EXPECT_FALSE(v.model.activeNotebookId());
  EXPECT_NE(v.model.structureRevisionKey(), before);
  EXPECT_TRUE(v.model.rows("items").empty());
}

TEST(StructureModel, RecordProjectionOfEachSource) {
  Vault v;
  auto& m = v.model;
  auto db = m.recordProjection(RecordSource{RecordSource::Database{"items"}});
  ASSERT_TRUE(db);
  EXPECT_EQ(db->records.size(), 2u);
  EXPECT_FALSE(m.recordProjection(RecordSource{RecordSource::Database{"native"}}));
  EXPECT_FALSE(m.recordProjection(RecordSource{RecordSource::Database{"ghost"}}));

  auto pages = m.pages();
  PreviewPage note;
  note.id = "n1";
  note.notebookId = "nb";
  note.parentId = "top";
  pages.push_back(note);
  note.id = "n2";
  note.parentId.reset();
  pages.push_back(note);
  m.setPages(pages);
  auto notes = m.recordProjection(RecordSource{RecordSource::Notes{"nb", std::string("top")}});
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->records.size(), 1u);
  EXPECT_EQ(m.recordProjection(RecordSource{RecordSource::Notes{"", std::nullopt}})->records.size(), 2u);
  EXPECT_FALSE(m.recordProjection(RecordSource{RecordSource::Notes{"elsewhere", std::nullopt}}));

  EXPECT_FALSE(m.recordProjection(RecordSource{RecordSource::Tasks{"nb", std::nullopt}}));  // no schema yet
  m.setTaskSchemas({TaskSchema::make("nb", {}, {}, 0, 0)});
  m.setTaskLists({TaskList{"l1", "nb", "a", "Inbox", {}, {}, 0, 0}});
  MorvaTask t;
  t.id = "t1";
  t.notebookId = "nb";
  t.listId = "l1";
  m.setTasks({t});
  auto list = m.recordProjection(RecordSource{RecordSource::TaskList{"l1"}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->records.size(), 1u);
  auto source = WorkspaceSourceID::notebook("nb");
  EXPECT_EQ(list->taskSourceDescriptor(source)->title, "Home");
  EXPECT_EQ(list->taskSourceDescriptor(source)->capabilities, 2047);
  m.setNotebookEditable([](std::string_view) { return false; });
  auto readOnly = m.recordProjection(RecordSource{RecordSource::Tasks{"nb", std::nullopt}});
  EXPECT_EQ(readOnly->taskSourceDescriptor(source)->capabilities, 257);
  EXPECT_FALSE(m.recordProjection(RecordSource{RecordSource::TaskList{"l9"}}));
}

TEST(StructureModel, PreviewDatabasesOfTheActiveNotebook) {
  Vault v;
  auto& m = v.model;
  ViewDef view;
  view.id = "v1";
  view.databaseId = "items";
  ViewDef other = view;
  other.id = "v2";
  other.databaseId = "projects";
  m.setViewDefs({view, other});
  // Databases without a notebook resolve to the first one, the active one here.
  auto previews = m.previewDatabasesInActiveNotebook();
  ASSERT_EQ(previews.size(), 3u);
  EXPECT_EQ(previews[1].id, "items");
  EXPECT_EQ(previews[1].rows.size(), 2u);
  ASSERT_EQ(previews[1].views.size(), 1u);
  EXPECT_EQ(previews[1].views[0].id, "v1");
  EXPECT_EQ(previews[1].rows[1].date, "common.today");
  Notebook second;
  second.id = "nb2";
  auto notebooks = m.notebooks();
  notebooks.push_back(second);
  m.setNotebooks(notebooks);
  m.setActiveNotebookId("nb2");
  EXPECT_TRUE(m.previewDatabasesInActiveNotebook().empty());
}

TEST(StructureModel, SourcedRowsPointIntoTheModel) {
  Vault v;
  ViewConfig config;
  config.sorts = {{"s", "price", SortDirection::desc}};
  auto found = v.model.sourcedRows({"items", "ghost", "projects"}, config);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].row, &v.page("p2"));
  EXPECT_EQ(found[0].db, &v.db("projects"));
}

TEST(StructureModel, ChartCachesShareRowsAndFollowRevisions) {
  Vault v;
  auto& m = v.model;
  ChartSpec byStatus;
  byStatus.filter = FilterGroup{"g", FilterLogic::and_,
                                {FilterNode::cond({"c", "price", FilterOp::gt, FilterValue{PropValue::number(3)}})}};
  byStatus.chart.xProp = "st";
  ChartSpec kpi = byStatus;
  kpi.chart.kind = ChartKind::number;
  const DatabaseDef& projects = v.db("projects");
  EXPECT_EQ(m.chartRows(byStatus, projects).size(), 1u);
  EXPECT_EQ(m.chartDataset(byStatus, projects).slices.front().value, 1);
  EXPECT_EQ(m.chartDataset(kpi, projects).kpiValue, 1);
  m.chartDataset(kpi, projects);
  EXPECT_EQ(m.chartRowsComputed(), 1u);
  EXPECT_EQ(m.chartDatasetsComputed(), 2u);
  // Another language makes new datasets over the same rows.
  v.l10n.set_language(AppLanguage::de);
  m.chartDataset(kpi, projects);
  EXPECT_EQ(m.chartRowsComputed(), 1u);
  EXPECT_EQ(m.chartDatasetsComputed(), 3u);
  // Pages changed: both caches start over.
  m.setPages(m.pages());
  m.chartDataset(kpi, projects);
  EXPECT_EQ(m.chartRowsComputed(), 2u);
  EXPECT_EQ(m.chartDatasetsComputed(), 4u);
  // Derived values reach the chart: the rollup sums what points at each item.
  ChartSpec sums;
  sums.chart.kind = ChartKind::number;
  sums.chart.agg = AggKind::sum;
  sums.chart.valueProp = "sum";
  EXPECT_EQ(m.chartDataset(sums, v.db("items")).kpiValue, 11);
  EXPECT_TRUE(m.chartRows(sums, v.db("native")).empty());
}

TEST(StructureModel, SuggestedChartConfig) {
  Vault v;
  auto& m = v.model;
  // A fresh model per case with one database "s" and rows of the given days.
  auto suggest = [&](std::vector<PropertyDef> props, std::vector<std::string> days = {}) {
    StructureModel fresh(v.l10n, [] { return std::string("2024-03-01"); });
    DatabaseDef db;
    db.id = "s";
    db.properties = std::move(props);
    fresh.setDatabaseDefs({db});
    std::vector<PreviewPage> pages;
    for (size_t i = 0; i < days.size(); ++i) pages.push_back(row("s" + std::to_string(i), "s", {{"d", PropValue::string(days[i])}}));
    fresh.setPages(pages);
    return fresh.suggestedChartConfig(*fresh.databaseDefWithId("s"));
  };
  auto status = property("st", "S", PropertyType::status);
  auto date = property("d", "D", PropertyType::date);
  auto check = property("c", "C", PropertyType::checkbox);
  EXPECT_EQ(suggest({date, status}).xProp, "st");
  auto c = suggest({check, date}, {"2024-01-01", "2024-03-02", "x"});
  EXPECT_EQ(c.kind, ChartKind::line);
  EXPECT_EQ(c.dateBucket, ChartDateBucket::month);  // 61 days
  EXPECT_EQ(suggest({date}).dateBucket, ChartDateBucket::month);  // no days at all
  EXPECT_EQ(m.suggestedChartConfig(v.db("items")).dateBucket, ChartDateBucket::week);  // 60 days
  EXPECT_EQ(m.suggestedChartConfig(v.db("projects")).xProp, "st");
  DatabaseDef plain;
  plain.properties = {check};
  EXPECT_EQ(m.suggestedChartConfig(plain).xProp, "c");
  plain.properties = {property("t", "T")};
  EXPECT_EQ(m.suggestedChartConfig(plain).kind, ChartKind::number);
  plain.rowStorageMode = RowStorageMode::native;
  plain.properties = {status};
  EXPECT_EQ(m.suggestedChartConfig(plain), ChartConfig{});
}

}  // namespace
}  // namespace morva::app::model
