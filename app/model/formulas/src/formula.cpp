#include "morva/app/model/formulas/formula.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "morva/app/model/types/prop_value.h"
#include "morva/app/model/types/text.h"
#include "replace_all.h"

namespace morva::app::model {

namespace {

using V = FormulaValue;
using K = FormulaValue::Kind;

struct Entry {
  const char* name;
  std::vector<const char*> aliases;
  int group;
  const char* stem;
  const char* templ;
};

const std::vector<Entry>& entries() {
  static const std::vector<Entry> table = {
      {"SUM", {"SUMME"}, 0, "Sum", "SUMME()"},
      {"AVERAGE", {"AVG", "MITTELWERT"}, 0, "Average", "MITTELWERT()"},
      {"MEDIAN", {}, 0, "Median", "MEDIAN()"},
      {"MIN", {}, 0, "Min", "MIN()"},
      {"MAX", {}, 0, "Max", "MAX()"},
      {"COUNT", {"ANZAHL"}, 0, "Count", "ANZAHL()"},
      {"COUNTALL", {"ANZAHL2"}, 0, "CountAll", "ANZAHL2()"},
      {"PRODUCT", {"PRODUKT"}, 0, "Product", "PRODUKT()"},
      {"ROUND", {"RUNDEN"}, 1, "Round", "RUNDEN(42,42; 1)"},
      {"FLOOR", {"ABRUNDEN"}, 1, "Floor", "ABRUNDEN()"},
      {"CEIL", {"AUFRUNDEN"}, 1, "Ceil", "AUFRUNDEN()"},
      {"ABS", {}, 1, "Abs", "ABS()"},
      {"SQRT", {"WURZEL"}, 1, "Sqrt", "WURZEL()"},
      {"POW", {"POTENZ"}, 1, "Pow", "POTENZ()"},
      {"MOD", {"REST"}, 1, "Mod", "REST()"},
      {"IF", {"WENN"}, 2, "If", "WENN()"},
      {"IFERROR", {"WENNFEHLER"}, 2, "IfError", "WENNFEHLER()"},
      {"AND", {"UND"}, 2, "And", "UND()"},
      {"OR", {"ODER"}, 2, "Or", "ODER()"},
      {"NOT", {"NICHT"}, 2, "Not", "NICHT()"},
      {"EMPTY", {"ISTLEER"}, 2, "Empty", "ISTLEER()"},
      {"CONCAT", {"VERKETTEN"}, 3, "Concat", "VERKETTEN()"},
      {"UPPER", {"GROSS"}, 3, "Upper", "GROSS()"},
      {"LOWER", {"KLEIN"}, 3, "Lower", "KLEIN()"},
      {"LEN", {"LÄNGE", "LAENGE"}, 3, "Len", "LÄNGE()"},
      {"TRIM", {}, 3, "Trim", "TRIM()"},
      {"REPLACE", {"ERSETZEN"}, 3, "Replace", "ERSETZEN()"},
      {"JOIN", {"VERBINDEN"}, 3, "Join", "VERBINDEN()"},
      {"LEFT", {"LINKS"}, 3, "Left", "LINKS()"},
      {"RIGHT", {"RECHTS"}, 3, "Right", "RECHTS()"},
      {"CONTAINS", {"ENTHÄLT", "ENTHAELT"}, 3, "Contains", "ENTHÄLT()"},
      {"TODAY", {"HEUTE"}, 4, "Today", "HEUTE()"},
      {"NOW", {"JETZT"}, 4, "Now", "JETZT()"},
      {"YEAR", {"JAHR"}, 4, "Year", "JAHR()"},
      {"MONTH", {"MONAT"}, 4, "Month", "MONAT()"},
      {"DAY", {"TAG"}, 4, "Day", "TAG()"},
      {"DAYS", {"TAGE"}, 4, "Days", "TAGE()"},
      {"DATEADD", {"DATUMPLUS"}, 4, "DateAdd", "DATUMPLUS()"},
  };
  return table;
}

const char* const kGroupKeys[] = {"model.formula.groupAggregation", "model.formula.groupMath",
                                  "model.formula.groupLogic", "model.formula.groupText",
                                  "model.formula.groupDate"};

FormulaFunctionDoc doc_of(const Localizer& l10n, const Entry& e) {
  FormulaFunctionDoc d;
  d.name = e.name;
  for (const char* a : e.aliases) d.aliases.emplace_back(a);
  std::string stem = e.stem;
  d.signature = (stem == "Today" || stem == "Now") ? std::string(e.name) + "()"
                                                   : l10n.string("model.formula.sig" + stem);
  d.description = l10n.string("model.formula.desc" + stem);
  d.group = l10n.string(kGroupKeys[e.group]);
  d.templ = e.templ;
  return d;
}

std::string fold(std::string_view s) {
  // Folding ß gives "ss", which the lookup wants as well.
  return fold_case_and_diacritics(s);
}

// Every accepted name folded once, with its entry, in table order.
const std::vector<std::pair<std::string, const Entry*>>& folded_names() {
  static const auto names = [] {
    std::vector<std::pair<std::string, const Entry*>> out;
    for (const auto& e : entries()) {
      out.emplace_back(fold(e.name), &e);
      for (const char* a : e.aliases) out.emplace_back(fold(a), &e);
    }
    return out;
  }();
  return names;
}

const Entry* find_entry(std::string_view name) {
  std::string folded = fold(name);
  for (const auto& [candidate, entry] : folded_names()) {
    if (candidate == folded) return entry;
  }
  return nullptr;
}

// ---- text helpers -------------------------------------------------------

icu::UnicodeString ustr(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Byte offsets of the user-perceived characters of `s` (one more closes).
std::vector<size_t> grapheme_bounds(std::string_view s) {
  std::vector<size_t> bounds{0};
  if (s.empty()) return bounds;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  icu::UnicodeString u = ustr(s);
  if (U_FAILURE(status)) {
    for (size_t i = 1; i <= s.size(); ++i) bounds.push_back(i);
    return bounds;
  }
  it->setText(u);
  // Map UTF-16 offsets back to UTF-8 offsets.
  int32_t prev16 = 0;
  size_t prev8 = 0;
  for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) {
    icu::UnicodeString piece(u, prev16, p - prev16);
    std::string bytes;
    piece.toUTF8String(bytes);
    prev8 += bytes.size();
    bounds.push_back(prev8);
    prev16 = p;
  }
  return bounds;
}

bool is_blank(std::string_view s) { return trim_whitespace_and_newlines(s).empty(); }

std::optional<double> read_number(std::string_view text) {
  std::string t(trim_whitespace_and_newlines(text));
  std::replace(t.begin(), t.end(), ',', '.');
  return parseFiniteDecimal(t);
}

// ---- civil dates ----------------------------------------------------------

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t y;
  unsigned m, d;
};

Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

unsigned days_in_month(int64_t y, unsigned m) {
  static const unsigned k[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : k[m - 1];
}

// A day number from "yyyy-MM-dd" exactly.
std::optional<int64_t> read_day(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  auto digits = [&](size_t from, size_t n) -> std::optional<unsigned> {
    unsigned v = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return v;
  };
  auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > days_in_month(*y, *m)) return std::nullopt;
  return days_from_civil(*y, *m, *d);
}

std::string day_text(int64_t day) {
  Civil c = civil_from_days(day);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(c.y), c.m, c.d);
  return buf;
}

// Whole-number part of a value cut toward zero, clamped to what a day or
// character count can use, so huge or undefined values stay defined.
int64_t cut(double x, int64_t limit) {
  if (std::isnan(x)) return 0;
  double t = std::trunc(x);
  if (t > static_cast<double>(limit)) return limit;
  if (t < -static_cast<double>(limit)) return -limit;
  return static_cast<int64_t>(t);
}

}  // namespace

// ---- number text ------------------------------------------------------------

std::string formulaNumberText(double n, AppLanguage language) {
  if (std::isnan(n)) return "NaN";
  if (std::isinf(n)) return n < 0 ? "-∞" : "∞";
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.6f", n);
  std::string s = buf;
  size_t point = s.find('.');
  if (point != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  // No zero before the decimal separator: "0.5" -> ".5", "-0.5" -> "-.5".
  size_t digits_from = s[0] == '-' ? 1 : 0;
  if (s.size() > digits_from + 1 && s[digits_from] == '0' && s[digits_from + 1] == '.') s.erase(digits_from, 1);
  if (language != AppLanguage::en) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

std::string formulaNumberText(double n) { return formulaNumberText(n, AppLanguage::de); }

std::string formulaText(const FormulaValue& v) {
  switch (v.kind) {
    case K::number: return formulaNumberText(v.number);
    case K::string: return v.text;
    case K::boolean: return v.flag ? "Wahr" : "Falsch";
    case K::empty: return {};
  }
  return {};
}

std::vector<FormulaFunctionDoc> formulaFunctionDocs(const Localizer& l10n) {
  std::vector<FormulaFunctionDoc> out;
  for (const auto& e : entries()) out.push_back(doc_of(l10n, e));
  return out;
}

std::vector<std::string> formulaFunctionGroups(const Localizer& l10n) {
  std::vector<std::string> out;
  for (const char* k : kGroupKeys) out.push_back(l10n.string(k));
  return out;
}

std::optional<FormulaFunctionDoc> lookupFormulaFunction(const Localizer& l10n, std::string_view name) {
  const Entry* e = find_entry(name);
  if (!e) return std::nullopt;
  return doc_of(l10n, *e);
}

std::vector<FormulaFunctionDoc> searchFormulaFunctions(const Localizer& l10n, std::string_view query) {
  std::string q = fold(query);
  std::vector<FormulaFunctionDoc> out;
  for (const auto& e : entries()) {
    FormulaFunctionDoc d = doc_of(l10n, e);
    bool match = q.empty() || fold(e.name).rfind(q, 0) == 0 || fold(d.description).find(q) != std::string::npos;
    for (const char* a : e.aliases) match = match || fold(a).rfind(q, 0) == 0;
    if (match) out.push_back(std::move(d));
  }
  return out;
}

// ---- evaluation -------------------------------------------------------------

struct FormulaRun {
  const FormulaEvaluator& ev;
  int depth = 0;

  support::Unexpected<FormulaError> err(const char* token, const char* key) const {
    return support::fail(FormulaError{token, ev.l10n_.string(key)});
  }

  std::time_t now() const { return ev.now_ ? ev.now_() : std::time(nullptr); }

  FormulaResult evaluate(std::string_view formula) {
    if (depth >= kMaxFormulaDepth) return err("#SYNTAX", "model.formula.errTooDeep");
    ++depth;
    FormulaResult r = evaluate_form(trim_whitespace_and_newlines(formula));
    --depth;
    return r;
  }

  FormulaResult evaluate_form(std::string_view t) {
    if (t.empty()) return V::none();
    if (auto q = quoted(t)) return V::of_string(std::string(*q));
    if (auto n = read_number(t)) return V::of_number(*n);
    std::string upper = utf8(ustr(t).toUpper(icu::Locale::getRoot()));
    if (upper == "WAHR" || upper == "TRUE") return V::of_bool(true);
    if (upper == "FALSCH" || upper == "FALSE") return V::of_bool(false);
    if (auto call = split_call(t)) return call_function(call->first, split_arguments(call->second));
    auto arith = arithmetic(t);
    if (!arith) return support::propagate(std::move(arith));
    if (*arith) return V::of_number(**arith);
    if (t[0] == '{') return err("#BEZUG!", "model.formula.errUnresolvedRef");
    return err("#NAME?", "model.formula.errUnknownName");
  }

  static std::optional<std::string_view> quoted(std::string_view t) {
    if (t.size() < 2 || t.front() != t.back() || (t.front() != '"' && t.front() != '\'')) return std::nullopt;
    return t.substr(1, t.size() - 2);
  }

  static std::optional<std::pair<std::string_view, std::string_view>> split_call(std::string_view t) {
    size_t open = t.find('(');
    if (open == std::string_view::npos || t.back() != ')') return std::nullopt;
    std::string_view name = trim_whitespace_and_newlines(t.substr(0, open));
    if (name.empty()) return std::nullopt;
    return std::pair{name, t.substr(open + 1, t.size() - open - 2)};
  }

  static std::vector<std::string_view> split_arguments(std::string_view text) {
    std::vector<std::string_view> args;
    size_t start = 0;
    char quote = 0;
    int64_t nesting = 0;
    bool had_separator = false;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '(') {
        ++nesting;
      } else if (c == ')') {
        if (nesting > 0) --nesting;
      } else if ((c == ';' || c == ',') && nesting == 0) {
        args.push_back(trim_whitespace_and_newlines(text.substr(start, i - start)));
        start = i + 1;
      }
      if (c == ';' || c == ',') had_separator = true;
    }
    std::string_view last = trim_whitespace_and_newlines(text.substr(start));
    if (!last.empty() || had_separator) args.push_back(last);
    return args;
  }

  // ---- arithmetic ----

  struct Parser {
    FormulaRun& run;
    std::string text;
    size_t pos = 0;
    int nesting = 0;

    static bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    void skip() {
      while (pos < text.size() && space(text[pos])) ++pos;
    }
    bool at(char c) {
      skip();
      return pos < text.size() && text[pos] == c;
    }

    support::Result<double, FormulaError> expression() {
      SUPPORT_TRY_ASSIGN(double v, term());
      while (at('+') || at('-')) {
        char op = text[pos++];
        SUPPORT_TRY_ASSIGN(double r, term());
        v = op == '+' ? v + r : v - r;
      }
      return v;
    }
    support::Result<double, FormulaError> term() {
      SUPPORT_TRY_ASSIGN(double v, factor());
      while (at('*') || at('/')) {
        char op = text[pos++];
        SUPPORT_TRY_ASSIGN(double r, factor());
        if (op == '*') {
          v *= r;
        } else {
          if (r == 0) return run.err("#DIV/0!", "model.formula.errDivZero");
          v /= r;
        }
      }
      return v;
    }
    support::Result<double, FormulaError> factor() {
      if (nesting + run.depth >= kMaxFormulaDepth) return run.err("#SYNTAX", "model.formula.errTooDeep");
      ++nesting;
      auto r = factor_body();
      --nesting;
      return r;
    }
    support::Result<double, FormulaError> factor_body() {
      if (at('-')) {
        ++pos;
        SUPPORT_TRY_ASSIGN(double v, factor());
        return -v;
      }
      if (at('(')) {
        ++pos;
        SUPPORT_TRY_ASSIGN(double v, expression());
        if (!at(')')) return run.err("#SYNTAX", "model.formula.errMissingParen");
        ++pos;
        return v;
      }
      return number();
    }
    support::Result<double, FormulaError> number() {
      skip();
      size_t from = pos;
      while (pos < text.size() && ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '.')) ++pos;
      auto v = from == pos ? std::nullopt : parseFiniteDecimal(std::string_view(text).substr(from, pos - from));
      if (!v) return run.err("#WERT!", "model.formula.errNotNumber");
      return *v;
    }
  };

  support::Result<std::optional<double>, FormulaError> arithmetic(std::string_view t) {
    bool has_operator = false;
    for (char c : t) {
      bool digit = c >= '0' && c <= '9';
      bool op = c == '+' || c == '-' || c == '*' || c == '/';
      if (!digit && !op && !Parser::space(c) && c != '.' && c != ',' && c != '(' && c != ')') return std::nullopt;
      has_operator = has_operator || op;
    }
    if (!has_operator) return std::nullopt;
    Parser p{*this, std::string(t)};
    std::replace(p.text.begin(), p.text.end(), ',', '.');
    SUPPORT_TRY_ASSIGN(double v, p.expression());
    p.skip();
    if (p.pos != p.text.size()) return err("#SYNTAX", "model.formula.errUnexpectedChar");
    return std::optional<double>(v);
  }

  // ---- conversions ----

  support::Result<double, FormulaError> number_of(const V& v) {
    switch (v.kind) {
      case K::number: return v.number;
      case K::boolean: return v.flag ? 1.0 : 0.0;
      case K::empty: return 0.0;
      case K::string:
        if (auto n = read_number(v.text)) return *n;
        return err("#WERT!", "model.formula.errNotNumber");
    }
    return 0.0;
  }

  static std::vector<double> numbers_of(const std::vector<V>& vs) {
    std::vector<double> out;
    for (const auto& v : vs) {
      if (v.kind == K::number) out.push_back(v.number);
      if (v.kind == K::boolean) out.push_back(v.flag ? 1 : 0);
      if (v.kind == K::string) {
        if (auto n = read_number(v.text)) out.push_back(*n);
      }
    }
    return out;
  }

  static bool truthy(const V& v) {
    switch (v.kind) {
      case K::number: return v.number != 0;
      case K::string: return !is_blank(v.text);
      case K::boolean: return v.flag;
      case K::empty: return false;
    }
    return false;
  }

  static bool is_empty(const V& v) {
    return v.kind == K::empty || (v.kind == K::string && is_blank(v.text));
  }

  support::Result<int64_t, FormulaError> date_of(const V& v) {
    if (auto d = read_day(formulaText(v))) return *d;
    return err("#WERT!", "model.formula.errNotDate");
  }

  // ---- calls ----

  FormulaResult call_function(std::string_view name, const std::vector<std::string_view>& args) {
    const Entry* e = find_entry(name);
    if (!e) {
      std::string message = ev.l10n_.string("model.formula.errUnknownFunction");
      size_t slot = message.find("%@");
      if (slot != std::string::npos) {
        message.replace(slot, 2, name);
      } else {
        message += " (" + std::string(name) + ")";
      }
      return support::fail(FormulaError{"#NAME?", std::move(message)});
    }
    std::string_view fn = e->name;
    if (fn == "IF") {
      if (args.size() < 2) return err("#WERT!", "model.formula.errIfArgs");
      SUPPORT_TRY_ASSIGN(V test, evaluate(args[0]));
      if (truthy(test)) return evaluate(args[1]);
      return args.size() > 2 ? evaluate(args[2]) : V::none();
    }
    if (fn == "IFERROR") {
      if (args.size() < 2) return err("#WERT!", "model.formula.errIfErrorArgs");
      FormulaResult first = evaluate(args[0]);
      if (first) return first;
      return evaluate(args[1]);
    }
    std::vector<V> vs;
    vs.reserve(args.size());
    for (auto a : args) {
      SUPPORT_TRY_ASSIGN(V v, evaluate(a));
      vs.push_back(std::move(v));
    }
    return apply(fn, vs);
  }

  FormulaResult apply(std::string_view fn, const std::vector<V>& vs) {
    static const V kEmpty;
    auto arg = [&](size_t i) -> const V& { return i < vs.size() ? vs[i] : kEmpty; };
    if (fn == "SUM" || fn == "AVERAGE" || fn == "MEDIAN" || fn == "MIN" || fn == "MAX" || fn == "PRODUCT") {
      std::vector<double> ns = numbers_of(vs);
      if (fn == "SUM") {
        double s = 0;
        for (double n : ns) s += n;
        return V::of_number(s);
      }
      if (ns.empty()) return V::none();
      if (fn == "AVERAGE") {
        double s = 0;
        for (double n : ns) s += n;
        return V::of_number(s / static_cast<double>(ns.size()));
      }
      if (fn == "MEDIAN") {
        std::sort(ns.begin(), ns.end(), [](double a, double b) { return a < b; });
        size_t m = ns.size() / 2;
        return V::of_number(ns.size() % 2 ? ns[m] : (ns[m - 1] + ns[m]) / 2);
      }
      if (fn == "MIN") return V::of_number(*std::min_element(ns.begin(), ns.end()));
      if (fn == "MAX") return V::of_number(*std::max_element(ns.begin(), ns.end()));
      double p = 1;
      for (double n : ns) p *= n;
      return V::of_number(p);
    }
    if (fn == "COUNT") {
      return V::of_number(static_cast<double>(std::count_if(vs.begin(), vs.end(), [](const V& v) { return !is_empty(v); })));
    }
    if (fn == "COUNTALL") return V::of_number(static_cast<double>(vs.size()));
    if (fn == "ROUND") {
      SUPPORT_TRY_ASSIGN(double x, number_of(arg(0)));
      SUPPORT_TRY_ASSIGN(double d, number_of(arg(1)));
      // Digits beyond what a double holds leave x as it is; so many negative
      // digits that the factor vanishes round to 0 instead of 0/0.
      double f = std::pow(10.0, static_cast<double>(cut(d, 400)));
      if (f == 0) return V::of_number(0);
      double scaled = x * f;
      if (!std::isfinite(scaled) || !std::isfinite(f)) return V::of_number(x);
      return V::of_number(std::round(scaled) / f);
    }
    if (fn == "FLOOR" || fn == "CEIL" || fn == "ABS" || fn == "SQRT") {
      SUPPORT_TRY_ASSIGN(double x, number_of(arg(0)));
      if (fn == "FLOOR") return V::of_number(std::floor(x));
      if (fn == "CEIL") return V::of_number(std::ceil(x));
      if (fn == "ABS") return V::of_number(std::fabs(x));
      if (!(x >= 0)) return err("#WERT!", "model.formula.errNegativeSqrt");
      return V::of_number(std::sqrt(x));
    }
    if (fn == "POW") {
      SUPPORT_TRY_ASSIGN(double x, number_of(arg(0)));
      if (vs.size() < 2) return V::of_number(1);
      SUPPORT_TRY_ASSIGN(double y, number_of(arg(1)));
      return V::of_number(std::pow(x, y));
    }
    if (fn == "MOD") {
      SUPPORT_TRY_ASSIGN(double y, number_of(arg(1)));
      if (y == 0) return err("#DIV/0!", "model.formula.errDivZero");
      SUPPORT_TRY_ASSIGN(double x, number_of(arg(0)));
      return V::of_number(std::fmod(x, y));
    }
    if (fn == "AND") {
      return V::of_bool(std::all_of(vs.begin(), vs.end(), [](const V& v) { return truthy(v); }));
    }
    if (fn == "OR") return V::of_bool(std::any_of(vs.begin(), vs.end(), [](const V& v) { return truthy(v); }));
    if (fn == "NOT") return V::of_bool(!truthy(arg(0)));
    if (fn == "EMPTY") return V::of_bool(is_empty(arg(0)));
    if (fn == "CONCAT" || fn == "JOIN") {
      std::string sep = fn == "JOIN" && vs.size() >= 2 ? formulaText(vs[1]) : std::string();
      std::string out;
      for (size_t i = 0; i < vs.size(); ++i) {
        if (i) out += sep;
        out += formulaText(vs[i]);
      }
      return V::of_string(std::move(out));
    }
    if (fn == "UPPER") return V::of_string(utf8(ustr(formulaText(arg(0))).toUpper(icu::Locale::getRoot())));
    if (fn == "LOWER") return V::of_string(utf8(ustr(formulaText(arg(0))).toLower(icu::Locale::getRoot())));
    if (fn == "LEN") return V::of_number(static_cast<double>(grapheme_bounds(formulaText(arg(0))).size() - 1));
    if (fn == "TRIM") return V::of_string(std::string(trim_whitespace_and_newlines(formulaText(arg(0)))));
    if (fn == "REPLACE") return V::of_string(replaceAll(formulaText(arg(0)), formulaText(arg(1)), formulaText(arg(2))));
    if (fn == "LEFT" || fn == "RIGHT") {
      std::string t = formulaText(arg(0));
      if (vs.size() < 2) return V::of_string({});
      SUPPORT_TRY_ASSIGN(double nd, number_of(arg(1)));
      std::vector<size_t> b = grapheme_bounds(t);
      size_t count = b.size() - 1;
      int64_t n = std::max<int64_t>(cut(nd, INT64_MAX / 2), 0);
      size_t take = std::min(count, static_cast<size_t>(n));
      if (fn == "LEFT") return V::of_string(t.substr(0, b[take]));
      return V::of_string(t.substr(b[count - take]));
    }
    if (fn == "CONTAINS") {
      icu::UnicodeString t = ustr(formulaText(arg(0))), s = ustr(formulaText(arg(1)));
      if (s.isEmpty()) return V::of_bool(false);
      return V::of_bool(t.foldCase().indexOf(s.foldCase()) >= 0);
    }
    if (fn == "TODAY" || fn == "NOW") {
      std::time_t now = this->now();
      std::tm parts{};
      char buf[64];
      if (fn == "TODAY") {
        localtime_r(&now, &parts);
        std::strftime(buf, sizeof buf, "%Y-%m-%d", &parts);
      } else {
        gmtime_r(&now, &parts);
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &parts);
      }
      return V::of_string(buf);
    }
    if (fn == "YEAR" || fn == "MONTH" || fn == "DAY") {
      SUPPORT_TRY_ASSIGN(int64_t d, date_of(arg(0)));
      Civil c = civil_from_days(d);
      double n = fn == "YEAR" ? static_cast<double>(c.y) : fn == "MONTH" ? c.m : c.d;
      return V::of_number(n);
    }
    if (fn == "DAYS") {
      SUPPORT_TRY_ASSIGN(int64_t d1, date_of(arg(0)));
      SUPPORT_TRY_ASSIGN(int64_t d2, date_of(arg(1)));
      return V::of_number(static_cast<double>(d2 - d1));
    }
    // DATEADD; a shift beyond four-digit years leaves the date as it is.
    SUPPORT_TRY_ASSIGN(int64_t d, date_of(arg(0)));
    SUPPORT_TRY_ASSIGN(double n, number_of(arg(1)));
    int64_t shifted = d + cut(n, 10'000'000);
    Civil c = civil_from_days(shifted);
    return V::of_string(day_text(c.y >= 0 && c.y <= 9999 ? shifted : d));
  }
};

FormulaEvaluator::FormulaEvaluator(const Localizer& l10n, std::function<std::time_t()> now)
    : l10n_(l10n), now_(std::move(now)) {}

FormulaResult FormulaEvaluator::evaluate(std::string_view formula) const {
  FormulaRun run{*this};
  return run.evaluate(formula);
}

}  // namespace morva::app::model
