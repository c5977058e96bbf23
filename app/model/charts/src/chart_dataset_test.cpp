#include "morva/app/model/charts/chart_dataset.h"

#include <gtest/gtest.h>

#include "morva/app/model/types/day_strings.h"
#include "morva/app/model/types/testing/fixtures.h"
#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

using testing::property;
const testing::KeyLocalizer kL10n;

struct Table {
  DatabaseDef db;
  std::vector<PreviewPage> rows;

  Table() {
    db.id = "D";
    db.properties = {property("st", "Status", PropertyType::select), property("tags", "Tags", PropertyType::multiSelect),
                     property("n", "Budget", PropertyType::number), property("d", "Due", PropertyType::date),
                     property("t", "Text", PropertyType::text), property("ok", "Ok", PropertyType::checkbox),
                     property("team", "Team", PropertyType::status)};
    db.properties[0].options = std::vector<SelectOption>{{"a", "Alpha", OptionColor::red, std::nullopt},
                                                         {"b", "Beta", OptionColor::blue, std::nullopt},
                                                         {"c", "Gamma", OptionColor::green, std::nullopt}};
    db.properties[1].options = db.properties[0].options;
    db.properties[6].options = std::vector<SelectOption>{{"x", "X", OptionColor::pink, std::nullopt},
                                                         {"y", "Y", OptionColor::teal, std::nullopt}};
  }
  PreviewPage& add(PropValues values) {
    rows.emplace_back();
    rows.back().id = "r" + std::to_string(rows.size());
    rows.back().values = std::move(values);
    return rows.back();
  }
  // One row per day from `first`, `days` days long.
  void days(std::string first, int count, int every = 1) {
    for (int i = 0; i < count; i += every) add({{"d", PropValue::string(utcDayString(first, i))}});
  }
  ChartDataset compute(const ChartConfig& config) const {
    std::vector<const PreviewPage*> ptrs;
    for (const auto& r : rows) ptrs.push_back(&r);
    return computeChartDataset(db, ptrs, config, nullptr, kL10n);
  }
};

ChartConfig by(std::string x, AggKind agg = AggKind::count) {
  ChartConfig c;
  c.xProp = std::move(x);
  c.agg = agg;
  return c;
}

std::vector<std::pair<std::string, double>> slices(const ChartDataset& d) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& s : d.slices) out.emplace_back(s.key, s.value);
  return out;
}
using Slices = std::vector<std::pair<std::string, double>>;

TEST(ChartDataset, CategoriesAndEmptyGroups) {
  Table t;
  EXPECT_EQ(slices(t.compute(by("st"))), (Slices{{"a", 0}, {"b", 0}, {"c", 0}, {"__none", 0}}));
  ChartConfig donut = by("st");
  donut.kind = ChartKind::donut;
  EXPECT_TRUE(t.compute(donut).slices.empty());

  t.add({{"st", PropValue::string("b")}, {"tags", PropValue::list({"a", "c", "zz"})}, {"n", PropValue::number(4)}});
  t.add({{"st", PropValue::string("zz")}, {"tags", PropValue::list({"zz"})}, {"n", PropValue::string("1,5")}});
  t.add({{"st", PropValue::number(1)}, {"ok", PropValue::boolean(true)}});
  auto d = t.compute(by("st", AggKind::sum));
  EXPECT_EQ(d.valueLabel, "model.agg.sum");
  ChartConfig sum = by("st", AggKind::sum);
  sum.valueProp = "n";
  sum.showEmptyGroups = false;
  d = t.compute(sum);
  EXPECT_EQ(d.valueLabel, "model.agg.sum · Budget");
  EXPECT_EQ(slices(d), (Slices{{"b", 4}, {"__none", 1.5}}));
  EXPECT_EQ(d.slices[1].rowIds, (std::vector<std::string>{"r2", "r3"}));
  EXPECT_EQ(d.slices[0].color, OptionColor::blue);
  // A multi-select row counts in each of its groups; "__none" only without any option.
  EXPECT_EQ(slices(t.compute(by("tags"))), (Slices{{"a", 1}, {"b", 0}, {"c", 1}, {"__none", 2}}));
  EXPECT_EQ(slices(t.compute(by("ok"))), (Slices{{"__yes", 1}, {"__no", 2}}));
  // "done" without a status column: every row is open.
  EXPECT_EQ(slices(t.compute(by("done"))), (Slices{{"__open", 3}, {"__done", 0}}));
  EXPECT_EQ(t.compute(by("done")).valueLabel, "chart.countLabel");
}

TEST(ChartDataset, KeyFigures) {
  Table t;
  t.add({{"n", PropValue::number(2)}});
  t.add({{"n", PropValue::number(4)}});
  struct Case {
    std::optional<std::string> x;
    ChartKind kind;
    AggKind agg;
    std::optional<double> value;
  } cases[] = {
      {"t", ChartKind::bar, AggKind::count, 2},          // a text property cannot group
      {"ghost", ChartKind::bar, AggKind::avg, 3},       // nor an unknown one
      {std::nullopt, ChartKind::bar, AggKind::countEmpty, 2},
      {"st", ChartKind::number, AggKind::max, 4},
      {std::nullopt, ChartKind::bar, AggKind::latest, std::nullopt},
  };
  for (const auto& c : cases) {
    ChartConfig config;
    config.xProp = c.x;
    config.kind = c.kind;
    config.agg = c.agg;
    if (c.agg != AggKind::countEmpty) config.valueProp = "n";
    auto d = t.compute(config);
    EXPECT_TRUE(d.isKPI);
    EXPECT_EQ(d.kpiValue, c.value) << static_cast<int>(c.agg);
    EXPECT_TRUE(d.slices.empty());
  }
  ChartConfig percent;
  percent.agg = AggKind::checkedPercent;
  EXPECT_TRUE(t.compute(percent).isPercent);
  EXPECT_EQ(chartNumberText(true, 12.5, AppLanguage::de), "12,5 %");
  EXPECT_EQ(chartNumberText(false, 1234.567, AppLanguage::en), "1,234.57");
}

TEST(ChartDataset, DateBucketsCoarsenAndCut) {
  Table t;
  EXPECT_TRUE(t.compute(by("d")).slices.empty());
  t.days("2024-01-01", 61);
  ChartConfig daily = by("d");
  daily.dateBucket = ChartDateBucket::day;
  auto d = t.compute(daily);
  EXPECT_EQ(d.coarsenedTo, ChartDateBucket::week);
  EXPECT_EQ(d.slices.front().key, "2024-01-01");  // a Monday
  EXPECT_EQ(d.slices.front().value, 7);

  Table sixty;
  sixty.days("2024-01-01", 60);
  EXPECT_EQ(sixty.compute(daily).slices.size(), 60u);
  EXPECT_FALSE(sixty.compute(daily).coarsenedTo);

  // 70 months of rows: configured months keep the latest 60 without coarsening.
  Table months;
  for (int i = 0; i < 70; ++i) {
    char day[32];
    std::snprintf(day, sizeof day, "%04d-%02d-15", 2019 + i / 12, 1 + i % 12);
    months.add({{"d", PropValue::string(day)}});
  }
  ChartConfig monthly = by("d");
  d = months.compute(monthly);
  EXPECT_EQ(d.slices.size(), 60u);
  EXPECT_FALSE(d.coarsenedTo);
  EXPECT_EQ(d.slices.back().key, "2024-10");
  // Starting from days they coarsen twice, then are cut.
  d = months.compute(daily);
  EXPECT_EQ(d.coarsenedTo, ChartDateBucket::month);
  EXPECT_EQ(d.slices.size(), 60u);

  // Series multiply slices: 21 days × 3 series exceed 60 and go weekly.
  Table series;
  series.days("2024-03-04", 21);
  series.rows[0].values["team"] = PropValue::string("x");
  ChartConfig split = daily;
  split.seriesProp = "team";
  d = series.compute(split);
  EXPECT_EQ(d.coarsenedTo, ChartDateBucket::week);
  EXPECT_EQ(d.slices.size(), 9u);
  // Slices of one label are in key order, so "__none" comes first.
  EXPECT_EQ(d.seriesNames, (std::vector<std::string>{"chart.groupNone", "X", "Y"}));
  EXPECT_EQ(d.seriesColors, (std::vector<OptionColor>{OptionColor::gray, OptionColor::pink, OptionColor::teal}));
}

TEST(ChartDataset, EmptyBucketsFollowTheAggregate) {
  Table t;
  t.add({{"d", PropValue::string("2024-01-01")}, {"n", PropValue::number(2)}});
  t.add({{"d", PropValue::string("2024-01-04")}, {"n", PropValue::number(4)}});
  ChartConfig avg = by("d", AggKind::avg);
  avg.valueProp = "n";
  avg.dateBucket = ChartDateBucket::day;
  EXPECT_EQ(slices(t.compute(avg)), (Slices{{"2024-01-01", 2}, {"2024-01-04", 4}}));
  avg.showEmptyGroups = true;
  EXPECT_EQ(slices(t.compute(avg)),
            (Slices{{"2024-01-01", 2}, {"2024-01-02", 0}, {"2024-01-03", 0}, {"2024-01-04", 4}}));
  ChartConfig sum = by("d", AggKind::sum);
  sum.valueProp = "n";
  t.add({{"d", PropValue::string("2024-03-09")}, {"n", PropValue::number(1)}});
  EXPECT_EQ(slices(t.compute(sum)), (Slices{{"2024-01", 6}, {"2024-02", 0}, {"2024-03", 1}}));
  EXPECT_EQ(t.compute(sum).labels.front(), "Jan");
}

TEST(ChartDataset, LabelsAcrossYearsAndWeeks) {
  Table t;
  t.add({{"d", PropValue::string("2024-12-30")}});
  t.add({{"d", PropValue::string("2025-01-02")}});
  ChartConfig daily = by("d");
  daily.dateBucket = ChartDateBucket::day;
  daily.showEmptyGroups = false;
  EXPECT_EQ(t.compute(daily).labels, (std::vector<std::string>{"30.12. \u201924", "2.1. \u201925"}));
  ChartConfig weekly = by("d");
  weekly.dateBucket = ChartDateBucket::week;
  auto d = t.compute(weekly);
  ASSERT_EQ(d.slices.size(), 1u);
  EXPECT_EQ(d.slices[0].key, "2024-12-30");
  EXPECT_EQ(d.slices[0].label, "chart.weekLabel(1)");
  EXPECT_EQ(d.slices[0].value, 2);
}

TEST(ChartDataset, SortAndLimit) {
  Table t;
  t.days("2024-01-01", 10);
  ChartConfig daily = by("d");
  daily.dateBucket = ChartDateBucket::day;
  daily.limit = 3;
  EXPECT_EQ(t.compute(daily).labels, (std::vector<std::string>{"8.1.", "9.1.", "10.1."}));

  Table c;
  for (auto [opt, n] : std::vector<std::pair<std::string, int>>{{"a", 2}, {"b", 5}, {"c", 2}}) {
    for (int i = 0; i < n; ++i) c.add({{"st", PropValue::string(opt)}});
  }
  c.add({});
  ChartConfig cats = by("st");
  cats.limit = 3;
  // The three largest totals, in their previous order (of equal totals the earlier wins).
  EXPECT_EQ(c.compute(cats).labels, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  cats.sortMode = ChartSortMode::valueAsc;
  EXPECT_EQ(c.compute(cats).labels, (std::vector<std::string>{"chart.groupNone", "Alpha", "Gamma"}));
  cats.sortMode = ChartSortMode::labelDesc;
  cats.limit = 0;
  EXPECT_EQ(c.compute(cats).labels, (std::vector<std::string>{"Gamma", "chart.groupNone", "Beta", "Alpha"}));
  // Two options of one name share a label; their slices stay apart, ordered by key.
  c.db.properties[0].options->at(2).name = "Alpha";
  cats = by("st");
  auto d = c.compute(cats);
  EXPECT_EQ(d.labels, (std::vector<std::string>{"Alpha", "Beta", "chart.groupNone"}));
  EXPECT_EQ(slices(d), (Slices{{"a", 2}, {"c", 2}, {"b", 5}, {"__none", 1}}));
}

}  // namespace
}  // namespace morva::app::model
