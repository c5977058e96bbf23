#pragma once
// The spreadsheet-style formula language of database cells and page embeds:
// one text evaluates to one value or one German error value. Function names
// are accepted in German and English, "," or "." may be the decimal
// separator, and numbers written by text functions use the German form.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/app/model/types/localizer.h"
#include "support/result.h"

namespace morva::app::model {

struct FormulaValue {
  enum class Kind : uint8_t { number, string, boolean, empty };
  Kind kind = Kind::empty;
  double number = 0;
  std::string text;
  bool flag = false;

  static FormulaValue of_number(double n) { return {Kind::number, n, {}, false}; }
  static FormulaValue of_string(std::string s) { return {Kind::string, 0, std::move(s), false}; }
  static FormulaValue of_bool(bool b) { return {Kind::boolean, 0, {}, b}; }
  static FormulaValue none() { return {}; }
  bool operator==(const FormulaValue&) const = default;
};

struct FormulaError {
  std::string token;    // "#WERT!", "#DIV/0!", "#SYNTAX", "#BEZUG!", "#NAME?"
  std::string message;  // localised explanation
  bool operator==(const FormulaError&) const = default;
};

using FormulaResult = support::Result<FormulaValue, FormulaError>;

// How deeply calls and parentheses may nest inside one formula. Deeper texts
// fail with "#SYNTAX" instead of exhausting the stack.
inline constexpr int kMaxFormulaDepth = 64;

class FormulaEvaluator {
 public:
  // `now` gives the current instant (seconds since the epoch); the system
  // clock when empty.
  explicit FormulaEvaluator(const Localizer& l10n, std::function<std::time_t()> now = {});

  FormulaResult evaluate(std::string_view formula) const;

 private:
  friend struct FormulaRun;
  const Localizer& l10n_;
  std::function<std::time_t()> now_;
};

// One entry of the function table: the canonical English name and its
// German aliases, the group and the text a picker inserts.
struct FormulaFunctionDoc {
  std::string name;
  std::vector<std::string> aliases;
  std::string signature;
  std::string description;
  std::string group;
  std::string templ;
  bool operator==(const FormulaFunctionDoc&) const = default;
};

// The 38 entries in table order, localised now.
std::vector<FormulaFunctionDoc> formulaFunctionDocs(const Localizer& l10n);
// The five localised group labels in order.
std::vector<std::string> formulaFunctionGroups(const Localizer& l10n);
// The entry of a name as written (German or English, any case, accents
// ignored), or none.
std::optional<FormulaFunctionDoc> lookupFormulaFunction(const Localizer& l10n, std::string_view name);
// The entries whose name or alias starts with the query or whose description
// contains it; all of them for an empty query.
std::vector<FormulaFunctionDoc> searchFormulaFunctions(const Localizer& l10n, std::string_view query);

// The German number text formulas use inside texts: no grouping, at most six
// fraction digits, no zero before the decimal comma ("-,5").
std::string formulaNumberText(double n);
// The same form for the interface language (a point for English).
std::string formulaNumberText(double n, AppLanguage language);

// A value as text functions see it (numbers in German, "Wahr"/"Falsch").
std::string formulaText(const FormulaValue& v);

}  // namespace morva::app::model
