#include "morva/app/model/charts/chart_dsl.h"

#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <set>
#include <utility>

#include "morva/app/model/types/text.h"

namespace morva::app::model {
namespace chart_dsl {
namespace {

using Error = FilterParseError;

std::string trimmed_lower(std::string_view text) { return lowercased(trim_spaces(text)); }

bool is_white(std::string_view g) {
  CodePoints cp = leading_code_points(g, 1);
  return !cp.chars.empty() && u_isUWhiteSpace(static_cast<UChar32>(cp.chars[0])) != 0;
}

bool is_quote(std::string_view g) { return g == "\"" || g == "'"; }

template <size_t N, class V>
std::optional<V> lookup(const std::array<std::pair<std::string_view, V>, N>& table, std::string_view written) {
  const std::string key = trimmed_lower(written);
  for (const auto& [word, value] : table) {
    if (word == key) return value;
  }
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kStageAliases{{
    {"quelle", "quelle"},
    {"source", "quelle"},
    {"filter", "filter"},
    {"wo", "filter"},
    {"where", "filter"},
    {"gruppiere", "gruppiere"},
    {"gruppieren", "gruppiere"},
    {"group", "gruppiere"},
    {"serie", "serie"},
    {"series", "serie"},
    {"wert", "wert"},
    {"value", "wert"},
    {"sortiere", "sortiere"},
    {"sortieren", "sortiere"},
    {"sort", "sortiere"},
    {"limit", "limit"},
    {"top", "limit"},
}};

constexpr std::array<std::pair<std::string_view, AggKind>, 17> kAggAliases{{
    {"anzahl", AggKind::count},
    {"count", AggKind::count},
    {"leer", AggKind::countEmpty},
    {"empty", AggKind::countEmpty},
    {"summe", AggKind::sum},
    {"sum", AggKind::sum},
    {"durchschnitt", AggKind::avg},
    {"avg", AggKind::avg},
    {"average", AggKind::avg},
    {"mittelwert", AggKind::avg},
    {"median", AggKind::median},
    {"min", AggKind::min},
    {"max", AggKind::max},
    {"spannweite", AggKind::range},
    {"range", AggKind::range},
    {"prozent", AggKind::checkedPercent},
    {"percent", AggKind::checkedPercent},
}};

constexpr std::array<std::pair<std::string_view, ChartDateBucket>, 6> kBucketWords{{
    {"tag", ChartDateBucket::day},
    {"day", ChartDateBucket::day},
    {"woche", ChartDateBucket::week},
    {"week", ChartDateBucket::week},
    {"monat", ChartDateBucket::month},
    {"month", ChartDateBucket::month},
}};

// The quote rule both scanners share: a double quote or an apostrophe
// opens, the same character closes, and inside a quote a backslash makes
// the next character content, whatever it is.
class QuoteState {
 public:
  // True when chars[i] belongs to a quote (opens, closes or lies inside
  // one); `i` moves past a character that a backslash escapes.
  bool consume(const std::vector<std::string_view>& chars, size_t& i) {
    if (!quote_.empty()) {
      if (chars[i] == "\\") {
        ++i;
      } else if (chars[i] == quote_) {
        quote_ = {};
      }
      return true;
    }
    if (!is_quote(chars[i])) return false;
    quote_ = chars[i];
    return true;
  }
  bool open() const { return !quote_.empty(); }

 private:
  std::string_view quote_;
};

// Byte offset of every character boundary: offsets[i] starts character i,
// offsets[n] is the end of the text.
std::vector<size_t> boundaries(const std::vector<std::string_view>& chars, std::string_view text) {
  std::vector<size_t> out;
  out.reserve(chars.size() + 1);
  for (auto c : chars) out.push_back(static_cast<size_t>(c.data() - text.data()));
  out.push_back(text.size());
  return out;
}

}  // namespace

std::optional<std::string_view> stageKeyword(std::string_view written) { return lookup(kStageAliases, written); }
std::optional<AggKind> aggAlias(std::string_view written) { return lookup(kAggAliases, written); }
std::optional<ChartDateBucket> bucketWord(std::string_view written) { return lookup(kBucketWords, written); }

std::string_view aggWord(AggKind agg) {
  switch (agg) {
    case AggKind::countEmpty: return "leer";
    case AggKind::sum: return "summe";
    case AggKind::avg: return "durchschnitt";
    case AggKind::median: return "median";
    case AggKind::min: return "min";
    case AggKind::max: return "max";
    case AggKind::range: return "spannweite";
    case AggKind::checkedPercent: return "prozent";
    case AggKind::count:
    case AggKind::countNonEmpty:
    case AggKind::earliest:
    case AggKind::latest: break;
  }
  return "anzahl";
}

bool isDateProperty(std::string_view propId, const DatabaseDef& db) {
  if (propId == "date") return true;
  for (const auto& p : db.properties) {
    if (p.id == propId) return p.type == PropertyType::date;
  }
  return false;
}

std::string unquote(std::string_view text) {
  std::string_view t = trim_spaces(text);
  if (t.size() < 2 || !(t.front() == '"' || t.front() == '\'') || t.back() != t.front()) return std::string(t);
  std::string_view inner = t.substr(1, t.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    // The printer escapes quotes and backslashes inside quoted names.
    if (inner[i] == '\\' && i + 1 < inner.size() &&
        (inner[i + 1] == '"' || inner[i + 1] == '\'' || inner[i + 1] == '\\')) {
      ++i;
    }
    out += inner[i];
  }
  return out;
}

std::vector<Arg> splitArgs(std::string_view text, int64_t pos) {
  const auto chars = userCharacters(text);
  const auto at = boundaries(chars, text);
  std::vector<Arg> pieces;
  QuoteState quotes;
  size_t start = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (quotes.consume(chars, i)) continue;
    if (chars[i] == ",") {
      pieces.push_back({std::string(text.substr(at[start], at[i] - at[start])), pos + static_cast<int64_t>(start)});
      start = i + 1;
    }
  }
  const size_t end = chars.size();
  const size_t from = std::min(start, end);
  pieces.push_back({std::string(text.substr(at[from])), pos + static_cast<int64_t>(from)});
  if (pieces.size() > 1) {
    std::erase_if(pieces, [](const Arg& a) { return trim_spaces(a.text).empty(); });
  }
  return pieces;
}

support::Result<ResolvedProperty, FilterParseError> resolveProperty(std::string_view text, int64_t pos,
                                                                    const DatabaseDef& db, const Localizer& l10n) {
  const std::string name = unquote(text);
  if (name.empty()) return support::fail(Error{l10n.string("chart.dsl.errPropMissing"), pos});
  return resolveFilterProperty(name, db, pos, l10n);
}

}  // namespace chart_dsl

// ---- Splitting into stages.

support::Result<std::vector<chart_dsl::Stage>, FilterParseError> tokenizeChartDSL(std::string_view text,
                                                                                   const Localizer& l10n) {
  using chart_dsl::Error;
  const auto chars = userCharacters(text);
  const auto at = chart_dsl::boundaries(chars, text);
  const auto n = static_cast<int64_t>(chars.size());

  // Segments as [first, end) character ranges.
  std::vector<std::pair<size_t, size_t>> segments;
  chart_dsl::QuoteState quotes;
  int64_t depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (quotes.consume(chars, i)) continue;
    const std::string_view c = chars[i];
    if (c == "(") {
      ++depth;
    } else if (c == ")") {
      if (--depth < 0) return support::fail(Error{l10n.string("chart.dsl.errUnbalancedParen"), static_cast<int64_t>(i)});
    } else if (c == "|" && depth == 0) {
      segments.emplace_back(start, i);
      start = i + 1;
    }
  }
  if (quotes.open()) return support::fail(Error{l10n.string("chart.dsl.errUnclosedQuote"), n - 1});
  if (depth > 0) return support::fail(Error{l10n.string("chart.dsl.errUnclosedParen"), n - 1});
  segments.emplace_back(std::min(start, chars.size()), chars.size());

  std::vector<chart_dsl::Stage> stages;
  for (auto [first, end] : segments) {
    while (first < end && chart_dsl::is_white(chars[first])) ++first;
    while (end > first && chart_dsl::is_white(chars[end - 1])) --end;
    if (first == end) continue;
    const auto segment_pos = static_cast<int64_t>(first);
    size_t open = first;
    while (open < end && chars[open] != "(") ++open;
    if (open == end) return support::fail(Error{l10n.string("chart.dsl.errExpectedStage"), segment_pos});
    const std::string_view written = text.substr(at[first], at[open] - at[first]);
    const auto keyword = chart_dsl::stageKeyword(written);
    if (!keyword) {
      return support::fail(Error{
          l10n.formatTexts("chart.dsl.errUnknownStageKnown",
                           {chart_dsl::trimmed_lower(written), std::string(chart_dsl::kStageList)}),
          segment_pos});
    }
    if (chars[end - 1] != ")") {
      return support::fail(Error{l10n.formatText("chart.dsl.errMissingCloseParen", *keyword),
                                 static_cast<int64_t>(end - 1)});
    }
    stages.push_back({std::string(*keyword), segment_pos, std::string(text.substr(at[open + 1], at[end - 1] - at[open + 1])),
                      static_cast<int64_t>(open + 1)});
  }
  return stages;
}

// ---- Printing.

namespace {

// A name as an argument: quoted where the filter language would quote it,
// and also when it holds a comma, which would split a grouping argument.
std::string argument_text(std::string written) {
  if (!written.empty() && written.front() == '"') return written;
  if (filterNeedsQuoting(written) || written.find(',') != std::string::npos) return filterQuoted(written);
  return written;
}

std::string property_text(std::string_view propId, const DatabaseDef& db, const Localizer& l10n) {
  return argument_text(filterPropertyText(propId, db, l10n));
}

}  // namespace

std::string chartDSLText(const ChartSpec& spec, const std::vector<DatabaseDef>& databases, const Localizer& l10n) {
  if (!spec.sourceDatabaseId) return {};
  const DatabaseDef* db = nullptr;
  for (const auto& d : databases) {
    if (d.id == *spec.sourceDatabaseId) {
      db = &d;
      break;
    }
  }
  if (!db) return {};
  const ChartConfig& c = spec.chart;
  std::vector<std::string> stages;
  stages.push_back("quelle(" + argument_text(db->name) + ")");
  if (spec.filter && !spec.filter->children.empty()) {
    stages.push_back("filter(" + formatFilter(*spec.filter, *db, l10n) + ")");
  }
  if (c.xProp) {
    std::string stage = "gruppiere(" + property_text(*c.xProp, *db, l10n);
    if (chart_dsl::isDateProperty(*c.xProp, *db)) {
      switch (c.dateBucket.value_or(ChartDateBucket::month)) {
        case ChartDateBucket::day: stage += ", tag"; break;
        case ChartDateBucket::week: stage += ", woche"; break;
        case ChartDateBucket::month: stage += ", monat"; break;
      }
    }
    stages.push_back(stage + ")");
  }
  if (c.seriesProp) stages.push_back("serie(" + property_text(*c.seriesProp, *db, l10n) + ")");
  if (c.valueProp && c.agg != AggKind::count) {
    stages.push_back("wert(" + std::string(chart_dsl::aggWord(c.agg)) + "(" + property_text(*c.valueProp, *db, l10n) +
                     "))");
  } else {
    stages.emplace_back("wert(anzahl())");
  }
  if (c.sortMode) {
    switch (*c.sortMode) {
      case ChartSortMode::valueDesc: stages.emplace_back("sortiere(wert absteigend)"); break;
      case ChartSortMode::valueAsc: stages.emplace_back("sortiere(wert aufsteigend)"); break;
      case ChartSortMode::labelAsc: stages.emplace_back("sortiere(name aufsteigend)"); break;
      case ChartSortMode::labelDesc: stages.emplace_back("sortiere(name absteigend)"); break;
      case ChartSortMode::auto_: break;
    }
  }
  if (c.limit && *c.limit > 0) stages.push_back("limit(" + std::to_string(*c.limit) + ")");
  std::string out;
  for (size_t i = 0; i < stages.size(); ++i) out += (i ? " | " : "") + stages[i];
  return out;
}

// ---- Compiling.

namespace {

using chart_dsl::Error;
using chart_dsl::Stage;

bool is_groupable(PropertyType t) {
  return t == PropertyType::select || t == PropertyType::multiSelect || t == PropertyType::status ||
         t == PropertyType::date || t == PropertyType::checkbox;
}
bool is_series_type(PropertyType t) { return t == PropertyType::select || t == PropertyType::status; }
bool is_numeric(PropertyType t) {
  return t == PropertyType::number || t == PropertyType::formula || t == PropertyType::rating ||
         t == PropertyType::percent || t == PropertyType::rollup;
}

class Compiler {
 public:
  Compiler(const DatabaseDef& db, const Localizer& l10n, ChartConfig& chart, std::optional<FilterGroup>& filter)
      : db_(db), l10n_(l10n), chart_(chart), filter_(filter) {}

  support::Result<void, Error> stage(const Stage& s) {
    if (s.keyword == "filter") return filter(s);
    if (s.keyword == "gruppiere") return group(s);
    if (s.keyword == "serie") return series(s);
    if (s.keyword == "wert") return value(s);
    if (s.keyword == "sortiere") return sort(s);
    return limit(s);
  }

 private:
  Error error(std::string_view key, int64_t pos) const { return Error{l10n_.string(key), pos}; }
  Error error(std::string_view key, std::vector<std::string> args, int64_t pos) const {
    return Error{l10n_.formatTexts(key, args), pos};
  }
  std::string type_name(PropertyType t) const { return displayName(t, l10n_); }

  support::Result<void, Error> filter(const Stage& s) {
    auto group = parseFilter(s.args, db_, l10n_);
    if (!group) return support::fail(Error{group.error().message, group.error().pos + s.argsPos});
    if (!group->children.empty()) filter_ = std::move(*group);
    return {};
  }

  support::Result<void, Error> group(const Stage& s) {
    auto pieces = chart_dsl::splitArgs(s.args, s.argsPos);
    if (pieces.empty() || trim_spaces(pieces[0].text).empty()) {
      return support::fail(error("chart.dsl.errGroupNeedsProp", s.argsPos));
    }
    auto prop = chart_dsl::resolveProperty(pieces[0].text, pieces[0].pos, db_, l10n_);
    if (!prop) return support::propagate(std::move(prop));
    if (!is_groupable(prop->type)) {
      return support::fail(error("chart.dsl.errNotGroupable", {prop->name, type_name(prop->type)}, pieces[0].pos));
    }
    chart_.xProp = prop->id;
    const bool is_date = prop->type == PropertyType::date || prop->id == "date";
    if (pieces.size() == 1) {
      if (is_date) chart_.dateBucket = ChartDateBucket::month;
      return {};
    }
    const auto bucket = chart_dsl::bucketWord(pieces[1].text);
    if (!bucket) {
      return support::fail(Error{l10n_.formatText("chart.dsl.errUnknownBucket", trim_spaces(pieces[1].text)),
                                 pieces[1].pos});
    }
    if (!is_date) return support::fail(error("chart.dsl.errBucketDateOnly", pieces[1].pos));
    chart_.dateBucket = *bucket;
    if (pieces.size() > 2) {
      return support::fail(Error{l10n_.formatText("chart.dsl.errTooManyArgs", "gruppiere"), pieces[2].pos});
    }
    return {};
  }

  support::Result<void, Error> series(const Stage& s) {
    const std::string name = chart_dsl::unquote(s.args);
    if (name.empty()) return support::fail(error("chart.dsl.errPropMissing", s.argsPos));
    auto prop = resolveFilterProperty(name, db_, s.argsPos, l10n_);
    if (!prop) return support::propagate(std::move(prop));
    if (!is_series_type(prop->type)) {
      return support::fail(error("chart.dsl.errSeriesType", {prop->name, type_name(prop->type)}, s.argsPos));
    }
    chart_.seriesProp = prop->id;
    return {};
  }

  support::Result<void, Error> value(const Stage& s) {
    const std::string_view t = trim_spaces(s.args);
    const size_t open = t.find('(');
    if (open == std::string_view::npos || t.back() != ')') {
      return support::fail(error("chart.dsl.errExpectedAggCall", {std::string(chart_dsl::kAggList)}, s.argsPos));
    }
    const std::string word = chart_dsl::trimmed_lower(t.substr(0, open));
    const auto agg = chart_dsl::aggAlias(word);
    if (!agg) {
      return support::fail(error("chart.dsl.errUnknownAgg", {word, std::string(chart_dsl::kAggList)}, s.argsPos));
    }
    // t ends in ")" and t[open] is "(", so the inner text lies between.
    const std::string_view inner = trim_spaces(t.substr(open + 1, t.size() - open - 2));
    if (inner.empty()) {
      if (*agg != AggKind::count) return support::fail(Error{l10n_.formatText("chart.dsl.errAggNeedsProp", word), s.argsPos});
      chart_.agg = AggKind::count;
      return {};
    }
    auto prop = chart_dsl::resolveProperty(inner, s.argsPos, db_, l10n_);
    if (!prop) return support::propagate(std::move(prop));
    AggKind result = *agg;
    switch (*agg) {
      case AggKind::count:
        if (prop->type == PropertyType::relation) {
          return support::fail(error("chart.dsl.errNotCountable", {prop->name, type_name(prop->type)}, s.argsPos));
        }
        result = AggKind::countNonEmpty;
        break;
      case AggKind::checkedPercent:
        if (prop->type != PropertyType::checkbox) return support::fail(error("chart.dsl.errPercentCheckbox", s.argsPos));
        break;
      case AggKind::countEmpty: break;
      default:
        if (!is_numeric(prop->type)) {
          return support::fail(Error{l10n_.formatText("chart.dsl.errNotNumeric", prop->name), s.argsPos});
        }
        break;
    }
    chart_.agg = result;
    chart_.valueProp = prop->id;
    return {};
  }

  support::Result<void, Error> sort(const Stage& s) {
    std::vector<std::string_view> words;
    const std::string lowered = lowercased(s.args);
    const char* word_start = nullptr;
    for (auto c : userCharacters(lowered)) {
      if (chart_dsl::is_white(c)) {
        if (word_start) words.emplace_back(word_start, static_cast<size_t>(c.data() - word_start));
        word_start = nullptr;
      } else if (!word_start) {
        word_start = c.data();
      }
    }
    if (word_start) words.emplace_back(word_start, static_cast<size_t>(lowered.data() + lowered.size() - word_start));
    if (words.empty()) return support::fail(error("chart.dsl.errSortAxis", s.argsPos));
    bool by_value = false;
    if (words[0] == "wert" || words[0] == "value") {
      by_value = true;
    } else if (words[0] != "name" && words[0] != "label") {
      return support::fail(error("chart.dsl.errSortAxis", s.argsPos));
    }
    if (words.size() == 1) {
      chart_.sortMode = by_value ? ChartSortMode::valueDesc : ChartSortMode::labelAsc;
      return {};
    }
    if (words[1] == "aufsteigend" || words[1] == "asc") {
      chart_.sortMode = by_value ? ChartSortMode::valueAsc : ChartSortMode::labelAsc;
    } else if (words[1] == "absteigend" || words[1] == "desc") {
      chart_.sortMode = by_value ? ChartSortMode::valueDesc : ChartSortMode::labelDesc;
    } else {
      return support::fail(Error{l10n_.formatText("chart.dsl.errSortDirection", words[1]), s.argsPos});
    }
    if (words.size() > 2) return support::fail(Error{l10n_.formatText("chart.dsl.errTooManyArgs", "sortiere"), s.argsPos});
    return {};
  }

  support::Result<void, Error> limit(const Stage& s) {
    std::string_view t = trim_spaces(s.args);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
      negative = t.front() == '-';
      t.remove_prefix(1);
    }
    int64_t value = 0;
    const bool digits = !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (!digits || ec != std::errc() || end != t.data() + t.size() || negative || value < 1) {
      return support::fail(error("chart.dsl.errLimitNumber", s.argsPos));
    }
    chart_.limit = value;
    return {};
  }

  const DatabaseDef& db_;
  const Localizer& l10n_;
  ChartConfig& chart_;
  std::optional<FilterGroup>& filter_;
};

}  // namespace

support::Result<ChartSpec, FilterParseError> compileChartDSL(std::string_view text,
                                                             const std::vector<DatabaseDef>& databases,
                                                             const ChartSpec& base, const Localizer& l10n) {
  auto stages = tokenizeChartDSL(text, l10n);
  if (!stages) return support::propagate(std::move(stages));
  if (stages->empty()) return support::fail(Error{l10n.string("chart.dsl.errEmptyPipeline"), 0});
  const Stage& source = stages->front();
  if (source.keyword != "quelle") return support::fail(Error{l10n.string("chart.dsl.errSourceFirst"), source.keywordPos});
  std::set<std::string_view> seen;
  for (const auto& s : *stages) {
    if (!seen.insert(s.keyword).second) {
      return support::fail(Error{l10n.formatText("chart.dsl.errDuplicateStage", s.keyword), s.keywordPos});
    }
  }

  const std::string name(trim_spaces(chart_dsl::unquote(source.args)));
  if (name.empty()) return support::fail(Error{l10n.string("chart.dsl.errSourceNeedsName"), source.argsPos});
  const std::string wanted = lowercased(name);
  const DatabaseDef* db = nullptr;
  for (const auto& d : databases) {
    if (chart_dsl::trimmed_lower(d.name) == wanted) {
      db = &d;
      break;
    }
  }
  if (!db) {
    std::string names;
    for (const auto& d : databases) {
      if (d.name.empty()) continue;
      names += (names.empty() ? "" : ", ") + d.name;
    }
    if (names.empty()) return support::fail(Error{l10n.formatText("chart.dsl.errUnknownSource", name), source.argsPos});
    return support::fail(Error{l10n.formatTexts("chart.dsl.errUnknownSourceAvailable", {name, names}), source.argsPos});
  }

  ChartSpec out;
  out.sourceDatabaseId = db->id;
  out.chart.kind = base.chart.kind;
  out.chart.showLegend = base.chart.showLegend;
  out.chart.showValues = base.chart.showValues;
  out.chart.showEmptyGroups = base.chart.showEmptyGroups;
  out.chart.height = base.chart.height;
  Compiler compiler(*db, l10n, out.chart, out.filter);
  for (size_t i = 1; i < stages->size(); ++i) {
    auto done = compiler.stage((*stages)[i]);
    if (!done) return support::propagate(std::move(done));
  }
  return out;
}

}  // namespace morva::app::model
