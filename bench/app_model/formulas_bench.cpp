// A formula column over 100,000 rows (the quick road and the full evaluator)
// and a rollup over 10,000 related rows.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "morva/app/model/formulas/formula_cells.h"
#include "morva/app/model/formulas/relations.h"
#include "morva/app/model/types/testing/key_localizer.h"

namespace {

using namespace morva::app::model;

PropertyDef prop(std::string id, std::string name, PropertyType type) {
  PropertyDef p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.type = type;
  return p;
}

void formula_column(benchmark::State& state, const char* formula) {
  DatabaseDef db;
  db.id = "db";
  db.properties = {prop("p", "Preis", PropertyType::number), prop("m", "Menge", PropertyType::text),
                   prop("f", "Summe", PropertyType::formula)};
  db.properties[2].formula = formula;
  std::vector<PreviewPage> rows(100'000);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].id = "r" + std::to_string(i);
    rows[i].values = {{"p", PropValue::number(static_cast<double>(i) / 4)},
                      {"m", PropValue::string(std::to_string(i % 7) + ",5")}};
  }
  testing::KeyLocalizer l10n;
  FormulaEvaluator ev(l10n);
  for (auto _ : state) {
    for (const auto& r : rows) benchmark::DoNotOptimize(formulaColumnValue(ev, db.properties[2], r, db));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rows.size()));
}

void BM_FormulaColumnQuickRoad(benchmark::State& state) { formula_column(state, "[Preis] * {Menge} + 1"); }
void BM_FormulaColumnFullEvaluator(benchmark::State& state) {
  formula_column(state, "WENN([Preis]; RUNDEN(SUMME([Preis];{Menge}) * 2; 1); 0)");
}
BENCHMARK(BM_FormulaColumnQuickRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormulaColumnFullEvaluator)->Unit(benchmark::kMillisecond);

struct Model : DerivedModel {
  std::vector<DatabaseDef> dbs;
  std::vector<PreviewPage> sources;
  std::vector<PreviewPage> targets;
  std::unordered_map<std::string, const PreviewPage*> byId;
  std::vector<Notebook> nbs;
  std::vector<MorvaTask> noTasks;
  std::vector<TaskList> noLists;
  std::vector<TaskSchema> noSchemas;

  Revisions revisions() const override { return {}; }
  std::string structureRevisionKey() const override { return "k"; }
  std::optional<std::string> activeNotebookId() const override { return "nb"; }
  std::vector<const DatabaseDef*> databasesInActiveNotebook() const override { return {&dbs[0], &dbs[1]}; }
  std::vector<const PreviewPage*> rows(std::string_view id) const override {
    std::vector<const PreviewPage*> out;
    for (const auto& r : id == "src" ? sources : targets) out.push_back(&r);
    return out;
  }
  const std::vector<Notebook>& notebooks() const override { return nbs; }
  const std::vector<MorvaTask>& tasks() const override { return noTasks; }
  const std::vector<TaskList>& taskLists() const override { return noLists; }
  const std::vector<TaskSchema>& taskSchemas() const override { return noSchemas; }
  const TaskSchema* taskSchema(std::string_view) const override { return nullptr; }
  const DatabaseDef* databaseDefWithId(std::string_view id) const override {
    return id == "src" ? &dbs[0] : id == "dst" ? &dbs[1] : nullptr;
  }
  const PreviewPage* pageWithId(std::string_view id) const override {
    auto it = byId.find(std::string(id));
    return it == byId.end() ? nullptr : it->second;
  }
  const MorvaTask* task(std::string_view) const override { return nullptr; }
  const TaskList* taskList(std::string_view) const override { return nullptr; }
};

void rollup(benchmark::State& state, std::optional<AggKind> agg) {
  Model m;
  PropertyDef rel = prop("rel", "Rel", PropertyType::relation);
  rel.relation = RelationDef{RelationTarget{RelationTargetKind::database, "dst"}, std::nullopt, std::nullopt};
  DatabaseDef src;
  src.id = "src";
  src.properties = {rel, prop("n", "N", PropertyType::number)};
  DatabaseDef dst;
  dst.id = "dst";
  PropertyDef roll = prop("r", "R", PropertyType::rollup);
  roll.rollup = RollupDef{"rev:src:rel", "n", agg};
  dst.properties = {roll};
  m.dbs = {src, dst};
  m.targets.resize(1);
  m.targets[0].id = "t";
  m.sources.resize(10'000);
  for (size_t i = 0; i < m.sources.size(); ++i) {
    m.sources[i].id = "s" + std::to_string(i);
    m.sources[i].values = {{"rel", PropValue::list({"t"})}, {"n", PropValue::number(static_cast<double>(i))}};
  }
  for (const auto& r : m.sources) m.byId[r.id] = &r;
  BacklinkCache cache;
  cache.index(m);
  for (auto _ : state) benchmark::DoNotOptimize(rollupValue(m, cache, m.dbs[1].properties[0], m.targets[0], m.dbs[1]));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10'000);
}

void BM_RollupSum10k(benchmark::State& state) { rollup(state, AggKind::sum); }
void BM_RollupList10k(benchmark::State& state) { rollup(state, std::nullopt); }
BENCHMARK(BM_RollupSum10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RollupList10k)->Unit(benchmark::kMillisecond);

}  // namespace
