#include "morva/app/model/formulas/formula_cells.h"

#include <algorithm>

#include "morva/app/model/types/text.h"
#include "replace_all.h"

namespace morva::app::model {

namespace {

std::string literal_of(const PropertyDef& column, const PreviewPage& row) {
  if (column.type == PropertyType::formula) return "{ABGELEITET}";
  auto it = row.values.find(column.id);
  if (it == row.values.end()) return "0";
  const PropValue& v = it->second;
  if (const double* n = v.asNumber()) return formatNumberForDisplay(*n);
  if (const std::string* s = v.asString()) {
    std::string t = *s;
    std::replace(t.begin(), t.end(), ',', '.');
    std::string_view trimmed = trim_spaces(t);
    if (!trimmed.empty()) {
      if (auto n = parseFiniteDecimal(trimmed)) return formatNumberForDisplay(*n);
    }
    if (!s->empty()) return "\"" + *s + "\"";
    return "0";
  }
  return "0";
}

// Nesting of parentheses and unary minus the quick arithmetic follows; past
// it the text is handed to the full evaluator, which reports it.
constexpr int kMaxQuickDepth = 64;

struct Quick {
  const std::vector<char32_t>& chars;
  size_t pos = 0;
  bool failed = false;
  int depth = 0;

  bool at(char32_t c) const { return pos < chars.size() && chars[pos] == c; }

  double expression() {
    double v = term();
    while (!failed && (at('+') || at('-'))) {
      bool plus = chars[pos++] == '+';
      double r = term();
      v = plus ? v + r : v - r;
    }
    return v;
  }
  double term() {
    double v = factor();
    while (!failed && (at('*') || at('/'))) {
      bool times = chars[pos++] == '*';
      double r = factor();
      if (times) {
        v *= r;
      } else {
        v = r == 0 ? 0 : v / r;
      }
    }
    return v;
  }
  double factor() {
    if (failed) return 0;
    if (depth >= kMaxQuickDepth) {
      failed = true;
      return 0;
    }
    ++depth;
    double v = 0;
    if (at('(')) {
      ++pos;
      v = expression();
      if (at(')')) ++pos;
    } else if (at('-')) {
      ++pos;
      v = -factor();
    } else {
      v = number();
    }
    --depth;
    return v;
  }
  double number() {
    std::string run;
    while (pos < chars.size() && (chars[pos] == '.' || is_numeric_char(chars[pos]))) {
      char32_t c = chars[pos++];
      // Only ASCII digits read as a number; any other numeric character
      // makes the run unreadable.
      run += c < 0x80 ? static_cast<char>(c) : '?';
    }
    auto v = run.empty() ? std::nullopt : parseFiniteDecimal(run);
    if (!v) {
      failed = true;
      return 0;
    }
    return *v;
  }
};

}  // namespace

std::optional<std::string> expandFormulaReferences(const PropertyDef& column, const PreviewPage& row,
                                                   const DatabaseDef& database) {
  if (!column.formula || trim_spaces(*column.formula).empty()) return std::nullopt;
  std::string text = *column.formula;
  for (const PropertyDef& other : database.properties) {
    if (other.id == column.id) continue;
    for (const std::string& ref : {"[" + other.name + "]", "{" + other.name + "}"}) {
      if (text.find(ref) != std::string::npos) text = replaceAll(text, ref, literal_of(other, row));
    }
  }
  return text;
}

QuickArithmetic quickArithmetic(std::string_view text) {
  CodePoints cps = leading_code_points(text, text.size());
  Quick q{cps.chars};
  QuickArithmetic out;
  out.value = q.expression();
  out.failed = q.failed;
  out.consumed = q.pos;
  out.length = cps.chars.size();
  return out;
}

std::optional<PropValue> evaluateFormulaToPropValue(const FormulaEvaluator& evaluator, std::string_view formula) {
  std::string_view t = trim_whitespace_and_newlines(formula);
  if (t.empty()) return std::nullopt;
  FormulaResult r = evaluator.evaluate(t);
  if (!r) return std::nullopt;
  switch (r->kind) {
    case FormulaValue::Kind::number: return PropValue::number(r->number);
    case FormulaValue::Kind::string:
      if (r->text.empty()) return std::nullopt;
      return PropValue::string(r->text);
    case FormulaValue::Kind::boolean: return PropValue::boolean(r->flag);
    case FormulaValue::Kind::empty: return std::nullopt;
  }
  return std::nullopt;
}

std::string formulaDisplayText(const FormulaValue& value, const Localizer& l10n) {
  switch (value.kind) {
    case FormulaValue::Kind::number: return formulaNumberText(value.number, l10n.language());
    case FormulaValue::Kind::string: return value.text;
    case FormulaValue::Kind::boolean: return l10n.string(value.flag ? "model.formula.true" : "model.formula.false");
    case FormulaValue::Kind::empty: return l10n.string("model.formula.emptyValue");
  }
  return {};
}

FormulaDisplay evaluateFormulaForDisplay(const FormulaEvaluator& evaluator, const Localizer& l10n,
                                         std::string_view formula) {
  std::string_view t = trim_whitespace_and_newlines(formula);
  if (t.empty()) {
    return {FormulaDisplay::State::empty, l10n.string("model.formula.empty"), l10n.string("model.formula.editHelp")};
  }
  FormulaResult r = evaluator.evaluate(t);
  if (!r) return {FormulaDisplay::State::error, r.error().token, r.error().message};
  return {FormulaDisplay::State::value, formulaDisplayText(*r, l10n), std::string(t)};
}

std::optional<PropValue> formulaColumnValue(const FormulaEvaluator& evaluator, const PropertyDef& column,
                                            const PreviewPage& row, const DatabaseDef& database) {
  auto expanded = expandFormulaReferences(column, row, database);
  if (!expanded) return std::nullopt;
  std::string compact = *expanded;
  compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
  QuickArithmetic quick = quickArithmetic(compact);
  if (quick.complete()) return PropValue::number(quick.value);
  return evaluateFormulaToPropValue(evaluator, *expanded);
}

}  // namespace morva::app::model
