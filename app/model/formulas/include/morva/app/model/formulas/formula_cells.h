#pragma once
// Connects the formula language to database rows: references to a row's
// columns become literals, plain arithmetic takes a lenient fast road, and
// results leave as stored values or as display texts.
#include <optional>
#include <string>
#include <string_view>

#include "morva/app/model/formulas/formula.h"
#include "morva/app/model/types/database_def.h"
#include "morva/app/model/types/page.h"
#include "morva/app/model/types/prop_value.h"

namespace morva::app::model {

// The column's formula with every «[Name]» and «{Name}» of the database's
// other columns replaced by the row's value as a literal; none when the
// column has no formula or only blanks.
std::optional<std::string> expandFormulaReferences(const PropertyDef& column, const PreviewPage& row,
                                                   const DatabaseDef& database);

// The lenient arithmetic tried before the full evaluator: numbers, + - * /,
// unary minus and parentheses with an optional ")"; dividing by zero gives 0.
// It stops quietly at the first character that continues no rule.
struct QuickArithmetic {
  double value = 0;
  bool failed = false;
  size_t consumed = 0;  // characters read before stopping
  size_t length = 0;    // characters in the text
  bool complete() const { return !failed && consumed == length; }
};
QuickArithmetic quickArithmetic(std::string_view text);

// The stored value of a formula result: none for errors, the empty text and
// empty values.
std::optional<PropValue> evaluateFormulaToPropValue(const FormulaEvaluator& evaluator, std::string_view formula);

struct FormulaDisplay {
  enum class State { empty, value, error };
  State state = State::empty;
  std::string displayText;
  std::string helpText;
  bool operator==(const FormulaDisplay&) const = default;
};
FormulaDisplay evaluateFormulaForDisplay(const FormulaEvaluator& evaluator, const Localizer& l10n,
                                         std::string_view formula);

// A value as shown, numbers in the interface language.
std::string formulaDisplayText(const FormulaValue& value, const Localizer& l10n);

// The derived value of a formula column for one row: references expanded,
// spaces removed, the quick arithmetic when it reads the whole text, else the
// full evaluator.
std::optional<PropValue> formulaColumnValue(const FormulaEvaluator& evaluator, const PropertyDef& column,
                                            const PreviewPage& row, const DatabaseDef& database);

}  // namespace morva::app::model
