// Record sources and charts over large databases: a projection of 100,000
// rows with its filtered, sorted and grouped record list, the query over
// two databases of 50,000 rows each, and chart figures by category and by
// day over 100,000 rows.
#include <benchmark/benchmark.h>

#include <random>

#include "morva/app/model/charts/chart_dataset.h"
#include "morva/app/model/filters/record_projection.h"
#include "morva/app/model/filters/record_query.h"
#include "morva/app/model/types/day_strings.h"
#include "morva/app/model/types/testing/key_localizer.h"

using namespace morva::app::model;

namespace {

const testing::KeyLocalizer kL10n;

DatabaseDef database(std::string id) {
  DatabaseDef db;
  db.id = std::move(id);
  auto prop = [](std::string pid, std::string name, PropertyType type) {
    PropertyDef p;
    p.id = std::move(pid);
    p.name = std::move(name);
    p.type = type;
    return p;
  };
  db.properties = {prop(db.id + "-st", "Status", PropertyType::status), prop(db.id + "-n", "Menge", PropertyType::number),
                   prop(db.id + "-d", "Datum", PropertyType::date)};
  db.properties[0].options = std::vector<SelectOption>{{db.id + "-o", "Offen", OptionColor::gray, StatusKind::todo},
                                                       {db.id + "-w", "Läuft", OptionColor::blue, StatusKind::inProgress},
                                                       {db.id + "-x", "Fertig", OptionColor::green, StatusKind::done}};
  return db;
}

std::vector<PreviewPage> rows(const DatabaseDef& db, size_t n) {
  std::mt19937 rng(7);
  std::vector<PreviewPage> out(n);
  const auto& options = *db.properties[0].options;
  for (size_t i = 0; i < n; ++i) {
    auto& r = out[i];
    r.id = db.id + std::to_string(i);
    r.sortKey = "a" + std::to_string(rng() % 100000);
    r.title = "Eintrag " + std::to_string(rng() % 5000);
    r.databaseId = db.id;
    r.values[db.properties[0].id] = PropValue::string(options[rng() % 3].id);
    r.values[db.properties[1].id] = PropValue::number(static_cast<double>(rng() % 10000) / 10);
    r.values[db.properties[2].id] = PropValue::string(utcDayString("2023-01-01", static_cast<int64_t>(rng() % 730)));
  }
  return out;
}

ViewConfig view(const DatabaseDef& db) {
  ViewConfig c;
  c.filter = FilterGroup{"g", FilterLogic::and_,
                         {FilterNode::cond({"c", db.properties[1].id, FilterOp::gte, FilterValue{PropValue::number(100)}})}};
  c.hideDone = true;
  c.sorts = {{"s1", db.properties[0].id, SortDirection::asc}, {"s2", db.properties[1].id, SortDirection::desc}};
  c.groupBy = db.properties[0].id;
  return c;
}

void BM_ProjectionRecordsAndGroups100k(benchmark::State& state) {
  DatabaseDef db = database("a");
  auto r = rows(db, 100'000);
  RecordProjection p = RecordProjection::database(db, r, kL10n);
  ViewConfig c = view(db);
  for (auto _ : state) {
    auto groups = p.groups(c, "2024-06-01", "de_DE");
    benchmark::DoNotOptimize(groups.data());
  }
}
BENCHMARK(BM_ProjectionRecordsAndGroups100k)->Unit(benchmark::kMillisecond);

void BM_BuildDatabaseProjection100k(benchmark::State& state) {
  DatabaseDef db = database("a");
  auto r = rows(db, 100'000);
  for (auto _ : state) {
    RecordProjection p = RecordProjection::database(db, r, kL10n);
    benchmark::DoNotOptimize(p.records.data());
  }
}
BENCHMARK(BM_BuildDatabaseProjection100k)->Unit(benchmark::kMillisecond);

void BM_QueryTwoDatabases2x50k(benchmark::State& state) {
  DatabaseDef a = database("a");
  DatabaseDef b = database("b");
  auto ra = rows(a, 50'000);
  auto rb = rows(b, 50'000);
  ViewConfig c = view(a);
  c.groupBy.reset();
  for (auto _ : state) {
    auto found = sourcedRows({RowSource::of(a, ra), RowSource::of(b, rb)}, c, "2024-06-01", nullptr, "de_DE");
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_QueryTwoDatabases2x50k)->Unit(benchmark::kMillisecond);

void BM_ChartDataset100k(benchmark::State& state) {
  DatabaseDef db = database("a");
  auto r = rows(db, 100'000);
  std::vector<const PreviewPage*> ptrs;
  for (const auto& row : r) ptrs.push_back(&row);
  ChartConfig config;
  config.agg = AggKind::sum;
  config.valueProp = db.properties[1].id;
  if (state.range(0) == 0) {
    config.xProp = db.properties[0].id;  // three categories
  } else {
    config.xProp = db.properties[2].id;  // two years by day: coarsens to weeks, then months
    config.dateBucket = ChartDateBucket::day;
    config.seriesProp = db.properties[0].id;
  }
  for (auto _ : state) {
    auto d = computeChartDataset(db, ptrs, config, nullptr, kL10n);
    benchmark::DoNotOptimize(d.slices.data());
  }
}
BENCHMARK(BM_ChartDataset100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
