#include "morva/app/model/formulas/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "morva/app/model/types/testing/key_localizer.h"

namespace morva::app::model {
namespace {

using testing::KeyLocalizer;
using V = FormulaValue;

// 2024-03-01T08:15:30Z
constexpr std::time_t kNow = 1709280930;

struct Fixture {
  KeyLocalizer l10n{AppLanguage::de};
  FormulaEvaluator ev{l10n, [] { return kNow; }};
};

std::string describe(const FormulaResult& r) {
  if (!r) return "error " + r.error().token + " " + r.error().message;
  switch (r->kind) {
    case V::Kind::number: return "number " + std::to_string(r->number);
    case V::Kind::string: return "string «" + r->text + "»";
    case V::Kind::boolean: return r->flag ? "bool true" : "bool false";
    case V::Kind::empty: return "empty";
  }
  return "?";
}

struct Case {
  const char* formula;
  FormulaValue expected;
};

void expect_values(const std::vector<Case>& cases) {
  Fixture f;
  for (const auto& c : cases) {
    FormulaResult r = f.ev.evaluate(c.formula);
    ASSERT_TRUE(r.has_value()) << c.formula << " -> " << describe(r);
    if (c.expected.kind == V::Kind::number && r->kind == V::Kind::number) {
      EXPECT_NEAR(r->number, c.expected.number, 1e-9) << c.formula;
    } else {
      EXPECT_EQ(*r, c.expected) << c.formula << " -> " << describe(r);
    }
  }
}

struct ErrorCase {
  const char* formula;
  const char* token;
  const char* message;
};

void expect_errors(const std::vector<ErrorCase>& cases) {
  Fixture f;
  for (const auto& c : cases) {
    FormulaResult r = f.ev.evaluate(c.formula);
    ASSERT_FALSE(r.has_value()) << c.formula << " -> " << describe(r);
    EXPECT_EQ(r.error().token, c.token) << c.formula;
    EXPECT_EQ(r.error().message, c.message) << c.formula;
  }
}

TEST(Formula, LiteralsNumbersAndBooleans) {
  expect_values({
      {"", V::none()},
      {"   \n", V::none()},
      {"''", V::of_string("")},
      {"'a'", V::of_string("a")},
      {"\"a\"", V::of_string("a")},
      {"'it\"s'", V::of_string("it\"s")},
      {"1,5", V::of_number(1.5)},
      {"1.5", V::of_number(1.5)},
      {"+5", V::of_number(5)},
      {"-3", V::of_number(-3)},
      {"1e3", V::of_number(1000)},
      {"wahr", V::of_bool(true)},
      {"True", V::of_bool(true)},
      {"FALSE", V::of_bool(false)},
      {"falsch", V::of_bool(false)},
  });
}

TEST(Formula, ArithmeticAndWhatIsNoArithmetic) {
  expect_values({
      {"(3+4)*2", V::of_number(14)},
      {"(2+3)*(1+1)", V::of_number(10)},
      {"2*(3+4)+1", V::of_number(15)},
      {"2 * 3 + 4", V::of_number(10)},
      {"10-2-3", V::of_number(5)},
      {"8/4/2", V::of_number(1)},
      {"--5", V::of_number(5)},
      {"1,5+1", V::of_number(2.5)},
      {".5*2", V::of_number(1)},
  });
  expect_errors({
      {"1/0", "#DIV/0!", "model.formula.errDivZero"},
      {"1/-0", "#DIV/0!", "model.formula.errDivZero"},
      {"(1+2", "#SYNTAX", "model.formula.errMissingParen"},
      {"1 2+3", "#SYNTAX", "model.formula.errUnexpectedChar"},
      {"5+", "#WERT!", "model.formula.errNotNumber"},
      {"2*+5", "#WERT!", "model.formula.errNotNumber"},
      {"1.2.3+1", "#WERT!", "model.formula.errNotNumber"},
      // Text before the first "(" is a function name, whatever it is.
      {"2*(3+4)", "#NAME?", "model.formula.errUnknownFunction (2*)"},
      {"0-(2+3)", "#NAME?", "model.formula.errUnknownFunction (0-)"},
      {"-(2+3)", "#NAME?", "model.formula.errUnknownFunction (-)"},
      {"(5)", "#NAME?", "model.formula.errUnknownName"},
      {"1.000,5", "#NAME?", "model.formula.errUnknownName"},
      {"ja", "#NAME?", "model.formula.errUnknownName"},
      {"'a\"", "#NAME?", "model.formula.errUnknownName"},
      {"{Preis}", "#BEZUG!", "model.formula.errUnresolvedRef"},
      {"{Preis}*2", "#BEZUG!", "model.formula.errUnresolvedRef"},
      {"Preis*2", "#NAME?", "model.formula.errUnknownName"},
      {"1+{ABGELEITET}", "#NAME?", "model.formula.errUnknownName"},
      {"SUMME(1)+1", "#NAME?", "model.formula.errUnknownName"},
      {"SUMME(1)+SUMME(2)", "#NAME?", "model.formula.errUnknownName"},
      {"HEUTE", "#NAME?", "model.formula.errUnknownName"},
      {"foo(1)", "#NAME?", "model.formula.errUnknownFunction (foo)"},
      // Only finite decimals are numbers: no hexadecimal, infinity or NaN.
      {"0x10", "#NAME?", "model.formula.errUnknownName"},
      {"inf", "#NAME?", "model.formula.errUnknownName"},
      {"nan", "#NAME?", "model.formula.errUnknownName"},
      {"1e999", "#NAME?", "model.formula.errUnknownName"},
  });
}

TEST(Formula, CallsInGermanAndEnglishAndArgumentSplitting) {
  expect_values({
      {"summe(1;2;3)", V::of_number(6)},
      {"SUM(1;2;3)", V::of_number(6)},
      {"Summe(1,2,3)", V::of_number(6)},
      {"SUMME(1,5;2)", V::of_number(8)},
      {"SUMME('1,5';2)", V::of_number(3.5)},
      {"SUMME(1,5)", V::of_number(6)},
      {"SUM(SUM(1;2);PRODUCT(2;3))", V::of_number(9)},
      {"VERKETTEN('a;b';'(c,d')", V::of_string("a;b(c,d")},
      {"ANZAHL2(1;)", V::of_number(2)},
      {"ANZAHL2(;)", V::of_number(2)},
      {"ANZAHL2( )", V::of_number(0)},
      {"heute( )", V::of_string("2024-03-01")},
      {"länge('abc')", V::of_number(3)},
      {"LANGE('abc')", V::of_number(3)},
      {"laenge('abc')", V::of_number(3)},
      {"enthalt('Hallo';'ll')", V::of_bool(true)},
      {"avg(1;3)", V::of_number(2)},
  });
}

TEST(Formula, LazyConditionsAndErrorRecovery) {
  expect_values({
      {"WENN(0;'a')", V::none()},
      {"WENN(1;'a';1/0)", V::of_string("a")},
      {"IF(0;1/0;'b')", V::of_string("b")},
      {"WENN(' ';1;2)", V::of_number(2)},
      {"WENNFEHLER(1/0;0)", V::of_number(0)},
      {"IFERROR(FOO();'x')", V::of_string("x")},
      {"IFERROR(5;1/0)", V::of_number(5)},
  });
  expect_errors({
      {"WENN('x')", "#WERT!", "model.formula.errIfArgs"},
      {"WENNFEHLER(1/0)", "#WERT!", "model.formula.errIfErrorArgs"},
      {"WENNFEHLER(1/0;1/0)", "#DIV/0!", "model.formula.errDivZero"},
      {"SUMME(1;FOO(2))", "#NAME?", "model.formula.errUnknownFunction (FOO)"},
      // The first failing argument decides; later ones are not evaluated.
      {"SUMME(1/0;FOO(2))", "#DIV/0!", "model.formula.errDivZero"},
  });
}

TEST(Formula, AggregationsAndMath) {
  expect_values({
      {"SUMME()", V::of_number(0)},
      {"MITTELWERT()", V::none()},
      {"MEDIAN()", V::none()},
      {"MIN()", V::none()},
      {"MAX()", V::none()},
      {"PRODUKT()", V::none()},
      {"ANZAHL()", V::of_number(0)},
      {"ANZAHL2()", V::of_number(0)},
      {"SUMME(1;'2';'x';WAHR)", V::of_number(4)},
      {"ANZAHL(1;'';' ';'x';WAHR)", V::of_number(3)},
      {"ANZAHL2(1;'';'x')", V::of_number(3)},
      {"MEDIAN(5;1;3;2)", V::of_number(2.5)},
      {"MEDIAN(5;1;3)", V::of_number(3)},
      {"MITTELWERT(1;2;'x')", V::of_number(1.5)},
      {"MITTELWERT('1,5';'2,5')", V::of_number(2)},
      {"MIN(3;'-1';7)", V::of_number(-1)},
      {"MAX(3;'-1';7)", V::of_number(7)},
      {"PRODUKT(2;'3')", V::of_number(6)},
      {"RUNDEN('2,5')", V::of_number(3)},
      {"RUNDEN('-2,5')", V::of_number(-3)},
      {"RUNDEN('1234,5678';-2)", V::of_number(1200)},
      {"RUNDEN('1,25';1)", V::of_number(1.3)},
      {"RUNDEN(42,42; 1)", V::of_number(42)},
      {"ROUND('2,5';1e300)", V::of_number(2.5)},
      {"ROUND('1e300';400)", V::of_number(1e300)},
      {"ROUND(7;'-1e300')", V::of_number(0)},
      {"ABRUNDEN('-1,5')", V::of_number(-2)},
      {"ABRUNDEN()", V::of_number(0)},
      {"AUFRUNDEN('1,1')", V::of_number(2)},
      {"ABS(-4)", V::of_number(4)},
      {"WURZEL(0)", V::of_number(0)},
      {"SQRT(9)", V::of_number(3)},
      {"POTENZ(2)", V::of_number(1)},
      {"POW(2;10)", V::of_number(1024)},
      {"REST(-7;3)", V::of_number(-1)},
      {"MOD(7;'2')", V::of_number(1)},
  });
  expect_errors({
      {"WURZEL(-1)", "#WERT!", "model.formula.errNegativeSqrt"},
      {"REST(7)", "#DIV/0!", "model.formula.errDivZero"},
      {"REST('x';0)", "#DIV/0!", "model.formula.errDivZero"},
      {"REST('x';2)", "#WERT!", "model.formula.errNotNumber"},
      {"ABRUNDEN('x')", "#WERT!", "model.formula.errNotNumber"},
      {"ABS(' ')", "#WERT!", "model.formula.errNotNumber"},
      {"LINKS('abc';'x')", "#WERT!", "model.formula.errNotNumber"},
  });
}

TEST(Formula, LogicAndText) {
  expect_values({
      {"UND()", V::of_bool(true)},
      {"ODER()", V::of_bool(false)},
      {"NICHT()", V::of_bool(true)},
      {"ISTLEER()", V::of_bool(true)},
      {"ISTLEER(' ')", V::of_bool(true)},
      {"ISTLEER(0)", V::of_bool(false)},
      {"UND(1;'')", V::of_bool(false)},
      {"UND(1;'x';WAHR)", V::of_bool(true)},
      {"ODER(0;' ')", V::of_bool(false)},
      {"OR(0;'x')", V::of_bool(true)},
      {"NOT(0)", V::of_bool(true)},
      {"VERKETTEN('a';1/2;WAHR)", V::of_string("a,5Wahr")},
      {"CONCAT(-1/2;FALSCH;1/3)", V::of_string("-,5Falsch,333333")},
      {"LÄNGE(WAHR)", V::of_number(4)},
      {"LEN('e\xCC\x81t\xC3\xA9')", V::of_number(3)},
      {"LINKS('abc';2)", V::of_string("ab")},
      {"LINKS('äöü';2)", V::of_string("äö")},
      {"RECHTS('abc';'9')", V::of_string("abc")},
      {"RECHTS('abc';1,9)", V::of_string("c")},
      {"RECHTS('abc';-3)", V::of_string("")},
      {"LINKS('abc')", V::of_string("")},
      {"GROSS('straße')", V::of_string("STRASSE")},
      {"KLEIN('ÄB')", V::of_string("äb")},
      {"TRIM('  a b \n')", V::of_string("a b")},
      {"ERSETZEN('a-b-c';'-';'+')", V::of_string("a+b+c")},
      {"ERSETZEN('aaa';'aa';'b')", V::of_string("ba")},
      {"ERSETZEN('abc';'';'x')", V::of_string("abc")},
      {"VERBINDEN('a';'-';'b')", V::of_string("a---b")},
      {"JOIN('a')", V::of_string("a")},
      {"ENTHÄLT('Hallo';'ALL')", V::of_bool(true)},
      {"ENTHALT('Hallo';'')", V::of_bool(false)},
      {"CONTAINS('Hällo';'ALL')", V::of_bool(false)},
  });
}

TEST(Formula, Dates) {
  testing::ScopedTimeZone tz("UTC");
  expect_values({
      {"JAHR('2024-02-29')", V::of_number(2024)},
      {"MONAT('2024-02-29')", V::of_number(2)},
      {"TAG('2024-02-29')", V::of_number(29)},
      {"TAGE('2024-01-01';'2024-03-01')", V::of_number(60)},
      {"DAYS('2024-03-01';'2024-01-01')", V::of_number(-60)},
      {"DATUMPLUS('2024-01-31';1)", V::of_string("2024-02-01")},
      {"DATEADD('2024-03-01';-1,9)", V::of_string("2024-02-29")},
      {"DATEADD('2024-03-01')", V::of_string("2024-03-01")},
      {"DATEADD('2024-03-01';1e300)", V::of_string("2024-03-01")},
      {"HEUTE()", V::of_string("2024-03-01")},
      {"JETZT()", V::of_string("2024-03-01T08:15:30Z")},
      {"JAHR(HEUTE())", V::of_number(2024)},
  });
  expect_errors({
      {"JAHR(2024)", "#WERT!", "model.formula.errNotDate"},
      {"JAHR('29.02.2024')", "#WERT!", "model.formula.errNotDate"},
      {"JAHR('2023-02-29')", "#WERT!", "model.formula.errNotDate"},
      {"TAGE('2024-01-01')", "#WERT!", "model.formula.errNotDate"},
      {"DATUMPLUS('2024-01-01';'x')", "#WERT!", "model.formula.errNotNumber"},
  });
}

TEST(Formula, NumberTextInBothLanguages) {
  struct NumberCase {
    double n;
    const char* de;
    const char* en;
  };
  const std::vector<NumberCase> cases = {
      {0, "0", "0"},           {-0.0, "0", "0"},
      {2, "2", "2"},           {3.5, "3,5", "3.5"},
      {-0.5, "-,5", "-.5"},    {1234567.25, "1234567,25", "1234567.25"},
      {1.0 / 3, ",333333", ".333333"}, {0.0000004, "0", "0"},
      {2.0000004, "2", "2"},   {1.9999996, "2", "2"},
      {-12, "-12", "-12"},     {1e20, "100000000000000000000", "100000000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formulaNumberText(c.n), c.de) << c.n;
    EXPECT_EQ(formulaNumberText(c.n, AppLanguage::en), c.en) << c.n;
    EXPECT_EQ(formulaNumberText(c.n, AppLanguage::fr), c.de) << c.n;
  }
}

TEST(Formula, DeepNestingFailsInsteadOfOverflowing) {
  Fixture f;
  std::string calls;
  for (int i = 0; i < 10000; ++i) calls += "SUMME(";
  calls += "1";
  for (int i = 0; i < 10000; ++i) calls += ")";
  std::string parens = std::string(100000, '(') + "1+1" + std::string(100000, ')');
  std::string minus = std::string(100000, '-') + "1+1";
  for (const std::string& text : {calls, parens, minus}) {
    FormulaResult r = f.ev.evaluate(text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().token, "#SYNTAX");
    EXPECT_EQ(r.error().message, "model.formula.errTooDeep");
  }
  // Nesting within the bound still works.
  std::string ok;
  for (int i = 0; i < 30; ++i) ok += "SUMME(";
  ok += "(((1+1)))";
  for (int i = 0; i < 30; ++i) ok += ")";
  EXPECT_EQ(f.ev.evaluate(ok), V::of_number(2));
}

TEST(FormulaFunctions, TableLookupAndSearch) {
  KeyLocalizer l10n;
  auto all = formulaFunctionDocs(l10n);
  ASSERT_EQ(all.size(), 38u);
  EXPECT_EQ(all.front().name, "SUM");
  EXPECT_EQ(all.back().name, "DATEADD");
  EXPECT_EQ(all[0].signature, "model.formula.sigSum");
  EXPECT_EQ(all[0].description, "model.formula.descSum");
  EXPECT_EQ(all[0].group, "model.formula.groupAggregation");
  EXPECT_EQ(all[8].templ, "RUNDEN(42,42; 1)");
  EXPECT_EQ(all[31].signature, "TODAY()");
  EXPECT_EQ(formulaFunctionGroups(l10n).size(), 5u);

  const std::vector<std::pair<const char*, const char*>> lookups = {
      {"summe", "SUM"}, {"Summe", "SUM"},  {"SUM", "SUM"},        {"länge", "LEN"}, {"LANGE", "LEN"},
      {"lange", "LEN"}, {"enthalt", "CONTAINS"}, {"ENTHAELT", "CONTAINS"}, {"avg", "AVERAGE"},
      {"gross", "UPPER"}, {"GROß", "UPPER"},
  };
  for (const auto& [name, canonical] : lookups) {
    auto doc = lookupFormulaFunction(l10n, name);
    ASSERT_TRUE(doc.has_value()) << name;
    EXPECT_EQ(doc->name, canonical) << name;
  }
  EXPECT_FALSE(lookupFormulaFunction(l10n, "foo").has_value());
  EXPECT_FALSE(lookupFormulaFunction(l10n, "").has_value());

  EXPECT_EQ(searchFormulaFunctions(l10n, "").size(), 38u);
  auto su = searchFormulaFunctions(l10n, "su");
  ASSERT_FALSE(su.empty());
  EXPECT_EQ(su[0].name, "SUM");
  // The fake answers descriptions with their keys, so "descmedian" matches.
  auto med = searchFormulaFunctions(l10n, "descmed");
  ASSERT_EQ(med.size(), 1u);
  EXPECT_EQ(med[0].name, "MEDIAN");
  auto wur = searchFormulaFunctions(l10n, "WUR");
  ASSERT_EQ(wur.size(), 1u);
  EXPECT_EQ(wur[0].name, "SQRT");
}

}  // namespace
}  // namespace morva::app::model
