#include "morva/app/model/formulas/relations.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

using testing::KeyLocalizer;
using List = PropValue::List;
using Src = BacklinkRef::Source;

// A small app model: collections the test fills and revisions it bumps.
struct FakeModel : DerivedModel {
  Revisions revs;
  std::string day = "2024-03-01";
  std::optional<std::string> active = "nb";
  std::vector<DatabaseDef> databases;
  std::map<std::string, std::vector<PreviewPage>> rowsOf;
  std::vector<Notebook> notebookList;
  std::vector<MorvaTask> taskList_;
  std::vector<TaskList> lists;
  std::vector<TaskSchema> schemas;

  Revisions revisions() const override { return revs; }
  std::string structureRevisionKey() const override { return backlinkCacheKey(*this) + "|" + day; }
  std::optional<std::string> activeNotebookId() const override { return active; }
  std::vector<const DatabaseDef*> databasesInActiveNotebook() const override {
    std::vector<const DatabaseDef*> out;
    for (const auto& d : databases) {
      if (d.notebookId == active) out.push_back(&d);
    }
    return out;
  }
  std::vector<const PreviewPage*> rows(std::string_view id) const override {
    std::vector<const PreviewPage*> out;
    if (auto it = rowsOf.find(std::string(id)); it != rowsOf.end()) {
      for (const auto& r : it->second) out.push_back(&r);
    }
    return out;
  }
  const std::vector<Notebook>& notebooks() const override { return notebookList; }
  const std::vector<MorvaTask>& tasks() const override { return taskList_; }
  const std::vector<TaskList>& taskLists() const override { return lists; }
  const std::vector<TaskSchema>& taskSchemas() const override { return schemas; }
  const TaskSchema* taskSchema(std::string_view nb) const override {
    for (const auto& s : schemas) {
      if (s.notebookId == nb) return &s;
    }
    return nullptr;
  }
  const DatabaseDef* databaseDefWithId(std::string_view id) const override {
    for (const auto& d : databases) {
      if (d.id == id) return &d;
    }
    return nullptr;
  }
  const PreviewPage* pageWithId(std::string_view id) const override {
    for (const auto& [db, rows] : rowsOf) {
      for (const auto& r : rows) {
        if (r.id == id) return &r;
      }
    }
    return nullptr;
  }
  const MorvaTask* task(std::string_view id) const override {
    for (const auto& t : taskList_) {
      if (t.id == id) return &t;
    }
    return nullptr;
  }
  const TaskList* taskList(std::string_view id) const override {
    for (const auto& l : lists) {
      if (l.id == id) return &l;
    }
    return nullptr;
  }
};

PropertyDef prop(std::string id, std::string name, PropertyType type) {
  PropertyDef p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.type = type;
  return p;
}

PropertyDef relation(std::string id, std::string name, std::string target, std::optional<InverseDef> inverse) {
  PropertyDef p = prop(std::move(id), std::move(name), PropertyType::relation);
  p.relation = RelationDef{RelationTarget{RelationTargetKind::database, std::move(target)}, std::nullopt, inverse};
  return p;
}

PropertyDef rollup(std::string id, std::string relationProp, std::string target, std::optional<AggKind> agg) {
  PropertyDef p = prop(std::move(id), "R", PropertyType::rollup);
  p.rollup = RollupDef{std::move(relationProp), std::move(target), agg};
  return p;
}

PreviewPage row(std::string id, std::string title, PropValues values) {
  PreviewPage p;
  p.id = std::move(id);
  p.title = std::move(title);
  p.values = std::move(values);
  p.createdAt = 100;
  return p;
}

DatabaseDef database(std::string id, std::string name, std::vector<PropertyDef> props,
                     std::string notebook = "nb") {
  DatabaseDef d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.notebookId = std::move(notebook);
  d.properties = std::move(props);
  return d;
}

// Projects point at tasks of the database "items"; "items" sums prices of the
// projects pointing at it through the reverse column; tasks point at items too.
FakeModel sample() {
  FakeModel m;
  m.notebookList.emplace_back().id = "nb";
  InverseDef visible{std::nullopt, true};
  m.databases = {
      database("projects", "Projects",
               {relation("rel", "Items", "items", visible), prop("price", "Price", PropertyType::number),
                prop("f", "F", PropertyType::formula)}),
      database("items", "Items",
               {relation("self", "Parent", "items", InverseDef{std::string("  "), true}),
                relation("hidden", "Hidden", "items", InverseDef{std::string("X"), false}),
                rollup("sum", "rev:projects:rel", "price", AggKind::sum),
                rollup("titles", "rev:projects:rel", "__title", std::nullopt),
                rollup("cnt", "rel2", "price", AggKind::count), rollup("bad", "rev:projects:rel", "f", AggKind::sum),
                rollup("gone", "nothing", "price", AggKind::sum),
                rollup("tasks", "rev:taskList:l1:trel", "__title", std::nullopt)}),
      database("other", "Other", {relation("rel", "Items", "items", visible)}, "nb2"),
      database("native", "Native", {relation("rel", "Items", "items", std::nullopt)}),
  };
  m.databases[3].rowStorageMode = RowStorageMode::native;
  m.rowsOf["projects"] = {row("p1", "Alpha", {{"rel", PropValue::list({"i1", "i2", "i1"})}, {"price", PropValue::number(3)}}),
                          row("p2", "", {{"rel", PropValue::string("i1")}, {"price", PropValue::number(2.5)}}),
                          row("p3", "Gamma", {{"rel", PropValue::list({"i1"})}, {"price", PropValue::string("1,5")}})};
  m.rowsOf["items"] = {row("i1", "One", {}), row("i2", "Two", {})};
  m.rowsOf["other"] = {row("o1", "O", {{"rel", PropValue::list({"i1"})}})};
  m.rowsOf["native"] = {row("n1", "N", {{"rel", PropValue::list({"i1"})}})};
  TaskSchema schema;
  schema.id = schema.notebookId = "nb";
  schema.properties = {relation("trel", "Item", "items", visible)};
  m.schemas = {schema};
  m.lists = {TaskList{"l1", "nb", "a", "Inbox", {}, {}, 0, 0}, TaskList{"l2", "nb2", "b", "Far", {}, {}, 0, 0}};
  auto task = [](std::string id, std::string list, std::string nb, List ids) {
    MorvaTask t;
    t.id = std::move(id);
    t.listId = std::move(list);
    t.notebookId = std::move(nb);
    t.title = "Task " + t.id;
    t.values = {{"trel", PropValue::list(std::move(ids))}};
    return t;
  };
  m.taskList_ = {task("t1", "l1", "nb", {"i1"}), task("t2", "l2", "nb", {"i1"}), task("t3", "gone", "nb", {"i1"})};
  return m;
}

TEST(Backlinks, IndexOrderScopesAndCache) {
  FakeModel m = sample();
  EXPECT_EQ(backlinkCacheKey(m), "0|0|0|0|0|nb");
  BacklinkIndex index = buildBacklinkIndex(m);
  const std::vector<BacklinkRef> i1 = {{Src::database, "projects", "rel", "p1"},
                                       {Src::database, "projects", "rel", "p1"},
                                       {Src::database, "projects", "rel", "p3"},
                                       {Src::taskList, "l1", "trel", "t1"}};
  EXPECT_EQ(index["i1"], i1);  // a single string, other notebooks, native rows and foreign lists add nothing
  EXPECT_EQ(index.count("nothing"), 0u);

  BacklinkCache cache;
  cache.index(m);
  cache.index(m);
  EXPECT_EQ(cache.builds(), 1u);
  m.revs.tasks = 1;
  cache.index(m);
  EXPECT_EQ(cache.builds(), 2u);

  // Without an active notebook the first notebook's tasks count; without any
  // notebook only database rows do.
  m.active.reset();
  for (auto& d : m.databases) d.notebookId.reset();
  EXPECT_EQ(backlinkCacheKey(m), "0|0|1|0|0|nb-default");
  EXPECT_EQ(buildBacklinkIndex(m)["i1"].back(), (BacklinkRef{Src::taskList, "l1", "trel", "t1"}));
  m.notebookList.clear();
  EXPECT_EQ(buildBacklinkIndex(m)["i1"].back().source, Src::database);
}

TEST(Backlinks, ReverseColumnsAndValues) {
  FakeModel m = sample();
  KeyLocalizer l10n;
  auto columns = relationBacklinks(m, l10n, m.databases[1]);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& c : columns) got.emplace_back(c.id, c.name);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"rev:projects:rel", "Projects"}, {"rev:items:self", "↩ Parent"}, {"rev:taskList:l1:trel", "Inbox"}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(columns[0].relation->limit, RelationLimit::many);

  m.databases[0].name.clear();
  EXPECT_EQ(relationBacklinks(m, l10n, m.databases[1])[0].name, "common.untitled");

  BacklinkIndex index = buildBacklinkIndex(m);
  const std::vector<std::pair<const char*, std::optional<PropValue>>> cases = {
      {"rev:projects:rel", PropValue::list({"p1", "p1", "p3"})},
      {"rev:taskList:l1:trel", PropValue::list({"t1"})},
      {"rev:taskListl1", std::nullopt},
      {"rev::rel", std::nullopt},
      {"rev:projects", std::nullopt},
      {"rel", std::nullopt},
      {"rev:other:rel", std::nullopt},
  };
  for (const auto& [key, value] : cases) EXPECT_EQ(reverseRelationValue(index, "i1", key), value) << key;
  EXPECT_EQ(reverseRelationValue(index, "i9", "rev:projects:rel"), std::nullopt);

  EXPECT_EQ(parseTaskListReverseKey("rev:taskList::p:q"), (std::pair<std::string, std::string>{"", "p:q"}));
  EXPECT_EQ(parseTaskListReverseKey("rev:taskList:l1"), std::nullopt);
}

TEST(Rollups, ValuesResolutionAndAggregation) {
  FakeModel m = sample();
  BacklinkCache cache;
  const DatabaseDef& items = m.databases[1];
  const PreviewPage& i1 = m.rowsOf["items"][0];
  const PreviewPage& i2 = m.rowsOf["items"][1];
  auto value = [&](const char* id, const PreviewPage& r) {
    for (const auto& p : items.properties) {
      if (p.id == id) return rollupValue(m, cache, p, r, items);
    }
    return std::optional<PropValue>();
  };
  EXPECT_EQ(value("sum", i1), PropValue::number(7.5));  // p1 twice, p3's "1,5"
  EXPECT_EQ(value("sum", i2), PropValue::number(3));
  EXPECT_EQ(value("titles", i1), PropValue::list({"Alpha", "Alpha", "Gamma"}));
  EXPECT_EQ(value("bad", i1), std::nullopt);
  EXPECT_EQ(value("gone", i1), std::nullopt);
  EXPECT_EQ(value("tasks", i1), PropValue::list({"Task t1"}));

  using S = RollupResolution::State;
  EXPECT_EQ(resolveRollup(m, *items.properties[2].rollup, items).state, S::ok);
  EXPECT_EQ(resolveRollup(m, *items.properties[4].rollup, items).state, S::sourceMissing);
  EXPECT_EQ(value("cnt", i1), std::nullopt);
  EXPECT_EQ(resolveRollup(m, *items.properties[5].rollup, items).state, S::badTarget);
  EXPECT_EQ(resolveRollup(m, *items.properties[6].rollup, items).state, S::sourceMissing);
  EXPECT_EQ(resolveRollup(m, *items.properties[7].rollup, items).state, S::sourceMissing);
  EXPECT_EQ(resolveRollup(m, RollupDef{"rev:projects:rel", "nope", std::nullopt}, items).state, S::badTarget);

  // Nothing related: the counting kinds still answer, the others give nothing.
  EXPECT_EQ(aggregateRollupValues({}, false, AggKind::count), PropValue::number(0));
  EXPECT_EQ(aggregateRollupValues({}, false, AggKind::sum), std::nullopt);
  EXPECT_EQ(aggregateRollupValues({}, false, AggKind::earliest), std::nullopt);
  EXPECT_EQ(aggregateRollupValues({PropValue::number(3), PropValue::number(2.5), PropValue::boolean(true), std::nullopt,
                                   PropValue::string(""), PropValue::list({"a"})},
                                  true, std::nullopt),
            PropValue::list({"3", "2.5", "wahr", "a"}));
}

TEST(Rollups, DisplayTexts) {
  FakeModel m = sample();
  m.databases[0].properties.push_back(prop("done", "Done", PropertyType::checkbox));
  m.databases[0].properties.push_back(prop("when", "When", PropertyType::date));
  auto& projects = m.rowsOf["projects"];
  projects[0].values["done"] = PropValue::boolean(true);
  projects[0].values["when"] = PropValue::string("2024-02-29T09:30");
  projects[2].values["done"] = PropValue::boolean(false);
  projects[2].values["when"] = PropValue::string("not a day");
  DatabaseDef& items = m.databases[1];
  items.properties.push_back(rollup("checks", "rev:projects:rel", "done", std::nullopt));
  items.properties.push_back(rollup("pct", "rev:projects:rel", "done", AggKind::checkedPercent));
  items.properties.push_back(rollup("days", "rev:projects:rel", "when", std::nullopt));
  items.properties.push_back(rollup("prices", "rev:projects:rel", "price", std::nullopt));
  KeyLocalizer l10n;
  BacklinkCache cache;
  const PreviewPage& i1 = m.rowsOf["items"][0];
  const PreviewPage& i2 = m.rowsOf["items"][1];
  auto show = [&](const char* id, const PreviewPage* r) {
    for (const auto& p : items.properties) {
      if (p.id == id) return rollupDisplayText(m, cache, l10n, p, r, items, "2024-03-01");
    }
    return RollupDisplay{"no such column", true};
  };
  const std::vector<std::tuple<const char*, const PreviewPage*, RollupDisplay>> cases = {
      {"sum", &i1, {"7.5"}},
      {"titles", &i1, {"Alpha, Alpha, Gamma"}},
      {"titles", &i2, {"Alpha"}},
      {"sum", nullptr, {"—"}},
      {"bad", &i1, {"#BEZUG!", true}},
      {"gone", &i1, {"model.rollup.sourceMissing", true}},
      {"tasks", &i1, {"model.rollup.sourceMissing", true}},
      {"checks", &i1, {"✓, ✓"}},
      {"pct", &i1, {"66.67 %"}},
      {"days", &i1, {"model.date.yesterday · 09:30, model.date.yesterday · 09:30"}},
      {"prices", &i1, {"3, 3, 1.5"}},
      {"days", &i2, {"model.date.yesterday · 09:30"}},
  };
  for (const auto& [id, r, expected] : cases) EXPECT_EQ(show(id, r), expected) << id;
}

TEST(DerivedValues, CachedUntilTheStructureChanges) {
  FakeModel m = sample();
  m.databases[1].properties.push_back(prop("calc", "Calc", PropertyType::formula));
  m.databases[1].properties.back().formula = "2 * (3 + 4)";
  m.databases[1].properties.push_back(prop("txt", "Txt", PropertyType::formula));
  m.databases[1].properties.back().formula = "VERKETTEN('a';1,5)";
  const DatabaseDef& items = m.databases[1];
  const PreviewPage& i1 = m.rowsOf["items"][0];
  KeyLocalizer l10n;
  FormulaEvaluator ev(l10n);
  BacklinkCache backlinks;
  DerivedValueCache cache;
  auto get = [&](const char* id) { return cache.value(m, backlinks, ev, i1, id, items); };

  EXPECT_EQ(get("calc"), PropValue::number(14));
  EXPECT_EQ(get("txt"), PropValue::string("a15"));
  EXPECT_EQ(get("sum"), PropValue::number(7.5));
  EXPECT_EQ(get("gone"), std::nullopt);
  EXPECT_EQ(get("rev:projects:rel"), PropValue::list({"p1", "p1", "p3"}));
  EXPECT_EQ(get("self"), std::nullopt);  // a stored column is not derived
  EXPECT_EQ(get("missing"), std::nullopt);
  EXPECT_EQ(cache.computed(), 5u);

  get("gone");
  get("calc");
  EXPECT_EQ(cache.computed(), 5u);
  m.day = "2024-03-02";
  get("calc");
  EXPECT_EQ(cache.computed(), 6u);
}

}  // namespace
}  // namespace morva::app::model
