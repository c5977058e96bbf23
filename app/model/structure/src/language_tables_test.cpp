// Every text key the model asks for must exist in both language tables:
// a missing key shows the raw key to the user. A recording localizer runs
// the model's text paths and collects the keys they look up.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "morva/app/model/charts/chart_dataset.h"
#include "morva/app/model/charts/chart_dsl.h"
#include "morva/app/model/filters/database_preview.h"
#include "morva/app/model/filters/filter_dsl.h"
#include "morva/app/model/formulas/formula.h"
#include "morva/app/model/formulas/formula_cells.h"
#include "morva/app/model/structure/structure_model.h"
#include "morva/app/model/types/day_strings.h"
#include "morva/app/model/types/testing/fixtures.h"

namespace morva::app::model {
namespace {

std::map<std::string, std::string> table(std::string_view code) {
  std::ifstream in(std::string(MORVA_RESOURCES_DIR) + "/l10n-" + std::string(code) + ".json");
  std::stringstream text;
  text << in.rdbuf();
  auto doc = json::parse(text.str());
  std::map<std::string, std::string> out;
  if (!doc || !doc->is_object()) return out;
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    if (it->is_string()) out.emplace(it.key(), it->get<std::string>());
  }
  return out;
}

class RecordingLocalizer : public Localizer {
 public:
  AppLanguage language() const override { return AppLanguage::en; }
  std::string string(std::string_view key) const override {
    keys.emplace(key);
    return std::string(key);
  }
  std::string format(std::string_view key, int64_t value) const override {
    return string(key) + std::to_string(value);
  }
  std::string formatText(std::string_view key, std::string_view value) const override {
    return string(key) + std::string(value);
  }
  mutable std::set<std::string> keys;
};

void run_model_texts(const RecordingLocalizer& l10n) {
  for (auto c : json::all_cases<AggKind>()) displayName(c, l10n);
  for (auto c : json::all_cases<FilterOp>()) displayName(c, l10n);
  for (auto c : json::all_cases<RecordViewType>()) displayName(c, l10n);
  for (auto c : json::all_cases<ChartKind>()) displayName(c, l10n);
  for (auto c : json::all_cases<PropertyType>()) displayName(c, l10n);
  for (auto c : json::all_cases<OptionColor>()) localizedName(c, l10n);
  builtInTaskPropertyDefs({}, l10n);
  defaultStatusOptions(l10n);
  for (int d : {-1, 0, 1}) relativeDayLabel(utcDayString("2024-03-01", d), "2024-03-01", l10n);
  for (double ago : {0.0, 600e3, 7200e3}) relativeTimeLabel(1e12 - ago, 1e12, l10n);

  FormulaEvaluator evaluator(l10n);
  formulaFunctionDocs(l10n);
  formulaFunctionGroups(l10n);
  const std::vector<std::string> formulas = {"1/0",      "(1",        "1)",       "foo",
                                             "{x}",      "NOPE(1)",   "IF(1)",    "IFERROR(1)",
                                             "SQRT(-1)", "YEAR(\"x\")", "ROUND(\"a\")", std::string(200, '(')};
  for (const auto& f : formulas) {
    evaluateFormulaForDisplay(evaluator, l10n, f);
  }
  evaluateFormulaForDisplay(evaluator, l10n, "");
  for (const char* f : {"1=1", "1=2", "IF(1=2;1)"}) evaluateFormulaForDisplay(evaluator, l10n, f);

  DatabaseDef db;
  db.properties = {testing::property("n", "N", PropertyType::number)};
  for (const char* f : {"\"open", "(N = 1", "= 1", "N", "N = ", "Ghost = 1", "N = 1 )", "N ~ 1"}) {
    parseFilter(f, db, l10n);
  }

  StructureModel model(l10n, [] { return std::string("2024-03-01"); });
  PropertyDef rollup = testing::property("r", "R", PropertyType::rollup);
  rollup.rollup = RollupDef{};
  model.rollupDisplay(rollup, nullptr, db);

  PreviewPage row;
  row.values["d"] = PropValue::string("2024-03-01");
  db.properties.push_back(testing::property("d", "D", PropertyType::date));
  db.properties.push_back(testing::property("c", "C", PropertyType::checkbox));
  db.properties.push_back(testing::property("s", "S", PropertyType::select));
  for (const char* x : {"priority", "flagged", "done", "c", "s"}) {
    ChartConfig config;
    config.xProp = x;
    computeChartDataset(db, {&row}, config, nullptr, l10n);
  }
  for (auto p : json::all_cases<TaskPriority>()) {
    row.priority = p;
    makePreviewDatabaseRow(row, db, "2024-03-01", l10n);
  }
  ChartConfig weekly;
  weekly.xProp = "d";
  weekly.dateBucket = ChartDateBucket::week;
  computeChartDataset(db, {&row}, weekly, nullptr, l10n);

  // Every message of the chart pipeline language.
  DatabaseDef projects = db;
  projects.name = "P";
  projects.properties.push_back(testing::property("rel", "L", PropertyType::relation));
  const std::vector<DatabaseDef> dbs{projects};
  for (const char* text :
       {")", "quelle(\"", "quelle(", "x", "nix()", "quelle(P) x", "", "wert(anzahl())", "quelle(P) | top(1) | limit(1)",
        "quelle()", "quelle(Q)", "quelle(P) | gruppiere()", "quelle(P) | gruppiere(\"\")", "quelle(P) | gruppiere(N)",
        "quelle(P) | gruppiere(D, jahr)", "quelle(P) | gruppiere(S, tag)", "quelle(P) | gruppiere(D, tag, x)",
        "quelle(P) | serie(N)", "quelle(P) | wert(x)", "quelle(P) | wert(x())", "quelle(P) | wert(summe())",
        "quelle(P) | wert(anzahl(L))", "quelle(P) | wert(summe(S))", "quelle(P) | wert(prozent(S))",
        "quelle(P) | sortiere()", "quelle(P) | sortiere(wert x)", "quelle(P) | limit(0)"}) {
    compileChartDSL(text, dbs, ChartSpec{}, l10n);
  }
  compileChartDSL("quelle(Q)", {}, ChartSpec{}, l10n);
}

TEST(LanguageTables, BothTablesHoldEveryKeyTheModelUses) {
  auto en = table("en");
  auto de = table("de");
  ASSERT_FALSE(en.empty());
  ASSERT_FALSE(de.empty());
  RecordingLocalizer l10n;
  run_model_texts(l10n);
  EXPECT_GT(l10n.keys.size(), 150u);
  for (const auto& key : l10n.keys) {
    EXPECT_TRUE(en.count(key)) << "English table lacks " << key;
    EXPECT_TRUE(de.count(key)) << "German table lacks " << key;
  }
  // Both tables carry the same keys, and no text is empty.
  for (const auto& [key, text] : en) {
    EXPECT_TRUE(de.count(key)) << "German table lacks " << key;
    EXPECT_FALSE(text.empty()) << key;
  }
  for (const auto& [key, text] : de) {
    EXPECT_TRUE(en.count(key)) << "English table lacks " << key;
    EXPECT_FALSE(text.empty()) << key;
  }
}

}  // namespace
}  // namespace morva::app::model
