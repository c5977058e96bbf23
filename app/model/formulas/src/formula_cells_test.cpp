#include "morva/app/model/formulas/formula_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

using testing::KeyLocalizer;
using Opt = std::optional<std::string>;

PropertyDef column(std::string id, std::string name, PropertyType type, Opt formula = std::nullopt) {
  PropertyDef p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.type = type;
  p.formula = std::move(formula);
  return p;
}

struct Sheet {
  DatabaseDef db;
  PreviewPage row;
  Sheet() {
    db.id = "db";
    db.properties = {
        column("p", "Preis", PropertyType::number),
        column("m", "Menge", PropertyType::text),
        column("t", "Name", PropertyType::text),
        column("e", "Leer", PropertyType::text),
        column("c", "Fertig", PropertyType::checkbox),
        column("r", "Links", PropertyType::relation),
        column("d", "Datum", PropertyType::date),
        column("s", "Summe", PropertyType::formula, "[Preis]*2"),
        column("k", "Klein", PropertyType::number),
        column("x", "Fehlt", PropertyType::number),
    };
    row.id = "row";
    row.values = {{"p", PropValue::number(12)},       {"m", PropValue::string(" 1,5 ")},
                  {"t", PropValue::string("abc")},     {"e", PropValue::string("")},
                  {"c", PropValue::boolean(true)},     {"r", PropValue::list({"a", "b"})},
                  {"d", PropValue::string("2024-01-05")}, {"k", PropValue::number(0.00001)}};
  }
  Opt expand(Opt formula) const {
    return expandFormulaReferences(column("f", "F", PropertyType::formula, std::move(formula)), row, db);
  }
};

TEST(FormulaCells, ReferenceExpansion) {
  Sheet s;
  const std::vector<std::pair<Opt, Opt>> cases = {
      {"[Preis]*{Menge}", "12*1.5"},
      {"[Name]", "\"abc\""},
      {"[Leer]+[Fehlt]+[Fertig]+[Links]", "0+0+0+0"},
      {"{Klein}", "1e-05"},
      {"JAHR([Datum])", "JAHR(\"2024-01-05\")"},
      {"[Summe]+1", "{ABGELEITET}+1"},
      {"[Unbekannt]+[F]", "[Unbekannt]+[F]"},
      {"[Preis]+[Preis]", "12+12"},
      {std::nullopt, std::nullopt},
      {" \t ", std::nullopt},
      {"\n", "\n"},
  };
  for (const auto& [formula, expected] : cases) EXPECT_EQ(s.expand(formula), expected) << formula.value_or("<none>");

  // The column does not expand a reference to itself.
  PropertyDef self = column("p", "Preis", PropertyType::formula, "[Preis]+1");
  EXPECT_EQ(expandFormulaReferences(self, s.row, s.db), Opt("[Preis]+1"));
}

TEST(FormulaCells, QuickArithmetic) {
  struct Case {
    const char* text;
    double value;
    bool complete;
  };
  const std::vector<Case> cases = {
      {"1/0", 0, true},      {"(1+2", 3, true},  {"2*(3+4)", 14, true}, {"-2*-3", 6, true},
      {"1+", 0, false},      {"1,5+1", 1, false}, {"1.5", 1.5, true},   {"2-3-4", -5, true},
      {"", 0, false},        {"٣+1", 0, false},
  };
  for (const auto& c : cases) {
    QuickArithmetic q = quickArithmetic(c.text);
    EXPECT_EQ(q.complete(), c.complete) << c.text;
    if (c.complete) {
      EXPECT_DOUBLE_EQ(q.value, c.value) << c.text;
    }
  }
  EXPECT_EQ(quickArithmetic("1,5+1").consumed, 1u);
  EXPECT_FALSE(quickArithmetic(std::string(100000, '(') + "1").complete());
  EXPECT_FALSE(quickArithmetic(std::string(100000, '-') + "1").complete());
}

TEST(FormulaCells, StoredValues) {
  KeyLocalizer l10n;
  FormulaEvaluator ev(l10n);
  const std::vector<std::pair<const char*, std::optional<PropValue>>> cases = {
      {"'x'", PropValue::string("x")}, {"''", std::nullopt},      {"  ", std::nullopt},
      {"WENN(0;1)", std::nullopt},     {"1/0", std::nullopt},     {"2*3", PropValue::number(6)},
      {"WAHR", PropValue::boolean(true)},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(evaluateFormulaToPropValue(ev, text), expected) << text;
}

TEST(FormulaCells, ColumnValuesTakeTheQuickRoadOrTheFullEvaluator) {
  Sheet s;
  KeyLocalizer l10n;
  FormulaEvaluator ev(l10n);
  const std::vector<std::pair<Opt, std::optional<PropValue>>> cases = {
      {"2 * ([Preis] + 2)", PropValue::number(28)},
      {"[Preis]/0", PropValue::number(0)},  // the quick road divides by zero to 0
      {"[Preis] + 1,5", PropValue::number(13.5)},
      {"SUMME([Preis];{Menge})", PropValue::number(13.5)},
      {"JAHR([Datum])", PropValue::number(2024)},
      {"[Summe]+1", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& [formula, expected] : cases) {
    EXPECT_EQ(formulaColumnValue(ev, column("f", "F", PropertyType::formula, formula), s.row, s.db), expected)
        << formula.value_or("<none>");
  }
}

TEST(FormulaCells, DisplayFollowsTheInterfaceLanguage) {
  KeyLocalizer l10n(AppLanguage::de);
  FormulaEvaluator ev(l10n);
  using S = FormulaDisplay::State;
  EXPECT_EQ(evaluateFormulaForDisplay(ev, l10n, " "),
            (FormulaDisplay{S::empty, "model.formula.empty", "model.formula.editHelp"}));
  EXPECT_EQ(evaluateFormulaForDisplay(ev, l10n, " 1/2 "), (FormulaDisplay{S::value, ",5", "1/2"}));
  EXPECT_EQ(evaluateFormulaForDisplay(ev, l10n, "WAHR"), (FormulaDisplay{S::value, "model.formula.true", "WAHR"}));
  EXPECT_EQ(evaluateFormulaForDisplay(ev, l10n, "WENN(0;1)"),
            (FormulaDisplay{S::value, "model.formula.emptyValue", "WENN(0;1)"}));
  EXPECT_EQ(evaluateFormulaForDisplay(ev, l10n, "foo"),
            (FormulaDisplay{S::error, "#NAME?", "model.formula.errUnknownName"}));
  EXPECT_EQ(evaluateFormulaForDisplay(ev, l10n, "1/0"),
            (FormulaDisplay{S::error, "#DIV/0!", "model.formula.errDivZero"}));
  // Text functions keep the German number form; only the shown result changes.
  l10n.set_language(AppLanguage::en);
  EXPECT_EQ(evaluateFormulaForDisplay(ev, l10n, "1/2").displayText, ".5");
  EXPECT_EQ(evaluateFormulaForDisplay(ev, l10n, "VERKETTEN(1/2)").displayText, ",5");
}

}  // namespace
}  // namespace morva::app::model
