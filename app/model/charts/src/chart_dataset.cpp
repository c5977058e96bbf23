#include "morva/app/model/charts/chart_dataset.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>

#include "morva/app/model/filters/aggregates.h"
#include "morva/app/model/filters/number_format.h"
#include "morva/app/model/filters/record_sort.h"
#include "morva/app/model/filters/view_rows.h"
#include "morva/app/model/types/day_strings.h"

namespace morva::app::model {
namespace {

using Rows = std::vector<const PreviewPage*>;

struct ChartGroup {
  std::string key;
  std::string label;
  std::optional<OptionColor> color;
  std::function<bool(const PreviewPage&)> holds;
};

using DayOf = std::function<std::optional<std::string>(const PreviewPage&)>;

struct Grouping {
  std::optional<std::vector<ChartGroup>> categories;
  DayOf days;  // set for a date axis
};

struct Context {
  const DatabaseDef& db;
  const ChartConfig& config;
  const DerivedValueResolver& resolver;
  const Localizer& l10n;

  std::optional<PropValue> value(const PreviewPage& row, std::string_view id) const {
    return rowFieldValue(row, id, db, resolver);
  }
  const PropertyDef* property(std::string_view id) const {
    for (const auto& p : db.properties) {
      if (p.id == id) return &p;
    }
    return nullptr;
  }
};

std::string value_label(const Context& c) {
  if (c.config.agg == AggKind::count) return c.l10n.string("chart.countLabel");
  std::string label = displayName(c.config.agg, c.l10n);
  if (c.config.valueProp) {
    if (const auto* p = c.property(*c.config.valueProp)) label += " · " + p->name;
  }
  return label;
}

std::optional<double> aggregate(const Context& c, const Rows& rows) {
  const AggKind agg = c.config.agg;
  if (agg == AggKind::count) return static_cast<double>(rows.size());
  if ((agg == AggKind::countNonEmpty || agg == AggKind::countEmpty) && !c.config.valueProp) {
    return static_cast<double>(rows.size());
  }
  std::vector<std::optional<PropValue>> inputs;
  inputs.reserve(rows.size());
  for (const auto* r : rows) inputs.push_back(c.config.valueProp ? c.value(*r, *c.config.valueProp) : std::nullopt);
  auto result = aggregateValues(inputs, agg);
  if (const double* n = std::get_if<double>(&result)) return *n;
  return std::nullopt;
}

bool text_is(const std::optional<PropValue>& v, const std::string& id) {
  return v && v->asString() && *v->asString() == id;
}

bool names_option(const std::optional<PropValue>& v, const std::vector<SelectOption>& options) {
  if (!v || !v->asString()) return false;
  for (const auto& o : options) {
    if (o.id == *v->asString()) return true;
  }
  return false;
}

// One group per option, then "__none" for values naming no option.
std::vector<ChartGroup> option_groups(const Context& c, const PropertyDef& p, bool multi) {
  std::vector<ChartGroup> out;
  auto options = p.options.value_or(std::vector<SelectOption>{});
  std::string id = p.id;
  for (const auto& o : options) {
    std::string oid = o.id;
    out.push_back({o.id, o.name, o.color, [&c, id, oid, multi](const PreviewPage& r) {
                     auto v = c.value(r, id);
                     if (!multi) return text_is(v, oid);
                     const auto* l = v ? v->asList() : nullptr;
                     return l && std::find(l->begin(), l->end(), oid) != l->end();
                   }});
  }
  out.push_back({"__none", c.l10n.string("chart.groupNone"), OptionColor::gray,
                 [&c, id, options, multi](const PreviewPage& r) {
                   auto v = c.value(r, id);
                   if (!multi) return !names_option(v, options);
                   const auto* l = v ? v->asList() : nullptr;
                   if (!l) return true;
                   for (const auto& e : *l) {
                     if (names_option(PropValue::string(e), options)) return false;
                   }
                   return true;
                 }});
  return out;
}

Grouping grouping(const Context& c, const std::string& x) {
  auto label = [&](std::string_view key) { return c.l10n.string(key); };
  if (x == "date") {
    return {std::nullopt, [&c](const PreviewPage& r) { return dayPart(recordCalendarDates(c.db, r)); }};
  }
  if (x == "priority") {
    auto is = [](std::optional<TaskPriority> p) { return [p](const PreviewPage& r) { return r.priority == p; }; };
    return {std::vector<ChartGroup>{
                {"high", label("model.priority.high"), OptionColor::red, is(TaskPriority::high)},
                {"medium", label("model.priority.medium"), OptionColor::orange, is(TaskPriority::medium)},
                {"low", label("model.priority.low"), OptionColor::yellow, is(TaskPriority::low)},
                {"__none", label("common.none"), OptionColor::gray, is(std::nullopt)}},
            {}};
  }
  if (x == "flagged") {
    return {std::vector<ChartGroup>{
                {"__yes", label("chart.flagged"), OptionColor::orange, [](const PreviewPage& r) { return r.flagged; }},
                {"__no", label("chart.notFlagged"), OptionColor::gray,
                 [](const PreviewPage& r) { return !r.flagged; }}},
            {}};
  }
  if (x == "done") {
    auto done = [&c](const PreviewPage& r) {
      const SelectOption* o = c.db.statusOption(r);
      return o && o->kind == StatusKind::done;
    };
    return {std::vector<ChartGroup>{
                {"__open", label("chart.stateOpen"), OptionColor::blue, [done](const PreviewPage& r) { return !done(r); }},
                {"__done", label("chart.stateDone"), OptionColor::green, done}},
            {}};
  }
  const PropertyDef* p = c.property(x);
  if (!p) return {};
  std::string id = p->id;
  switch (p->type) {
    case PropertyType::select:
    case PropertyType::status: return {option_groups(c, *p, false), {}};
    case PropertyType::multiSelect: return {option_groups(c, *p, true), {}};
    case PropertyType::date:
      return {std::nullopt, [&c, id](const PreviewPage& r) -> std::optional<std::string> {
                auto v = c.value(r, id);
                if (!v || !v->asString()) return std::nullopt;
                return dayPart(*v->asString());
              }};
    case PropertyType::checkbox: {
      auto checked = [&c, id](const PreviewPage& r) {
        auto v = c.value(r, id);
        return v && v->asBool() && *v->asBool();
      };
      return {std::vector<ChartGroup>{
                  {"__yes", label("common.yes"), OptionColor::green, checked},
                  {"__no", label("common.no"), OptionColor::gray,
                   [checked](const PreviewPage& r) { return !checked(r); }}},
              {}};
    }
    default: return {};
  }
}

std::optional<std::vector<ChartGroup>> series_groups(const Context& c) {
  if (!c.config.seriesProp) return std::nullopt;
  const PropertyDef* p = c.property(*c.config.seriesProp);
  if (!p || (p->type != PropertyType::select && p->type != PropertyType::status)) return std::nullopt;
  if (!p->options || p->options->empty()) return std::nullopt;
  return option_groups(c, *p, false);
}

std::vector<std::string> ids_of(const Rows& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto* r : rows) out.push_back(r->id);
  return out;
}

Rows held_by(const ChartGroup& g, const Rows& rows) {
  Rows out;
  for (const auto* r : rows) {
    if (g.holds(*r)) out.push_back(r);
  }
  return out;
}

std::vector<ChartSlice> category_slices(const Context& c, const std::vector<ChartGroup>& groups, const Rows& rows) {
  auto series = series_groups(c);
  std::vector<ChartSlice> out;
  for (const auto& g : groups) {
    Rows mine = held_by(g, rows);
    if (!series) {
      if (auto v = aggregate(c, mine)) out.push_back({g.key, g.label, std::nullopt, g.color, *v, ids_of(mine)});
      continue;
    }
    for (const auto& s : *series) {
      Rows both = held_by(s, mine);
      if (auto v = aggregate(c, both)) out.push_back({g.key + "|" + s.key, g.label, s.label, s.color, *v, ids_of(both)});
    }
  }
  return out;
}

// ---- date buckets ----

int leading_int(std::string_view text, size_t from, size_t count, int fallback) {
  if (text.size() < from + count) return fallback;
  int v = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return fallback;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// Sunday 1 .. Saturday 7 of a day in UTC; 0 when the day cannot be read.
int weekday(std::string_view day) {
  auto ms = parseUTCDay(day);
  if (!ms) return 0;
  int64_t days = static_cast<int64_t>(*ms / 86400000.0);
  int64_t w = ((days + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(w) + 1;
}

std::string bucket_key(const std::string& day, ChartDateBucket bucket) {
  switch (bucket) {
    case ChartDateBucket::day: return day;
    case ChartDateBucket::week: return utcDayString(day, -((weekday(day) + 5) % 7));
    case ChartDateBucket::month: return day.substr(0, 7);
  }
  return day;
}

std::vector<std::string> bucket_keys(const std::string& first, const std::string& last, ChartDateBucket bucket) {
  std::vector<std::string> out;
  if (bucket == ChartDateBucket::month) {
    int year = leading_int(first, 0, 4, 1970);
    int month = leading_int(first, 5, 2, 1);
    int lastYear = leading_int(last, 0, 4, year);
    int lastMonth = leading_int(last, 5, 2, month);
    while (!(year == lastYear ? lastMonth < month : lastYear < year) && out.size() <= kMaxBucketKeys) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02d", year % 10000, month % 100);
      out.emplace_back(buf);
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
    return out;
  }
  const int step = bucket == ChartDateBucket::day ? 1 : 7;
  std::string key = first;
  while (key <= last && out.size() <= kMaxBucketKeys) {
    out.push_back(key);
    std::string next = utcDayString(key, step);
    if (next == key) break;  // an unreadable day cannot advance
    key = std::move(next);
  }
  return out;
}

// ISO 8601 week number of a day; 0 when it cannot be read.
int iso_week(std::string_view day) {
  auto ms = parseUTCDay(day);
  if (!ms) return 0;
  int w = weekday(day);                 // Sunday 1 .. Saturday 7
  int isoDay = w == 1 ? 7 : w - 1;      // Monday 1 .. Sunday 7
  std::string thursday = utcDayString(day, 4 - isoDay);
  auto th = parseUTCDay(thursday);
  auto jan1 = parseUTCDay(thursday.substr(0, 4) + "-01-01");
  if (!th || !jan1) return 0;
  int64_t ordinal = static_cast<int64_t>((*th - *jan1) / 86400000.0);
  return static_cast<int>(ordinal / 7) + 1;
}

std::string short_month_name(int m, AppLanguage language) {
  char day[16];
  std::snprintf(day, sizeof day, "2001-%02d-01", m);
  auto ms = parseUTCDay(std::string_view(day));
  return ms ? formatUTCDate(*ms, "LLL", language) : std::string();
}

std::string bucket_label(const std::string& key, ChartDateBucket bucket, bool multiYear, const Localizer& l10n) {
  std::string suffix = multiYear && key.size() >= 4 ? " \u2019" + key.substr(2, 2) : "";
  switch (bucket) {
    case ChartDateBucket::day:
      return std::to_string(leading_int(key, 8, 2, 1)) + "." + std::to_string(leading_int(key, 5, 2, 1)) + "." +
             suffix;
    case ChartDateBucket::week: return l10n.format("chart.weekLabel", iso_week(key)) + suffix;
    case ChartDateBucket::month: {
      int m = leading_int(key, 5, 2, 1);
      std::string name = m >= 1 && m <= 12 ? short_month_name(m, l10n.language()) : std::string();
      return (name.empty() ? key : name) + suffix;
    }
  }
  return key;
}

bool shows_empty(const ChartConfig& config) {
  if (config.showEmptyGroups) return *config.showEmptyGroups;
  switch (config.agg) {
    case AggKind::count:
    case AggKind::countNonEmpty:
    case AggKind::countEmpty:
    case AggKind::sum:
    case AggKind::checkedPercent: return true;
    default: return false;
  }
}

// What the date axis reads of each row once, whatever bucket it tries:
// its day and, with series, the series group it falls in (none of them
// when it holds in none).
struct DatedRows {
  std::vector<std::optional<std::string>> days;
  std::optional<std::vector<ChartGroup>> series;
  std::vector<std::vector<size_t>> seriesOf;  // per row, the series groups holding it
};

DatedRows dated_rows(const Context& c, const DayOf& dayOf, const Rows& rows) {
  DatedRows d;
  d.days.reserve(rows.size());
  for (const auto* r : rows) d.days.push_back(dayOf(*r));
  d.series = series_groups(c);
  if (d.series) {
    d.seriesOf.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!d.days[i]) continue;
      for (size_t s = 0; s < d.series->size(); ++s) {
        if ((*d.series)[s].holds(*rows[i])) d.seriesOf[i].push_back(s);
      }
    }
  }
  return d;
}

// Bucket key → positions of the rows in it.
std::map<std::string, std::vector<size_t>> rows_by_bucket(const DatedRows& dated, ChartDateBucket bucket) {
  std::map<std::string, std::vector<size_t>> byKey;
  std::unordered_map<std::string, std::string> keyOfDay;  // rows share few days
  for (size_t i = 0; i < dated.days.size(); ++i) {
    if (!dated.days[i]) continue;
    const std::string& day = *dated.days[i];
    auto it = keyOfDay.find(day);
    if (it == keyOfDay.end()) it = keyOfDay.emplace(day, bucket_key(day, bucket)).first;
    byKey[it->second].push_back(i);
  }
  return byKey;
}

// With empty buckets shown every bucket and series gives a slice, so the
// count is known before any aggregate is computed.
std::optional<size_t> known_slice_count(const Context& c, const DatedRows& dated, ChartDateBucket bucket) {
  if (!shows_empty(c.config)) return std::nullopt;
  auto byKey = rows_by_bucket(dated, bucket);
  if (byKey.empty()) return 0;
  size_t keys = bucket_keys(byKey.begin()->first, byKey.rbegin()->first, bucket).size();
  return keys * (dated.series ? dated.series->size() : 1);
}

std::vector<ChartSlice> date_slices(const Context& c, const DatedRows& dated, const Rows& rows,
                                    ChartDateBucket bucket) {
  auto byKey = rows_by_bucket(dated, bucket);
  if (byKey.empty()) return {};
  const bool showEmpty = shows_empty(c.config);
  std::vector<std::string> keys = bucket_keys(byKey.begin()->first, byKey.rbegin()->first, bucket);
  if (!showEmpty) std::erase_if(keys, [&](const std::string& k) { return !byKey.count(k); });
  bool multiYear = false;
  for (const auto& k : keys) {
    if (k.substr(0, 4) != keys.front().substr(0, 4)) multiYear = true;
  }
  std::vector<ChartSlice> out;
  const std::vector<size_t> none;
  for (const auto& key : keys) {
    auto it = byKey.find(key);
    const std::vector<size_t>& mine = it == byKey.end() ? none : it->second;
    std::string label = bucket_label(key, bucket, multiYear, c.l10n);
    auto add = [&](const Rows& rs, std::string sliceKey, std::optional<std::string> s, std::optional<OptionColor> color) {
      auto v = aggregate(c, rs);
      if (!v && !showEmpty) return;
      out.push_back({std::move(sliceKey), label, std::move(s), color, v.value_or(0), ids_of(rs)});
    };
    if (!dated.series) {
      Rows rs;
      rs.reserve(mine.size());
      for (size_t i : mine) rs.push_back(rows[i]);
      add(rs, key, std::nullopt, std::nullopt);
      continue;
    }
    for (size_t s = 0; s < dated.series->size(); ++s) {
      Rows rs;
      for (size_t i : mine) {
        const auto& of = dated.seriesOf[i];
        if (std::find(of.begin(), of.end(), s) != of.end()) rs.push_back(rows[i]);
      }
      const ChartGroup& g = (*dated.series)[s];
      add(rs, key + "|" + g.key, g.label, g.color);
    }
  }
  return out;
}

void finish(ChartDataset& d, std::vector<ChartSlice> slices, const ChartConfig& config, bool dateAxis,
            const Localizer& l10n) {
  std::vector<std::string> labels;
  std::map<std::string, double> total;
  for (const auto& s : slices) {
    auto [it, added] = total.try_emplace(s.label, 0.0);
    if (added) labels.push_back(s.label);
    it->second += s.value;
  }
  const auto mode = config.sortMode.value_or(ChartSortMode::auto_);
  std::string_view locale = localeIdentifier(l10n.language());
  auto by_total = [&](bool largestFirst) {
    std::stable_sort(labels.begin(), labels.end(), [&](const std::string& a, const std::string& b) {
      return largestFirst ? total[a] > total[b] : total[a] < total[b];
    });
  };
  switch (mode) {
    case ChartSortMode::valueDesc: by_total(true); break;
    case ChartSortMode::valueAsc: by_total(false); break;
    case ChartSortMode::labelAsc:
    case ChartSortMode::labelDesc:
      std::stable_sort(labels.begin(), labels.end(), [&](const std::string& a, const std::string& b) {
        int cmp = compareTitles(a, b, locale);
        return mode == ChartSortMode::labelAsc ? cmp < 0 : cmp > 0;
      });
      break;
    case ChartSortMode::auto_: break;
  }
  if (config.limit && *config.limit > 0 && static_cast<uint64_t>(*config.limit) < labels.size()) {
    size_t limit = static_cast<size_t>(*config.limit);
    if (mode != ChartSortMode::auto_) {
      labels.resize(limit);
    } else if (dateAxis) {
      labels.erase(labels.begin(), labels.end() - static_cast<std::ptrdiff_t>(limit));
    } else {
      std::vector<std::string> largest = labels;
      std::stable_sort(largest.begin(), largest.end(),
                       [&](const std::string& a, const std::string& b) { return total[a] > total[b]; });
      largest.resize(limit);
      std::erase_if(labels, [&](const std::string& l) {
        return std::find(largest.begin(), largest.end(), l) == largest.end();
      });
    }
  }
  std::map<std::string, size_t> position;
  for (size_t i = 0; i < labels.size(); ++i) position.emplace(labels[i], i);
  std::erase_if(slices, [&](const ChartSlice& s) { return !position.count(s.label); });
  std::stable_sort(slices.begin(), slices.end(), [&](const ChartSlice& a, const ChartSlice& b) {
    size_t pa = position[a.label];
    size_t pb = position[b.label];
    if (pa != pb) return pa < pb;
    return a.key < b.key;
  });
  for (const auto& s : slices) {
    if (!s.series) continue;
    if (std::find(d.seriesNames.begin(), d.seriesNames.end(), *s.series) != d.seriesNames.end()) continue;
    d.seriesNames.push_back(*s.series);
    d.seriesColors.push_back(s.color.value_or(OptionColor::gray));
  }
  d.labels = std::move(labels);
  d.slices = std::move(slices);
}

void drop_zero_slices(std::vector<ChartSlice>& slices) {
  std::erase_if(slices, [](const ChartSlice& s) { return s.value == 0; });
}

}  // namespace

ChartDataset computeChartDataset(const DatabaseDef& db, const std::vector<const PreviewPage*>& rows,
                                 const ChartConfig& config, const DerivedValueResolver& resolver,
                                 const Localizer& l10n) {
  Context c{db, config, resolver, l10n};
  ChartDataset d;
  d.valueLabel = value_label(c);
  d.isPercent = config.agg == AggKind::checkedPercent;
  auto key_figure = [&] {
    d.isKPI = true;
    d.kpiValue = aggregate(c, rows);
    return d;
  };
  if (config.kind == ChartKind::number || !config.xProp) return key_figure();
  Grouping g = grouping(c, *config.xProp);
  if (g.categories) {
    auto slices = category_slices(c, *g.categories, rows);
    if (config.kind == ChartKind::donut || config.showEmptyGroups == false) drop_zero_slices(slices);
    finish(d, std::move(slices), config, false, l10n);
    return d;
  }
  if (!g.days) return key_figure();
  ChartDateBucket bucket = config.dateBucket.value_or(ChartDateBucket::month);
  DatedRows dated = dated_rows(c, g.days, rows);
  std::vector<ChartSlice> slices;
  while (true) {
    // Skip the aggregates of a bucket that is known to give too many slices.
    auto known = bucket == ChartDateBucket::month ? std::nullopt : known_slice_count(c, dated, bucket);
    if (!known || *known <= kMaxDateSlices) {
      slices = date_slices(c, dated, rows, bucket);
      if (slices.size() <= kMaxDateSlices) break;
      if (bucket == ChartDateBucket::month) {
        slices.erase(slices.begin(), slices.end() - static_cast<std::ptrdiff_t>(kMaxDateSlices));
        break;
      }
    }
    bucket = bucket == ChartDateBucket::day ? ChartDateBucket::week : ChartDateBucket::month;
    d.coarsenedTo = bucket;
  }
  if (config.kind == ChartKind::donut) drop_zero_slices(slices);
  finish(d, std::move(slices), config, true, l10n);
  return d;
}

std::string chartNumberText(bool isPercent, double value, AppLanguage language) {
  std::string text = formatDecimal(value, 2, true, language);
  if (text.empty()) text = formatNumberForDisplay(value);
  if (isPercent) text += " %";
  return text;
}

}  // namespace morva::app::model
