#include "morva/app/ui/charts/chart_draft_form.h"

#include <algorithm>
#include <set>

#include "morva/app/model/filters/record_sort.h"
#include "support/uuid.h"

namespace morva::app::ui {

using model::PropertyType;

const DatabaseDef* chartSourceDatabase(const model::StructureModel& model, const ChartSpec& draft) {
  return draft.sourceDatabaseId ? model.databaseDefWithId(*draft.sourceDatabaseId) : nullptr;
}

bool sourceOrder(const DatabaseDef& a, const DatabaseDef& b, const model::Localizer& l10n) {
  const bool ta = a.isTaskDatabase();
  const bool tb = b.isTaskDatabase();
  if (ta != tb) return ta;
  return model::compareTitles(a.name, b.name, model::localeIdentifier(l10n.language())) < 0;
}

std::vector<PickerOption<std::string>> sourceOptions(const model::StructureModel& model,
                                                     const model::Localizer& l10n) {
  std::vector<const DatabaseDef*> dbs = model.databasesInActiveNotebook();
  std::stable_sort(dbs.begin(), dbs.end(),
                   [&](const DatabaseDef* a, const DatabaseDef* b) { return sourceOrder(*a, *b, l10n); });
  std::vector<PickerOption<std::string>> out{{"", l10n.string("chart.pickSource")}};
  for (const auto* db : dbs) out.push_back({db->id, db->name.empty() ? l10n.string("common.untitled") : db->name});
  return out;
}

void selectSource(ChartSpec& draft, const std::string& value, const model::StructureModel& model) {
  if (value.empty()) {
    draft.sourceDatabaseId.reset();
    return;
  }
  draft.sourceDatabaseId = value;
  reconcileDraft(draft, value, model);
}

void reconcileDraft(ChartSpec& draft, const std::string& databaseId, const model::StructureModel& model) {
  const DatabaseDef* db = model.databaseDefWithId(databaseId);
  if (!db) return;
  auto& c = draft.chart;
  if (!c.xProp && c.agg == AggKind::count && !draft.filter) {
    c = model.suggestedChartConfig(*db);
    return;
  }
  std::set<std::string_view> ids;
  for (const auto& p : db->properties) ids.insert(p.id);
  static const std::set<std::string_view> kBuiltIn{"date", "priority", "flagged", "done"};
  if (c.xProp && !kBuiltIn.count(*c.xProp) && !ids.count(*c.xProp)) {
    c.xProp = model.suggestedChartConfig(*db).xProp;
    c.dateBucket.reset();
  }
  if (c.valueProp && !ids.count(*c.valueProp)) {
    c.agg = AggKind::count;
    c.valueProp.reset();
  }
  if (c.seriesProp && !ids.count(*c.seriesProp)) c.seriesProp.reset();
  draft.filter.reset();
}

void setAggregation(ChartSpec& draft, AggKind agg, const DatabaseDef* db) {
  auto& c = draft.chart;
  c.agg = agg;
  const auto offered = valueProperties(agg, db);
  if (agg == AggKind::count || offered.empty()) {
    c.valueProp.reset();
    return;
  }
  if (c.valueProp && std::any_of(offered.begin(), offered.end(), [&](const PropertyDef* p) { return p->id == *c.valueProp; })) {
    return;
  }
  c.valueProp = offered.front()->id;
}

void selectGroupBy(ChartSpec& draft, const std::string& value) {
  if (value.empty()) {
    draft.chart.xProp.reset();
  } else {
    draft.chart.xProp = value;
  }
  draft.chart.dateBucket.reset();
}

namespace {

template <class Pred>
std::vector<const PropertyDef*> properties_where(const DatabaseDef* db, Pred pred) {
  std::vector<const PropertyDef*> out;
  if (!db) return out;
  for (const auto& p : db->properties) {
    if (pred(p)) out.push_back(&p);
  }
  return out;
}

}  // namespace

std::vector<const PropertyDef*> groupableProperties(const DatabaseDef* db) {
  return properties_where(db, [](const PropertyDef& p) {
    return p.type == PropertyType::select || p.type == PropertyType::multiSelect || p.type == PropertyType::status ||
           p.type == PropertyType::date || p.type == PropertyType::checkbox;
  });
}

std::vector<PickerOption<std::string>> builtInFieldOptions(const DatabaseDef* db, const model::Localizer& l10n) {
  std::vector<PickerOption<std::string>> out;
  if (!db) return out;
  out.push_back({"priority", db->effectivePriorityLabel(l10n)});
  out.push_back({"flagged", l10n.string("chart.flagged")});
  if (db->isTaskDatabase()) out.push_back({"done", l10n.string("chart.stateDone")});
  if (db->dateProperties().empty()) out.push_back({"date", l10n.string("chart.date")});
  return out;
}

std::vector<const PropertyDef*> seriesProperties(const DatabaseDef* db) {
  return properties_where(
      db, [](const PropertyDef& p) { return p.type == PropertyType::select || p.type == PropertyType::status; });
}

bool isNumericProperty(const PropertyDef& p) {
  switch (p.type) {
    case PropertyType::number:
    case PropertyType::formula:
    case PropertyType::rating:
    case PropertyType::percent: return true;
    case PropertyType::rollup:
      return p.rollup && p.rollup->agg && *p.rollup->agg != AggKind::earliest && *p.rollup->agg != AggKind::latest;
    default: return false;
  }
}

std::vector<const PropertyDef*> valueProperties(AggKind agg, const DatabaseDef* db) {
  switch (agg) {
    case AggKind::sum:
    case AggKind::avg:
    case AggKind::median:
    case AggKind::min:
    case AggKind::max:
    case AggKind::range: return properties_where(db, isNumericProperty);
    case AggKind::checkedPercent:
      return properties_where(db, [](const PropertyDef& p) { return p.type == PropertyType::checkbox; });
    default: return properties_where(db, [](const PropertyDef& p) { return p.type != PropertyType::relation; });
  }
}

std::vector<AggKind> availableAggregations(const DatabaseDef* db) {
  if (!db) return {AggKind::count};
  std::vector<AggKind> out{AggKind::count};
  if (std::any_of(db->properties.begin(), db->properties.end(), isNumericProperty)) {
    out.insert(out.end(), {AggKind::sum, AggKind::avg, AggKind::median, AggKind::min, AggKind::max, AggKind::range});
  }
  if (std::any_of(db->properties.begin(), db->properties.end(),
                  [](const PropertyDef& p) { return p.type == PropertyType::checkbox; })) {
    out.push_back(AggKind::checkedPercent);
  }
  out.insert(out.end(), {AggKind::countNonEmpty, AggKind::countEmpty});
  return out;
}

bool isDateAxis(const ChartSpec& draft, const DatabaseDef* db) {
  const auto& x = draft.chart.xProp;
  if (!x || !db) return false;
  if (*x == "date") return true;
  for (const auto& p : db->properties) {
    if (p.id == *x) return p.type == PropertyType::date;
  }
  return false;
}

bool legendShown(const model::ChartConfig& c) {
  return c.showLegend.value_or(c.kind == model::ChartKind::donut || c.seriesProp.has_value());
}
bool valuesShown(const model::ChartConfig& c) { return c.showValues.value_or(false); }
bool emptyGroupsShown(const model::ChartConfig& c) { return c.showEmptyGroups.value_or(true); }

std::vector<ChartFormSection> chartFormSections(const ChartSpec& draft, const DatabaseDef* db) {
  if (!db) return {ChartFormSection::source};
  std::vector<ChartFormSection> out{ChartFormSection::source, ChartFormSection::appearance, ChartFormSection::data};
  if (draft.chart.kind != model::ChartKind::number) out.push_back(ChartFormSection::sort);
  out.push_back(ChartFormSection::filter);
  return out;
}

void addFilter(ChartSpec& draft) {
  draft.filter = model::FilterGroup{support::Uuid::v4().to_string(), model::FilterLogic::and_, {}};
}

void applyFilterEdit(ChartSpec& draft, model::FilterGroup group) {
  if (group.children.empty()) {
    draft.filter.reset();
  } else {
    draft.filter = std::move(group);
  }
}

ChartSpec newChartDraft() { return ChartSpec{}; }

}  // namespace morva::app::ui
