#include "morva/app/model/filters/filter_eval.h"

#include <algorithm>
#include <cmath>

#include "morva/app/model/types/day_strings.h"
#include "morva/app/model/types/text.h"

namespace morva::app::model {
bool filterEquals(const std::optional<PropValue>& cell, const std::optional<PropValue>& value,
                  std::optional<PropertyType> type) {
  if (type == PropertyType::date && cell && cell->asString()) {
    if (auto day = dayPart(*cell->asString())) {
      if (!value) return false;
      if (const auto* v = value->asString()) {
        if (auto vday = dayPart(*v)) return *day == *vday;
      }
      // Rule 2 never applies to a text cell; go on with the value rules.
      if (value->asList()) return value->asList()->empty();
      return false;
    }
  }
  if (cell && cell->asList()) {
    static const PropValue::List kEmpty;
    const auto& a = *cell->asList();
    const auto& b = value && value->asList() ? *value->asList() : kEmpty;
    if (a.size() != b.size()) return false;
    auto sa = a;
    auto sb = b;
    std::sort(sa.begin(), sa.end());
    std::sort(sb.begin(), sb.end());
    sa.erase(std::unique(sa.begin(), sa.end()), sa.end());
    sb.erase(std::unique(sb.begin(), sb.end()), sb.end());
    return sa == sb;
  }
  if (value && value->asList()) return value->asList()->empty();
  if (!cell || !value) return !cell && !value;
  return *cell == *value;
}

bool filterContains(const std::optional<PropValue>& cell, const std::optional<PropValue>& value) {
  if (!cell || !value) return false;
  if (const auto* text = cell->asString()) {
    std::string hay = lowercased(*text);
    if (const auto* v = value->asString()) return hay.find(lowercased(*v)) != std::string::npos;
    if (value->asNumber()) return hay.find(lowercased(value->displayText())) != std::string::npos;
    return false;
  }
  if (const auto* list = cell->asList()) {
    PropValue::List needles;
    if (const auto* l = value->asList()) {
      needles = *l;
    } else if (const auto* s = value->asString()) {
      needles = {*s};
    }
    for (const auto& n : needles) {
      if (std::find(list->begin(), list->end(), n) != list->end()) return true;
    }
  }
  return false;
}

bool filterCompare(const std::optional<PropValue>& cell, const std::optional<PropValue>& value, FilterOp op,
                   std::optional<PropertyType> type) {
  if (!cell || !value) return false;
  double d = 0;
  const auto* ct = cell->asString();
  const auto* vt = value->asString();
  std::optional<std::string> cday = type == PropertyType::date && ct ? dayPart(*ct) : std::nullopt;
  std::optional<std::string> vday = type == PropertyType::date && vt ? dayPart(*vt) : std::nullopt;
  if (cday && vday) {
    d = *cday == *vday ? 0 : (standardLess(*cday, *vday) ? -1 : 1);
  } else if (ct && vt) {
    int c = standardCompare(*ct, *vt);
    d = c == 0 ? 0 : (c < 0 ? -1 : 1);
  } else {
    auto a = cell->numberValue();
    auto b = value->numberValue();
    if (!a || !b) return false;
    d = *a - *b;
  }
  if (std::isnan(d)) return false;
  switch (op) {
    case FilterOp::gt: return d > 0;
    case FilterOp::lt: return d < 0;
    case FilterOp::gte: return d >= 0;
    case FilterOp::lte: return d <= 0;
    default: return false;
  }
}

bool conditionHolds(FilterOp op, const std::optional<PropValue>& cell, const std::optional<FilterValue>& value,
                    std::optional<PropertyType> type, std::string_view today) {
  std::optional<PropValue> v;
  if (value) {
    if (const auto* rel = std::get_if<RelativeDate>(&*value)) {
      v = PropValue::string(utcDayString(today, rel->offset));
    } else {
      v = std::get<PropValue>(*value);
    }
  }
  switch (op) {
    case FilterOp::eq: return filterEquals(cell, v, type);
    case FilterOp::neq: return !filterEquals(cell, v, type);
    case FilterOp::contains: return filterContains(cell, v);
    case FilterOp::notContains: return v && !filterContains(cell, v);
    case FilterOp::empty:
      if (!cell) return true;
      if (const auto* s = cell->asString()) return s->empty();
      if (const auto* l = cell->asList()) return l->empty();
      return false;
    case FilterOp::notEmpty:
      if (!cell) return false;
      if (const auto* s = cell->asString()) return !s->empty();
      if (const auto* l = cell->asList()) return !l->empty();
      return true;
    case FilterOp::gt:
    case FilterOp::lt:
    case FilterOp::gte:
    case FilterOp::lte: return filterCompare(cell, v, op, type);
  }
  return false;
}

namespace {

bool group_holds(const FilterGroup& g, const FilterSubject& s, std::string_view today, int depth) {
  if (depth > kMaxFilterDepth) return false;
  if (g.children.empty()) return true;
  const bool any = g.op == FilterLogic::or_;
  for (const auto& child : g.children) {
    bool holds;
    if (const auto* c = child.asCondition()) {
      if (s.condition) {
        holds = s.condition(*c, today);
      } else {
        holds = conditionHolds(c->op, s.cell(c->propId), c->value, s.type ? s.type(c->propId) : std::nullopt, today);
      }
    } else {
      holds = group_holds(*child.asGroup(), s, today, depth + 1);
    }
    if (holds == any) return any;
  }
  return !any;
}

}  // namespace

bool filterHolds(const FilterGroup& group, const FilterSubject& subject, std::string_view today) {
  return group_holds(group, subject, today, 0);
}

}  // namespace morva::app::model
