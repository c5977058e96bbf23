#include "morva/app/model/filters/filter_dsl.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>

#include "morva/app/model/types/text.h"
#include "support/uuid.h"

namespace morva::app::model {
namespace {

using Error = FilterParseError;

std::string new_id() { return support::Uuid::v4().to_string(); }

std::string lower(std::string_view text) { return lowercased(text); }

std::string trimmed_lower(std::string_view text) { return lower(trim_spaces(text)); }

// The text split into user-perceived characters. The UTF-16 copy is built
// here, one scalar at a time, so each UTF-16 unit knows the byte where its
// character starts even when the text is not valid UTF-8 (an invalid byte
// becomes one U+FFFD there and still covers just its own bytes).
std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> out;
  const CodePoints cp = leading_code_points(text, text.size());
  icu::UnicodeString s;
  std::vector<size_t> byte_of_unit;
  byte_of_unit.reserve(text.size() + 1);
  for (size_t k = 0; k < cp.chars.size(); ++k) {
    const auto c = static_cast<UChar32>(cp.chars[k]);
    s.append(c);
    for (int u = 0; u < U16_LENGTH(c); ++u) byte_of_unit.push_back(cp.starts[k]);
  }
  byte_of_unit.push_back(cp.starts.back());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return out;
  it->setText(s);
  int32_t prev = it->first();
  for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
    const size_t from = byte_of_unit[static_cast<size_t>(prev)];
    out.push_back(text.substr(from, byte_of_unit[static_cast<size_t>(next)] - from));
    prev = next;
  }
  return out;
}

char32_t first_char(std::string_view g) {
  CodePoints cp = leading_code_points(g, 1);
  return cp.chars.empty() ? U'\0' : cp.chars[0];
}

bool is_space(std::string_view g) { return u_isUWhiteSpace(static_cast<UChar32>(first_char(g))) != 0; }
bool is_op_char(std::string_view g) {
  return g == "=" || g == "!" || g == "<" || g == ">" || g == "&" || g == "|";
}
bool is_quote(std::string_view g) { return g == "\"" || g == "'"; }
bool is_paren(std::string_view g) { return g == "(" || g == ")"; }
bool is_numeric(std::string_view g) {
  CodePoints cp = leading_code_points(g, 4);
  return cp.chars.size() == 1 && is_numeric_char(cp.chars[0]);
}

struct RawItem {
  bool quoted = false;
  std::string text;
  int64_t pos = 0;
};

enum class Kind { op, string, number, boolean, word, lparen, rparen, and_, or_, eof };

struct Token {
  Kind kind = Kind::eof;
  std::string text;
  int64_t pos = 0;
  FilterOp op = FilterOp::eq;
  double number = 0;
  bool boolean = false;
};

struct Phrase {
  std::array<std::string_view, 3> words;
  size_t count;
  FilterOp op;
};

constexpr std::array<Phrase, 7> kPhrases{{
    {{"ist", "nicht", "leer"}, 3, FilterOp::notEmpty},
    {{"is", "not", "empty"}, 3, FilterOp::notEmpty},
    {{"enthält", "nicht", ""}, 2, FilterOp::notContains},
    {{"not", "contains", ""}, 2, FilterOp::notContains},
    {{"ist", "leer", ""}, 2, FilterOp::empty},
    {{"is", "empty", ""}, 2, FilterOp::empty},
    {{"not", "empty", ""}, 2, FilterOp::notEmpty},
}};

bool number_shaped(const std::vector<std::string_view>& g) {
  size_t i = 0;
  if (i < g.size() && g[i] == "-") ++i;
  size_t digits = 0;
  while (i < g.size() && is_numeric(g[i])) ++i, ++digits;
  if (digits == 0) return false;
  if (i < g.size() && g[i] == ".") {
    ++i;
    size_t frac = 0;
    while (i < g.size() && is_numeric(g[i])) ++i, ++frac;
    if (frac == 0) return false;
  }
  return i == g.size();
}

support::Result<std::vector<RawItem>, Error> raw_items(const std::vector<std::string_view>& g, const Localizer& l10n) {
  std::vector<RawItem> out;
  size_t i = 0;
  const size_t n = g.size();
  while (i < n) {
    if (is_space(g[i])) {
      ++i;
      continue;
    }
    auto start = static_cast<int64_t>(i);
    if (is_quote(g[i])) {
      std::string_view q = g[i++];
      std::string content;
      bool closed = false;
      while (i < n) {
        if (g[i] == "\\") {
          if (i + 1 >= n) break;
          content += g[i + 1];
          i += 2;
          continue;
        }
        if (g[i] == q) {
          closed = true;
          ++i;
          break;
        }
        content += g[i++];
      }
      if (!closed) return support::fail(Error{l10n.string("model.dsl.errUnclosedQuote"), start});
      out.push_back({true, std::move(content), start});
    } else if (is_paren(g[i])) {
      out.push_back({false, std::string(g[i++]), start});
    } else if (is_op_char(g[i])) {
      std::string run;
      while (i < n && is_op_char(g[i])) run += g[i++];
      out.push_back({false, std::move(run), start});
    } else {
      std::string word;
      while (i < n && !is_space(g[i]) && !is_paren(g[i]) && !is_quote(g[i]) && !is_op_char(g[i])) word += g[i++];
      out.push_back({false, std::move(word), start});
    }
  }
  return out;
}

std::vector<Token> tokenize(const std::vector<RawItem>& items, int64_t length) {
  std::vector<Token> out;
  for (size_t i = 0; i < items.size();) {
    const RawItem& item = items[i];
    Token t;
    t.pos = item.pos;
    t.text = item.text;
    if (item.quoted) {
      t.kind = Kind::string;
      out.push_back(std::move(t));
      ++i;
      continue;
    }
    if (item.text == "(" || item.text == ")") {
      t.kind = item.text == "(" ? Kind::lparen : Kind::rparen;
      out.push_back(std::move(t));
      ++i;
      continue;
    }
    bool matched = false;
    for (const auto& phrase : kPhrases) {
      if (i + phrase.count > items.size()) continue;
      bool all = true;
      for (size_t k = 0; k < phrase.count && all; ++k) {
        all = !items[i + k].quoted && lower(items[i + k].text) == phrase.words[k];
      }
      if (!all) continue;
      t.kind = Kind::op;
      t.op = phrase.op;
      t.text.clear();
      for (size_t k = 0; k < phrase.count; ++k) {
        if (k) t.text += " ";
        t.text += items[i + k].text;
      }
      out.push_back(std::move(t));
      i += phrase.count;
      matched = true;
      break;
    }
    if (matched) continue;
    ++i;
    std::string w = lower(item.text);
    if (w == "und" || w == "and") {
      t.kind = Kind::and_;
    } else if (w == "oder" || w == "or") {
      t.kind = Kind::or_;
    } else if (w == "wahr" || w == "true" || w == "falsch" || w == "false") {
      t.kind = Kind::boolean;
      t.boolean = w == "wahr" || w == "true";
    } else if (w == "enthält" || w == "contains") {
      t.kind = Kind::op;
      t.op = FilterOp::contains;
    } else if (w == "empty") {
      t.kind = Kind::op;
      t.op = FilterOp::empty;
    } else if (item.text == ">=" || item.text == "<=" || item.text == "!=" || item.text == "=" || item.text == ">" ||
               item.text == "<") {
      t.kind = Kind::op;
      t.op = item.text == ">="   ? FilterOp::gte
             : item.text == "<=" ? FilterOp::lte
             : item.text == "!=" ? FilterOp::neq
             : item.text == "="  ? FilterOp::eq
             : item.text == ">"  ? FilterOp::gt
                                 : FilterOp::lt;
    } else if (item.text == "&&") {
      t.kind = Kind::and_;
    } else if (item.text == "||") {
      t.kind = Kind::or_;
    } else if (auto number = number_shaped(graphemes(item.text)) ? parseFiniteDecimal(item.text) : std::nullopt) {
      t.kind = Kind::number;
      t.number = *number;
    } else {
      t.kind = Kind::word;
    }
    out.push_back(std::move(t));
  }
  Token eof;
  eof.kind = Kind::eof;
  eof.pos = length;
  out.push_back(std::move(eof));
  return out;
}

std::optional<int64_t> relative_date(std::string_view word) {
  std::string w = trimmed_lower(word);
  for (std::string_view base : {"heute", "today"}) {
    if (w == base) return 0;
    if (!std::string_view(w).starts_with(base)) continue;
    std::string_view rest = std::string_view(w).substr(base.size());
    if (rest.size() < 2 || (rest[0] != '+' && rest[0] != '-')) continue;
    if (!std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    int64_t v = 0;
    std::string_view digits = rest[0] == '+' ? rest.substr(1) : rest;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || p != digits.data() + digits.size()) continue;
    return v;
  }
  return std::nullopt;
}

PropValue text_value(const std::string& text, const ResolvedProperty& prop) {
  if (prop.type == PropertyType::select || prop.type == PropertyType::multiSelect ||
      prop.type == PropertyType::status) {
    std::string key = trimmed_lower(text);
    for (const auto& o : prop.options) {
      if (trimmed_lower(o.name) == key) return PropValue::string(o.id);
    }
  }
  return PropValue::string(text);
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, const DatabaseDef& db, const Localizer& l10n)
      : tokens_(std::move(tokens)), db_(db), l10n_(l10n) {}

  FilterParseResult parse_filter() {
    auto group = parse_expression(0);
    if (!group) return group;
    if (cur().kind != Kind::eof) {
      return support::fail(Error{l10n_.formatText("model.dsl.errUnexpectedToken", cur().text), cur().pos});
    }
    return group;
  }

 private:
  const Token& cur() const { return tokens_[i_]; }

  support::Result<std::vector<FilterNode>, Error> parse_chain(int depth) {
    std::vector<FilterNode> operands;
    auto first = parse_primary(depth);
    if (!first) return support::propagate(std::move(first));
    operands.push_back(std::move(*first));
    while (cur().kind == Kind::and_) {
      ++i_;
      auto next = parse_primary(depth);
      if (!next) return support::propagate(std::move(next));
      operands.push_back(std::move(*next));
    }
    return operands;
  }

  static FilterNode chain_node(std::vector<FilterNode> operands) {
    if (operands.size() == 1) return std::move(operands.front());
    return FilterNode::group(FilterGroup{new_id(), FilterLogic::and_, std::move(operands)});
  }

  FilterParseResult parse_expression(int depth) {
    std::vector<FilterNode> alternatives;
    auto chain = parse_chain(depth);
    if (!chain) return support::propagate(std::move(chain));
    alternatives.push_back(chain_node(std::move(*chain)));
    bool any_or = false;
    while (cur().kind == Kind::or_) {
      any_or = true;
      ++i_;
      auto next = parse_chain(depth);
      if (!next) return support::propagate(std::move(next));
      alternatives.push_back(chain_node(std::move(*next)));
    }
    if (any_or) return FilterGroup{new_id(), FilterLogic::or_, std::move(alternatives)};
    FilterNode single = std::move(alternatives.front());
    if (const auto* g = single.asGroup()) return *g;
    return FilterGroup{new_id(), FilterLogic::and_, {std::move(single)}};
  }

  support::Result<FilterNode, Error> parse_primary(int depth) {
    if (cur().kind == Kind::lparen) {
      if (depth + 1 > kMaxFilterTextDepth) {
        return support::fail(Error{l10n_.formatText("model.dsl.errUnexpected", "nesting too deep"), cur().pos});
      }
      ++i_;
      auto inner = parse_expression(depth + 1);
      if (!inner) return support::propagate(std::move(inner));
      if (cur().kind != Kind::rparen) return support::fail(Error{l10n_.string("model.dsl.errExpectedRparen"), cur().pos});
      ++i_;
      return FilterNode::group(std::move(*inner));
    }
    auto cond = parse_condition();
    if (!cond) return support::propagate(std::move(cond));
    return FilterNode::cond(std::move(*cond));
  }

  support::Result<FilterCondition, Error> parse_condition() {
    const Token& name = cur();
    if (name.kind != Kind::string && name.kind != Kind::word) {
      std::string arg = name.text.empty() ? l10n_.string("model.dsl.endOfInput") : name.text;
      return support::fail(Error{l10n_.formatText("model.dsl.errExpectedProp", arg), name.pos});
    }
    auto prop = resolveFilterProperty(name.text, db_, name.pos, l10n_);
    if (!prop) return support::propagate(std::move(prop));
    std::string written = name.text;
    ++i_;
    if (cur().kind != Kind::op) {
      return support::fail(Error{l10n_.formatText("model.dsl.errExpectedOp", written), cur().pos});
    }
    FilterOp op = cur().op;
    ++i_;
    FilterCondition c{new_id(), prop->id, op, std::nullopt};
    if (op == FilterOp::empty || op == FilterOp::notEmpty) return c;
    const Token& v = cur();
    switch (v.kind) {
      case Kind::string: c.value = FilterValue{text_value(v.text, *prop)}; break;
      case Kind::number: c.value = FilterValue{PropValue::number(v.number)}; break;
      case Kind::boolean: c.value = FilterValue{PropValue::boolean(v.boolean)}; break;
      case Kind::word:
        if (auto rel = relative_date(v.text)) {
          c.value = FilterValue{RelativeDate{*rel}};
        } else {
          c.value = FilterValue{text_value(v.text, *prop)};
        }
        break;
      default: return support::fail(Error{l10n_.string("model.dsl.errExpectedValue"), v.pos});
    }
    ++i_;
    return c;
  }

  std::vector<Token> tokens_;
  const DatabaseDef& db_;
  const Localizer& l10n_;
  size_t i_ = 0;
};

std::string_view german_priority(std::string_view id) {
  if (id == "high") return "Hoch";
  if (id == "medium") return "Mittel";
  if (id == "low") return "Niedrig";
  return {};
}

}  // namespace

ResolvedProperty builtInFilterProperty(std::string_view id) {
  if (id == "done") return {"done", "Erledigt", PropertyType::checkbox, {}};
  if (id == "date") return {"date", "Datum", PropertyType::date, {}};
  if (id == "flagged") return {"flagged", "Markiert", PropertyType::checkbox, {}};
  if (id == "priority") {
    return {"priority",
            "Priorität",
            PropertyType::select,
            {{"high", "Hoch", OptionColor::red, std::nullopt},
             {"medium", "Mittel", OptionColor::orange, std::nullopt},
             {"low", "Niedrig", OptionColor::yellow, std::nullopt}}};
  }
  return {"title", "Titel", PropertyType::text, {}};
}

std::optional<PropertyDef> builtInFilterPropertyDef(std::string_view id) {
  if (id != "date" && id != "flagged" && id != "priority") return std::nullopt;
  ResolvedProperty r = builtInFilterProperty(id);
  PropertyDef p;
  p.id = r.id;
  p.name = r.name;
  p.type = r.type;
  if (!r.options.empty()) p.options = r.options;
  return p;
}

support::Result<ResolvedProperty, FilterParseError> resolveFilterProperty(std::string_view name,
                                                                          const DatabaseDef& db, int64_t pos,
                                                                          const Localizer& l10n) {
  std::string key = trimmed_lower(name);
  auto from_def = [](const PropertyDef& p) {
    return ResolvedProperty{p.id, p.name, p.type, p.options.value_or(std::vector<SelectOption>{})};
  };
  auto by_name = [&]() -> const PropertyDef* {
    for (const auto& p : db.properties) {
      if (trimmed_lower(p.name) == key) return &p;
    }
    return nullptr;
  };
  static const std::array<std::pair<std::string_view, std::string_view>, 11> kAliases{{
      {"titel", "title"}, {"title", "title"}, {"erledigt", "done"}, {"done", "done"}, {"datum", "date"},
      {"date", "date"}, {"markiert", "flagged"}, {"flagged", "flagged"}, {"priorität", "priority"},
      {"prioritaet", "priority"}, {"priority", "priority"}}};
  for (const auto& [alias, canonical] : kAliases) {
    if (alias != key) continue;
    for (const auto& p : db.properties) {
      if (p.id == canonical) return from_def(p);
    }
    if (canonical == "date" || canonical == "flagged" || canonical == "priority") {
      if (const auto* p = by_name()) return from_def(*p);
    }
    return builtInFilterProperty(canonical);
  }
  if (const auto* p = by_name()) return from_def(*p);
  std::string label = db.effectivePriorityLabel(l10n);
  if (trimmed_lower(label) == key) {
    ResolvedProperty r = builtInFilterProperty("priority");
    r.name = label;
    return r;
  }
  std::string message = l10n.formatText("model.dsl.errUnknownProp", name);
  if (!db.properties.empty()) {
    std::string names;
    for (size_t i = 0; i < db.properties.size(); ++i) {
      if (i) names += ", ";
      names += db.properties[i].name;
    }
    message += l10n.formatText("model.dsl.errAvailable", names);
  }
  return support::fail(FilterParseError{std::move(message), pos});
}

FilterParseResult parseFilter(std::string_view text, const DatabaseDef& db, const Localizer& l10n) {
  if (trim_spaces(text).empty()) return FilterGroup{new_id(), FilterLogic::and_, {}};
  auto g = graphemes(text);
  auto items = raw_items(g, l10n);
  if (!items) return support::propagate(std::move(items));
  Parser parser(tokenize(*items, static_cast<int64_t>(g.size())), db, l10n);
  return parser.parse_filter();
}

std::vector<std::string_view> userCharacters(std::string_view text) { return graphemes(text); }

// ---- Writing.

bool filterNeedsQuoting(std::string_view text) {
  if (text.empty()) return true;
  auto g = graphemes(text);
  for (auto c : g) {
    if (is_space(c) || is_paren(c) || is_quote(c) || is_op_char(c) || c == "\\") return true;
  }
  // A bare word the reader would take for a keyword, a phrase start or a
  // number is no name.
  static constexpr std::array<std::string_view, 15> kReserved{
      "und", "and", "oder", "or", "wahr", "true", "falsch", "false", "enthält", "contains", "empty", "ist", "is",
      "not", "nicht"};
  std::string w = lower(text);
  if (std::find(kReserved.begin(), kReserved.end(), w) != kReserved.end()) return true;
  return number_shaped(g);
}

std::string filterQuoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

namespace {
std::string maybe_quoted(std::string_view text) {
  return filterNeedsQuoting(text) ? filterQuoted(text) : std::string(text);
}
}  // namespace

std::string filterPropertyText(std::string_view propId, const DatabaseDef& db, const Localizer& l10n) {
  if (propId == "title") return "Titel";
  if (propId == "done") return "Erledigt";
  if (propId == "date") return "Datum";
  if (propId == "flagged") return "Markiert";
  if (propId == "priority") return maybe_quoted(db.effectivePriorityLabel(l10n));
  for (const auto& p : db.properties) {
    if (p.id == propId) return maybe_quoted(p.name);
  }
  return maybe_quoted(propId);
}

std::string filterNumberText(double value) {
  if (!std::isfinite(value)) return filterQuoted(formatNumberForDisplay(value));
  if (std::trunc(value) == value && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
    return std::to_string(static_cast<int64_t>(value));
  }
  // Plain decimal digits (never an exponent) so that the reader takes it
  // for a number again.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string filterValueText(const std::optional<FilterValue>& value, std::string_view propId, const DatabaseDef& db) {
  if (!value) return {};
  if (const auto* rel = std::get_if<RelativeDate>(&*value)) {
    if (rel->offset == 0) return "heute";
    return rel->offset > 0 ? "heute+" + std::to_string(rel->offset) : "heute" + std::to_string(rel->offset);
  }
  const PropValue& v = std::get<PropValue>(*value);
  if (const auto* s = v.asString()) {
    if (propId == "priority" && !german_priority(*s).empty()) return filterQuoted(german_priority(*s));
    for (const auto& p : db.properties) {
      if (p.id != propId) continue;
      if (p.type == PropertyType::select || p.type == PropertyType::multiSelect || p.type == PropertyType::status) {
        for (const auto& o : p.options.value_or(std::vector<SelectOption>{})) {
          if (o.id == *s) return filterQuoted(o.name);
        }
      }
      break;
    }
    return filterQuoted(*s);
  }
  if (const auto* n = v.asNumber()) return filterNumberText(*n);
  if (const auto* b = v.asBool()) return *b ? "wahr" : "falsch";
  std::string joined;
  for (const auto& e : *v.asList()) {
    if (!joined.empty()) joined += ", ";
    joined += e;
  }
  return filterQuoted(joined);
}

namespace {

std::string op_text(FilterOp op) {
  switch (op) {
    case FilterOp::eq: return "=";
    case FilterOp::neq: return "!=";
    case FilterOp::contains: return "enthält";
    case FilterOp::notContains: return "enthält nicht";
    case FilterOp::empty: return "ist leer";
    case FilterOp::notEmpty: return "ist nicht leer";
    case FilterOp::gt: return ">";
    case FilterOp::lt: return "<";
    case FilterOp::gte: return ">=";
    case FilterOp::lte: return "<=";
  }
  return "=";
}

// A written piece and whether its outermost join is "ODER" (it then needs
// parentheses inside an "UND" chain to read back the same).
struct Piece {
  std::string text;
  bool top_level_or = false;
};

Piece format_node(const FilterNode& node, const DatabaseDef& db, const Localizer& l10n);

Piece format_group(const FilterGroup& g, const DatabaseDef& db, const Localizer& l10n) {
  const bool is_and = g.op == FilterLogic::and_;
  std::vector<Piece> pieces;
  for (const auto& child : g.children) {
    Piece p = format_node(child, db, l10n);
    // An empty nested group selects everything; writing it would leave an
    // empty piece between two separators.
    if (p.text.empty()) continue;
    pieces.push_back(std::move(p));
  }
  if (pieces.size() == 1) {
    // An "UND" group around a single "ODER" chain keeps its parentheses.
    if (is_and && pieces.front().top_level_or) return {"(" + pieces.front().text + ")", false};
    return pieces.front();
  }
  Piece out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out.text += is_and ? " UND " : " ODER ";
    if (is_and && pieces[i].top_level_or) {
      out.text += "(" + pieces[i].text + ")";
    } else {
      out.text += pieces[i].text;
    }
  }
  out.top_level_or = !is_and && pieces.size() >= 2;
  return out;
}

Piece format_node(const FilterNode& node, const DatabaseDef& db, const Localizer& l10n) {
  if (const auto* c = node.asCondition()) {
    std::string out = filterPropertyText(c->propId, db, l10n) + " " + op_text(c->op);
    if (c->op != FilterOp::empty && c->op != FilterOp::notEmpty) out += " " + filterValueText(c->value, c->propId, db);
    return {std::move(out), false};
  }
  return format_group(*node.asGroup(), db, l10n);
}

}  // namespace

std::string formatFilter(const FilterNode& node, const DatabaseDef& db, const Localizer& l10n) {
  return format_node(node, db, l10n).text;
}

std::string formatFilter(const FilterGroup& group, const DatabaseDef& db, const Localizer& l10n) {
  return format_group(group, db, l10n).text;
}

}  // namespace morva::app::model
