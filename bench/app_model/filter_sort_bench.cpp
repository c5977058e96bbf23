// Filtering, sorting and aggregating the rows of a large view.
#include <benchmark/benchmark.h>

#include <random>

#include "morva/app/model/filters/aggregates.h"
#include "morva/app/model/filters/filter_dsl.h"
#include "morva/app/model/filters/filter_eval.h"
#include "morva/app/model/filters/record_sort.h"
#include "morva/app/model/types/testing/key_localizer.h"

using namespace morva::app::model;

namespace {

struct Fixture {
  DatabaseDef db;
  std::vector<PreviewPage> rows;
};

Fixture make_rows(size_t n) {
  Fixture f;
  PropertyDef name;
  name.id = "name";
  name.name = "Name";
  PropertyDef qty;
  qty.id = "qty";
  qty.name = "Menge";
  qty.type = PropertyType::number;
  PropertyDef stage;
  stage.id = "stage";
  stage.name = "Stufe";
  stage.type = PropertyType::select;
  stage.options = std::vector<SelectOption>{{"s1", "Neu", OptionColor::gray, {}}, {"s2", "Alt", OptionColor::red, {}}};
  f.db.properties = {name, qty, stage};
  std::mt19937 rng(42);
  f.rows.resize(n);
  for (size_t i = 0; i < n; ++i) {
    auto& r = f.rows[i];
    r.id = "row" + std::to_string(i);
    r.sortKey = "a" + std::to_string(i);
    r.title = "Eintrag " + std::to_string(rng() % 1000);
    r.values["name"] = PropValue::string("Bericht " + std::to_string(rng() % 100));
    r.values["qty"] = PropValue::number(static_cast<double>(rng() % 10000) / 10);
    r.values["stage"] = PropValue::string(rng() % 2 ? "s1" : "s2");
  }
  return f;
}

void BM_FilterAndSort100k(benchmark::State& state) {
  auto f = make_rows(100'000);
  testing::KeyLocalizer l10n;
  auto filter = parseFilter("Name enthält \"bericht 1\" ODER Menge >= 500 UND Stufe = neu", f.db, l10n);
  std::vector<SortSpec> sorts{{"s1", "stage", SortDirection::asc}, {"s2", "qty", SortDirection::desc}};
  OptionRanks ranks{{"stage", *optionRanks(f.db.properties[2])}};
  for (auto _ : state) {
    std::vector<KeyedRow> kept;
    for (const auto& row : f.rows) {
      FilterSubject subject{[&](std::string_view key) -> std::optional<PropValue> {
                              auto it = row.values.find(std::string(key));
                              if (it == row.values.end()) return std::nullopt;
                              return it->second;
                            },
                            nullptr, nullptr};
      if (!filterHolds(*filter, subject, "2025-01-01")) continue;
      kept.push_back({&row, {row.values.at("stage"), row.values.at("qty")}});
    }
    sortKeyedRows(kept, sorts, ranks, "de_DE");
    benchmark::DoNotOptimize(kept.data());
  }
}
BENCHMARK(BM_FilterAndSort100k)->Unit(benchmark::kMillisecond);

void BM_Aggregates100k(benchmark::State& state) {
  auto f = make_rows(100'000);
  std::vector<std::optional<PropValue>> values;
  for (const auto& r : f.rows) values.push_back(r.values.at("qty"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(aggregateValues(values, AggKind::median));
    benchmark::DoNotOptimize(aggregateValues(values, AggKind::sum));
  }
}
BENCHMARK(BM_Aggregates100k)->Unit(benchmark::kMillisecond);

}  // namespace
