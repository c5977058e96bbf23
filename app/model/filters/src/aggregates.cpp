#include "morva/app/model/filters/aggregates.h"

#include <algorithm>
#include <cmath>

#include "morva/app/model/types/text.h"

namespace morva::app::model {
namespace {

bool blank(const std::string& s) { return trim_spaces(s).empty(); }

bool non_empty(const std::optional<PropValue>& v) {
  if (!v) return false;
  switch (v->kind()) {
    case PropValue::Kind::number:
    case PropValue::Kind::boolean: return true;
    case PropValue::Kind::string: return !blank(*v->asString());
    case PropValue::Kind::list: return !v->asList()->empty();
  }
  return false;
}

bool empty_entry(const std::optional<PropValue>& v) {
  if (!v) return true;
  if (const auto* s = v->asString()) return blank(*s);
  if (const auto* l = v->asList()) return l->empty();
  return false;
}

}  // namespace

std::optional<double> aggregateNumericValue(const std::optional<PropValue>& entry) {
  if (!entry) return std::nullopt;
  if (const auto* n = entry->asNumber()) {
    if (!std::isfinite(*n)) return std::nullopt;
    return *n;
  }
  return entry->asString() ? entry->numberValue() : std::nullopt;
}

AggregateResult aggregateValues(const std::vector<std::optional<PropValue>>& values, AggKind kind) {
  auto numbers = [&] {
    std::vector<double> out;
    for (const auto& v : values) {
      if (auto n = aggregateNumericValue(v)) out.push_back(*n);
    }
    return out;
  };
  auto dates = [&] {
    std::vector<const std::string*> out;
    for (const auto& v : values) {
      if (const auto* s = v ? v->asString() : nullptr; s && !blank(*s)) out.push_back(s);
    }
    return out;
  };
  switch (kind) {
    case AggKind::count: return static_cast<double>(values.size());
    case AggKind::countNonEmpty: return static_cast<double>(std::count_if(values.begin(), values.end(), non_empty));
    case AggKind::countEmpty: return static_cast<double>(std::count_if(values.begin(), values.end(), empty_entry));
    case AggKind::sum: {
      double sum = 0;
      for (double n : numbers()) sum += n;
      return sum;
    }
    case AggKind::avg: {
      auto ns = numbers();
      if (ns.empty()) return AggregateNone{};
      double sum = 0;
      for (double n : ns) sum += n;
      return sum / static_cast<double>(ns.size());
    }
    case AggKind::median: {
      auto ns = numbers();
      if (ns.empty()) return AggregateNone{};
      std::sort(ns.begin(), ns.end());
      size_t n = ns.size();
      if (n % 2 == 1) return ns[n / 2];
      return (ns[n / 2 - 1] + ns[n / 2]) * 0.5;
    }
    case AggKind::min:
    case AggKind::max:
    case AggKind::range: {
      auto ns = numbers();
      if (ns.empty()) return AggregateNone{};
      auto [lo, hi] = std::minmax_element(ns.begin(), ns.end());
      if (kind == AggKind::min) return *lo;
      if (kind == AggKind::max) return *hi;
      return *hi - *lo;
    }
    case AggKind::checkedPercent: {
      if (values.empty()) return 0.0;
      auto checked = std::count_if(values.begin(), values.end(), [](const std::optional<PropValue>& v) {
        return v && v->asBool() && *v->asBool();
      });
      return static_cast<double>(checked) / static_cast<double>(values.size()) * 100.0;
    }
    case AggKind::earliest:
    case AggKind::latest: {
      auto ds = dates();
      if (ds.empty()) return AggregateNone{};
      auto less = [](const std::string* a, const std::string* b) { return standardLess(*a, *b); };
      return kind == AggKind::earliest ? **std::min_element(ds.begin(), ds.end(), less)
                                       : **std::max_element(ds.begin(), ds.end(), less);
    }
  }
  return AggregateNone{};
}

}  // namespace morva::app::model
