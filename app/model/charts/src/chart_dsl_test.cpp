#include "morva/app/model/charts/chart_dsl.h"

#include <gtest/gtest.h>

#include <functional>

#include "morva/app/model/types/testing/fixtures.h"
#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

using testing::property;
const testing::KeyLocalizer kL10n;

// Projekte: Status (status), Fällig (date), Budget (number), Team (select),
// plus a checkbox, a relation, a text and a name with a comma.
std::vector<DatabaseDef> databases() {
  DatabaseDef db;
  db.id = "P";
  db.name = "Projekte";
  db.properties = {property("st", "Status", PropertyType::status),   property("due", "Fällig", PropertyType::date),
                   property("n", "Budget", PropertyType::number),    property("team", "Team", PropertyType::select),
                   property("ok", "Ok", PropertyType::checkbox),     property("rel", "Links", PropertyType::relation),
                   property("txt", "Notiz", PropertyType::text),     property("cm", "a,b", PropertyType::select),
                   property("bs", "c\\d \"e\"", PropertyType::select)};
  db.properties[0].options = std::vector<SelectOption>{{"o", "Offen", OptionColor::red, StatusKind::todo},
                                                       {"f", "Fertig", OptionColor::green, StatusKind::done}};
  DatabaseDef twin = db;
  twin.id = "P2";  // same name: the first in the list wins
  DatabaseDef spaced;
  spaced.id = "X";
  spaced.name = " X ";
  DatabaseDef untitled;
  untitled.id = "U";
  return {db, twin, spaced, untitled};
}

const std::vector<DatabaseDef> kDbs = databases();

std::string err(std::string_view text) {
  ChartSpec base;
  auto r = compileChartDSL(text, kDbs, base, kL10n);
  if (r) return "ok";
  return r.error().message + "@" + std::to_string(r.error().pos);
}

ChartSpec compiled(std::string_view text, const ChartSpec& base = {}) {
  auto r = compileChartDSL(text, kDbs, base, kL10n);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message);
  return r ? *r : ChartSpec{};
}

TEST(ChartPipelineTokens, StagesKeepRawArgumentsAndCharacterPositions) {
  // "Fällig" has a two-byte character: positions count characters.
  auto stages = tokenizeChartDSL("  QUELLE (Ä) || group( Fällig , woche )\n", kL10n);
  ASSERT_TRUE(stages.has_value());
  ASSERT_EQ(stages->size(), 2u);
  EXPECT_EQ((*stages)[0], (chart_dsl::Stage{"quelle", 2, "Ä", 10}));
  EXPECT_EQ((*stages)[1], (chart_dsl::Stage{"gruppiere", 16, " Fällig , woche ", 22}));

  // Bars inside parentheses or quotes do not split.
  stages = tokenizeChartDSL(R"(filter(a | b) | quelle("x|y") | wert('it"s|'))", kL10n);
  ASSERT_TRUE(stages.has_value());
  ASSERT_EQ(stages->size(), 3u);
  EXPECT_EQ((*stages)[1].args, "\"x|y\"");
  EXPECT_EQ((*stages)[2].args, "'it\"s|'");

  for (const char* blank : {"", "   ", " | || \t|\n"}) {
    stages = tokenizeChartDSL(blank, kL10n);
    ASSERT_TRUE(stages.has_value()) << blank;
    EXPECT_TRUE(stages->empty()) << blank;
  }
}

TEST(ChartPipelineTokens, ErrorsNameTheirPosition) {
  struct Case {
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {"a) (", "chart.dsl.errUnbalancedParen@1"},
      {"quelle(Projekte | wert(anzahl())", "chart.dsl.errUnclosedParen@31"},
      {"quelle(\"Pro\\\")", "chart.dsl.errUnclosedQuote@13"},
      {"quelle('a\") | x", "chart.dsl.errUnclosedQuote@14"},  // the apostrophe is still open
      {"quelle(\"a\") | nix", "chart.dsl.errExpectedStage@14"},
      {"quelle(x) | Tabelle(y)", "chart.dsl.errUnknownStageKnown(tabelle|" + std::string(chart_dsl::kStageList) +
                                      ")@12"},
      {"quelle\n(x)", "chart.dsl.errUnknownStageKnown(quelle\n|quelle, filter, gruppiere, serie, wert, sortiere, "
                      "limit)@0"},
      {"quelle(x) y", "chart.dsl.errMissingCloseParen(quelle)@10"},
      {"quelle(x) | top(3)  y  ", "chart.dsl.errMissingCloseParen(limit)@20"},
  };
  for (const auto& c : cases) {
    auto r = tokenizeChartDSL(c.text, kL10n);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message + "@" + std::to_string(r.error().pos), c.expected) << c.text;
  }
}

TEST(ChartPipelineArguments, UnquoteAndSplit) {
  EXPECT_EQ(chart_dsl::unquote("  \"a \\\"b\\\" c\"\t"), "a \"b\" c");
  EXPECT_EQ(chart_dsl::unquote("'it\\'s'"), "it's");
  EXPECT_EQ(chart_dsl::unquote("\"c\\\\d\""), "c\\d");
  EXPECT_EQ(chart_dsl::unquote("\""), "\"");
  EXPECT_EQ(chart_dsl::unquote("\"a'"), "\"a'");

  using Args = std::vector<chart_dsl::Arg>;
  EXPECT_EQ(chart_dsl::splitArgs("Fällig, woche", 10), (Args{{"Fällig", 10}, {" woche", 17}}));
  EXPECT_EQ(chart_dsl::splitArgs("\"a,b\", 'c,\\'d'", 0), (Args{{"\"a,b\"", 0}, {" 'c,\\'d'", 6}}));
  EXPECT_EQ(chart_dsl::splitArgs("Status,,", 3), (Args{{"Status", 3}}));
  EXPECT_EQ(chart_dsl::splitArgs("  ", 3), (Args{{"  ", 3}}));
  EXPECT_EQ(chart_dsl::splitArgs("", 3), (Args{{"", 3}}));
}

TEST(ChartPipelinePrinter, WritesStagesInFixedOrderWithGermanWords) {
  ChartSpec spec;
  spec.sourceDatabaseId = "P";
  spec.chart.xProp = "due";
  spec.chart.dateBucket = ChartDateBucket::week;
  spec.chart.seriesProp = "team";
  spec.chart.agg = AggKind::sum;
  spec.chart.valueProp = "n";
  spec.chart.sortMode = ChartSortMode::labelAsc;
  spec.chart.limit = 12;
  spec.chart.kind = ChartKind::donut;  // not part of the text
  spec.chart.showLegend = true;
  EXPECT_EQ(chartDSLText(spec, kDbs, kL10n),
            "quelle(Projekte) | gruppiere(Fällig, woche) | serie(Team) | wert(summe(Budget)) | "
            "sortiere(name aufsteigend) | limit(12)");

  struct Case {
    std::function<void(ChartSpec&)> edit;
    const char* expected;
  };
  const Case cases[] = {
      {[](ChartSpec& s) { s.sourceDatabaseId = "gone"; }, ""},
      {[](ChartSpec& s) { s.sourceDatabaseId.reset(); }, ""},
      {[](ChartSpec&) {}, "quelle(Projekte) | wert(anzahl())"},
      {[](ChartSpec& s) { s.chart.xProp = "due"; }, "quelle(Projekte) | gruppiere(Fällig, monat) | wert(anzahl())"},
      {[](ChartSpec& s) {
         s.chart.xProp = "date";
         s.chart.dateBucket = ChartDateBucket::day;
       },
       "quelle(Projekte) | gruppiere(Datum, tag) | wert(anzahl())"},
      {[](ChartSpec& s) {
         s.chart.xProp = "st";
         s.chart.dateBucket = ChartDateBucket::day;
       },
       "quelle(Projekte) | gruppiere(Status) | wert(anzahl())"},
      {[](ChartSpec& s) { s.chart.xProp = "cm"; }, "quelle(Projekte) | gruppiere(\"a,b\") | wert(anzahl())"},
      {[](ChartSpec& s) { s.chart.xProp = "bs"; },
       "quelle(Projekte) | gruppiere(\"c\\\\d \\\"e\\\"\") | wert(anzahl())"},
      {[](ChartSpec& s) { s.chart.valueProp = "n"; }, "quelle(Projekte) | wert(anzahl())"},
      {[](ChartSpec& s) { s.chart.agg = AggKind::sum; }, "quelle(Projekte) | wert(anzahl())"},
      {[](ChartSpec& s) {
         s.chart.agg = AggKind::latest;
         s.chart.valueProp = "txt";
       },
       "quelle(Projekte) | wert(anzahl(Notiz))"},
      {[](ChartSpec& s) {
         s.chart.sortMode = ChartSortMode::auto_;
         s.chart.limit = 0;
       },
       "quelle(Projekte) | wert(anzahl())"},
      {[](ChartSpec& s) { s.chart.sortMode = ChartSortMode::valueAsc; },
       "quelle(Projekte) | wert(anzahl()) | sortiere(wert aufsteigend)"},
      {[](ChartSpec& s) { s.filter = FilterGroup{"g", FilterLogic::and_, {}}; }, "quelle(Projekte) | wert(anzahl())"},
      {[](ChartSpec& s) { s.sourceDatabaseId = "X"; }, "quelle(\" X \") | wert(anzahl())"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ChartSpec s;
    s.sourceDatabaseId = "P";
    cases[i].edit(s);
    EXPECT_EQ(chartDSLText(s, kDbs, kL10n), cases[i].expected) << i;
  }
}

TEST(ChartPipelineCompiler, ReadsTheWorkedExamplesAndAliases) {
  ChartSpec expected;
  expected.sourceDatabaseId = "P";
  expected.chart.xProp = "due";
  expected.chart.dateBucket = ChartDateBucket::week;
  expected.chart.seriesProp = "team";
  expected.chart.agg = AggKind::sum;
  expected.chart.valueProp = "n";
  expected.chart.sortMode = ChartSortMode::labelAsc;
  expected.chart.limit = 12;
  for (const char* text : {
           "quelle(Projekte) | gruppiere(Fällig, woche) | serie(Team) | wert(summe(Budget)) | "
           "sortiere(name aufsteigend) | limit(12)",
           "source( projekte )|top(12)|sort(label asc)|value(SUM( Budget ))|series(Team)|group(\"Fällig\",WEEK)",
       }) {
    EXPECT_EQ(compiled(text), expected) << text;
  }

  ChartSpec plain = compiled("quelle(Projekte)");
  EXPECT_EQ(plain.sourceDatabaseId, "P");
  EXPECT_EQ(plain.chart, ChartConfig{});
  EXPECT_FALSE(plain.filter.has_value());

  ChartSpec month = compiled("quelle(projekte) | group(Fällig) | value(sum(Budget))");
  EXPECT_EQ(month.chart.xProp, "due");
  EXPECT_EQ(month.chart.dateBucket, ChartDateBucket::month);
  EXPECT_EQ(month.chart.agg, AggKind::sum);
  EXPECT_EQ(month.chart.valueProp, "n");

  EXPECT_EQ(compiled("quelle(x)").sourceDatabaseId, "X");
}

TEST(ChartPipelineCompiler, StageArgumentsByTable) {
  struct Case {
    const char* stage;
    std::function<void(ChartConfig&)> expect;
  };
  const Case cases[] = {
      {"gruppiere(Datum)", [](ChartConfig& c) { c.xProp = "date", c.dateBucket = ChartDateBucket::month; }},
      {"gruppiere(Erledigt)", [](ChartConfig& c) { c.xProp = "done"; }},
      {"gruppiere(Fällig, WOCHE)", [](ChartConfig& c) { c.xProp = "due", c.dateBucket = ChartDateBucket::week; }},
      {"gruppiere(Status,,)", [](ChartConfig& c) { c.xProp = "st"; }},
      {"gruppiere(\"a,b\")", [](ChartConfig& c) { c.xProp = "cm"; }},
      {"serie(a,b)", [](ChartConfig& c) { c.seriesProp = "cm"; }},
      {"wert(anzahl())", [](ChartConfig&) {}},
      {"wert(anzahl(Status))", [](ChartConfig& c) { c.agg = AggKind::countNonEmpty, c.valueProp = "st"; }},
      {"wert(leer(Links))", [](ChartConfig& c) { c.agg = AggKind::countEmpty, c.valueProp = "rel"; }},
      {"wert(prozent(Ok))", [](ChartConfig& c) { c.agg = AggKind::checkedPercent, c.valueProp = "ok"; }},
      {"wert( mittelwert ( Budget ) )", [](ChartConfig& c) { c.agg = AggKind::avg, c.valueProp = "n"; }},
      {"sortiere(WERT)", [](ChartConfig& c) { c.sortMode = ChartSortMode::valueDesc; }},
      {"sortiere(name)", [](ChartConfig& c) { c.sortMode = ChartSortMode::labelAsc; }},
      {"sortiere(label\ndesc)", [](ChartConfig& c) { c.sortMode = ChartSortMode::labelDesc; }},
      {"sortiere(value asc)", [](ChartConfig& c) { c.sortMode = ChartSortMode::valueAsc; }},
      {"limit(+5)", [](ChartConfig& c) { c.limit = 5; }},
      {"limit( 9223372036854775807 )", [](ChartConfig& c) { c.limit = INT64_MAX; }},
  };
  for (const auto& c : cases) {
    ChartConfig expected;
    c.expect(expected);
    EXPECT_EQ(compiled(std::string("quelle(Projekte) | ") + c.stage).chart, expected) << c.stage;
  }
}

TEST(ChartPipelineCompiler, ErrorsByTable) {
  const std::string aggs(chart_dsl::kAggList);
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", "chart.dsl.errEmptyPipeline@0"},
      {" | ", "chart.dsl.errEmptyPipeline@0"},
      {"gruppiere(Status) | quelle(Projekte)", "chart.dsl.errSourceFirst@0"},
      {"source(A) | quelle(A)", "chart.dsl.errDuplicateStage(quelle)@12"},
      {"quelle(P) | top(1) | limit(2)", "chart.dsl.errDuplicateStage(limit)@21"},
      {"quelle()", "chart.dsl.errSourceNeedsName@7"},
      {"quelle( \"\" )", "chart.dsl.errSourceNeedsName@7"},
      {"quelle( Nope )", "chart.dsl.errUnknownSourceAvailable(Nope|Projekte, Projekte,  X )@7"},
      {"quelle(Projekte) | gruppiere(Budget)", "chart.dsl.errNotGroupable(Budget|model.propType.number)@29"},
      {"quelle(Projekte) | gruppiere(Titel)", "chart.dsl.errNotGroupable(Titel|model.propType.text)@29"},
      {"quelle(Projekte) | gruppiere()", "chart.dsl.errGroupNeedsProp@29"},
      {"quelle(Projekte) | gruppiere( \t)", "chart.dsl.errGroupNeedsProp@29"},
      {"quelle(Projekte) | gruppiere(\"\")", "chart.dsl.errPropMissing@29"},
      {"quelle(Projekte) | gruppiere(Fällig, quartal)", "chart.dsl.errUnknownBucket(quartal)@36"},
      {"quelle(Projekte) | gruppiere(Status, woche)", "chart.dsl.errBucketDateOnly@36"},
      {"quelle(Projekte) | gruppiere(Fällig, monat, x)", "chart.dsl.errTooManyArgs(gruppiere)@43"},
      {"quelle(Projekte) | gruppiere(Geist)",
       "model.dsl.errUnknownProp(Geist)model.dsl.errAvailable(Status, Fällig, Budget, Team, Ok, Links, Notiz, a,b, "
       "c\\d \"e\")@29"},
      {"quelle(Projekte) | serie()", "chart.dsl.errPropMissing@25"},
      {"quelle(Projekte) | serie(Notiz)", "chart.dsl.errSeriesType(Notiz|model.propType.text)@25"},
      {"quelle(Projekte) | wert(summe(Status))", "chart.dsl.errNotNumeric(Status)@24"},
      {"quelle(Projekte) | wert(summe())", "chart.dsl.errAggNeedsProp(summe)@24"},
      {"quelle(Projekte) | wert(summe)", "chart.dsl.errExpectedAggCall(" + aggs + ")@24"},
      {"quelle(Projekte) | wert(total(Budget))", "chart.dsl.errUnknownAgg(total|" + aggs + ")@24"},
      {"quelle(Projekte) | wert(anzahl(Links))", "chart.dsl.errNotCountable(Links|model.propType.relation)@24"},
      {"quelle(Projekte) | wert(prozent(Budget))", "chart.dsl.errPercentCheckbox@24"},
      {"quelle(Projekte) | wert(anzahl(\"\"))", "chart.dsl.errPropMissing@24"},
      {"quelle(Projekte) | sortiere()", "chart.dsl.errSortAxis@28"},
      {"quelle(Projekte) | sortiere(hoch)", "chart.dsl.errSortAxis@28"},
      {"quelle(Projekte) | sortiere(wert hoch)", "chart.dsl.errSortDirection(hoch)@28"},
      {"quelle(Projekte) | sortiere(wert asc extra)", "chart.dsl.errTooManyArgs(sortiere)@28"},
      {"quelle(Projekte) | limit(0)", "chart.dsl.errLimitNumber@25"},
      {"quelle(Projekte) | limit(5.0)", "chart.dsl.errLimitNumber@25"},
      {"quelle(Projekte) | limit(five)", "chart.dsl.errLimitNumber@25"},
      {"quelle(Projekte) | limit(-2)", "chart.dsl.errLimitNumber@25"},
      {"quelle(Projekte) | limit(\"5\")", "chart.dsl.errLimitNumber@25"},
      {"quelle(Projekte) | limit(99999999999999999999)", "chart.dsl.errLimitNumber@25"},
      {"quelle(Projekte) | limit()", "chart.dsl.errLimitNumber@25"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.text), c.expected) << c.text;

  // Without databases there is no list to offer.
  auto none = compileChartDSL("quelle(A)", {}, ChartSpec{}, kL10n);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), (FilterParseError{"chart.dsl.errUnknownSource(A)", 7}));
}

TEST(ChartPipelineCompiler, FilterStageReadsTheFilterLanguageAtPipelinePositions) {
  ChartSpec withFilter = compiled("quelle(Projekte) | filter(Budget > 3 || Status = Offen)");
  ASSERT_TRUE(withFilter.filter.has_value());
  EXPECT_EQ(withFilter.filter->children.size(), 2u);
  EXPECT_EQ(withFilter.filter->op, FilterLogic::or_);

  for (const char* blank : {"quelle(Projekte) | filter()", "quelle(Projekte) | wo(   )"}) {
    EXPECT_FALSE(compiled(blank).filter.has_value()) << blank;
  }
  // The filter's own error, moved to where the filter text starts (26).
  auto direct = parseFilter("Budget >", kDbs[0], kL10n);
  ASSERT_FALSE(direct.has_value());
  auto r = compileChartDSL("quelle(Projekte) | filter(Budget >)", kDbs, ChartSpec{}, kL10n);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, direct.error().message);
  EXPECT_EQ(r.error().pos, direct.error().pos + 26);

  // A deeply nested filter is refused, not recursed into.
  std::string deep = "quelle(Projekte) | filter(" + std::string(5000, '(') + "Budget > 1" + std::string(5000, ')') + ")";
  EXPECT_FALSE(compileChartDSL(deep, kDbs, ChartSpec{}, kL10n).has_value());
}

TEST(ChartPipelineCompiler, KeepsKindAndAppearanceFromTheBaseOnly) {
  ChartSpec base;
  base.sourceDatabaseId = "X";
  base.filter = FilterGroup{"g", FilterLogic::and_, {FilterNode::cond({"c", "n", FilterOp::gt, std::nullopt})}};
  base.chart = ChartConfig{ChartKind::area, "st", ChartDateBucket::day, AggKind::sum, "n", "team",
                           ChartSortMode::valueAsc, 3, true, false, true, 320.0};
  ChartSpec out = compiled("quelle(Projekte)", base);
  EXPECT_EQ(out.sourceDatabaseId, "P");
  EXPECT_FALSE(out.filter.has_value());
  EXPECT_EQ(out.chart, (ChartConfig{ChartKind::area, std::nullopt, std::nullopt, AggKind::count, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, true, false, true, 320.0}));
}

// What the printer writes, the compiler reads back to the same chart, with
// the documented normalisations.
TEST(ChartPipelineRoundTrip, PrintedSpecsCompileBack) {
  struct Case {
    ChartConfig in;
    ChartConfig back;
  };
  auto cfg = [](std::optional<std::string> x, std::optional<ChartDateBucket> b, AggKind agg,
                std::optional<std::string> v, std::optional<std::string> series, std::optional<ChartSortMode> sort,
                std::optional<int64_t> limit) {
    ChartConfig c;
    c.kind = ChartKind::line;
    c.xProp = std::move(x);
    c.dateBucket = b;
    c.agg = agg;
    c.valueProp = std::move(v);
    c.seriesProp = std::move(series);
    c.sortMode = sort;
    c.limit = limit;
    return c;
  };
  const auto none = std::nullopt;
  const Case cases[] = {
      {cfg("due", ChartDateBucket::week, AggKind::sum, "n", "team", ChartSortMode::labelDesc, 4),
       cfg("due", ChartDateBucket::week, AggKind::sum, "n", "team", ChartSortMode::labelDesc, 4)},
      {cfg("due", none, AggKind::count, none, none, none, none),
       cfg("due", ChartDateBucket::month, AggKind::count, none, none, none, none)},
      {cfg("st", ChartDateBucket::day, AggKind::max, "n", none, ChartSortMode::auto_, 0),
       cfg("st", none, AggKind::max, "n", none, none, none)},
      {cfg("cm", none, AggKind::earliest, "txt", "cm", ChartSortMode::valueDesc, 1),
       cfg("cm", none, AggKind::countNonEmpty, "txt", "cm", ChartSortMode::valueDesc, 1)},
      {cfg("bs", none, AggKind::count, "n", "bs", none, none), cfg("bs", none, AggKind::count, none, "bs", none, none)},
      {cfg("priority", none, AggKind::checkedPercent, "ok", none, none, none),
       cfg("priority", none, AggKind::checkedPercent, "ok", none, none, none)},
      {cfg("done", none, AggKind::countEmpty, "rel", none, ChartSortMode::valueAsc, none),
       cfg("done", none, AggKind::countEmpty, "rel", none, ChartSortMode::valueAsc, none)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ChartSpec spec;
    spec.sourceDatabaseId = "P";
    spec.chart = cases[i].in;
    const std::string text = chartDSLText(spec, kDbs, kL10n);
    ChartSpec base;
    base.chart.kind = ChartKind::line;
    ChartSpec back = compiled(text, base);
    EXPECT_EQ(back.sourceDatabaseId, "P") << text;
    EXPECT_EQ(back.chart, cases[i].back) << i << ": " << text;
  }

  // A property id the database no longer has prints as the id and fails.
  ChartSpec stale;
  stale.sourceDatabaseId = "P";
  stale.chart.xProp = "gone";
  EXPECT_NE(err(chartDSLText(stale, kDbs, kL10n)), "ok");
}

}  // namespace
}  // namespace morva::app::model
