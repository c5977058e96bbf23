#include "morva/app/model/filters/database_preview.h"

#include "morva/app/model/filters/field_values.h"
#include "morva/app/model/types/day_strings.h"
#include "morva/app/model/types/icons.h"
#include "morva/app/model/types/text.h"

namespace morva::app::model {
namespace {

constexpr std::string_view kDash = "\u2014";

const PropertyDef* owner_property(const DatabaseDef& db) {
  for (const auto& p : db.properties) {
    if (p.type == PropertyType::user) return &p;
  }
  for (const auto& p : db.properties) {
    if (lowercased(p.name) == "owner") return &p;
  }
  return nullptr;
}

const PropertyDef* property_with_id(const DatabaseDef& db, std::string_view id) {
  for (const auto& p : db.properties) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

}  // namespace

std::string_view propertyTypeSymbol(PropertyType type) {
  switch (type) {
    case PropertyType::text: return "textformat";
    case PropertyType::number: return "number";
    case PropertyType::select: return "circle.lefthalf.filled";
    case PropertyType::multiSelect: return "tag";
    case PropertyType::status: return "circle.lefthalf.filled";
    case PropertyType::date: return "calendar";
    case PropertyType::checkbox: return "checkmark.square";
    case PropertyType::url: return "link";
    case PropertyType::formula: return "function";
    case PropertyType::email: return "envelope";
    case PropertyType::phone: return "phone";
    case PropertyType::rating: return "star";
    case PropertyType::percent: return "percent";
    case PropertyType::createdAt: return "clock";
    case PropertyType::updatedAt: return "clock.arrow.circlepath";
    case PropertyType::relation: return "arrow.triangle.branch";
    case PropertyType::driveFile: return "externaldrive";
    case PropertyType::dropboxFile: return "shippingbox";
    case PropertyType::user: return "person";
    case PropertyType::rollup: return "sum";
  }
  return "textformat";
}

std::optional<int> dayOfMonth(const std::optional<std::string>& date, std::string_view today) {
  if (!date || date->size() < 10 || today.size() < 7) return std::nullopt;
  if (std::string_view(*date).substr(0, 7) != today.substr(0, 7)) return std::nullopt;
  char a = (*date)[8];
  char b = (*date)[9];
  if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
  return (a - '0') * 10 + (b - '0');
}

std::optional<PreviewDatabaseFieldKey> previewFieldKey(std::string_view id, const DatabaseDef& db) {
  using K = PreviewDatabaseFieldKey;
  if (id == "title") return K::title;
  if (id == "done") return K::done;
  if (id == "__priority") return K::priority;
  if (id == "__source") return K::source;
  if (const PropertyDef* s = db.statusProperty(); s && s->id == id) return K::status;
  auto dates = db.dateProperties();
  if (!dates.empty() && dates.front()->id == id) return K::date;
  for (const auto& p : db.properties) {
    if (p.id == id && (p.type == PropertyType::user || lowercased(p.name) == "owner")) return K::owner;
  }
  return std::nullopt;
}

std::string previewFilterValueText(std::string_view propertyId, const std::optional<FilterValue>& value,
                                   const DatabaseDef& db) {
  if (!value) return "";
  if (const auto* rel = std::get_if<RelativeDate>(&*value)) {
    if (rel->offset == 0) return "heute";
    if (rel->offset < 0) return "heute" + std::to_string(rel->offset);
    return "heute+" + std::to_string(rel->offset);
  }
  const PropValue& v = std::get<PropValue>(*value);
  const PropertyDef* p = property_with_id(db, propertyId);
  if (p && (p->type == PropertyType::select || p->type == PropertyType::status) && p->options &&
      !p->options->empty() && v.asString()) {
    for (const auto& o : *p->options) {
      if (o.id == *v.asString()) return o.name;
    }
  }
  return v.displayText();
}

PreviewDatabaseRow makePreviewDatabaseRow(const PreviewPage& page, const DatabaseDef& db, std::string_view today,
                                          const Localizer& l10n) {
  PreviewDatabaseRow r;
  r.id = page.id;
  r.title = page.title;
  r.sourceName = db.name;
  if (const SelectOption* o = db.statusOption(page)) {
    r.status = o->name;
    r.done = o->kind == StatusKind::done;
  } else {
    r.status = kDash;
  }
  auto date = recordCalendarDates(db, page);
  if (date) {
    r.date = relativeDayLabel(dayPart(*date), today, l10n);
    if (auto time = timePart(*date)) r.date += " \u00B7 " + *time;
  } else {
    r.date = kDash;
  }
  r.priority = page.priority ? l10n.string("model.priority." + std::string(json::name_of(*page.priority)))
                             : std::string(kDash);
  if (const PropertyDef* owner = owner_property(db)) {
    if (auto it = page.values.find(owner->id); it != page.values.end()) r.owners = it->second.listValues();
  }
  r.calendarDay = dayOfMonth(date, today);
  r.timelineEndDay = r.calendarDay;
  auto dates = db.dateProperties();
  if (dates.size() >= 2) {
    auto it = page.values.find(dates[1]->id);
    if (it != page.values.end() && it->second.asString()) {
      if (auto day = dayPart(*it->second.asString())) {
        if (auto d = dayOfMonth(day, today)) r.timelineEndDay = d;
      }
    }
  }
  return r;
}

PreviewDatabaseView makePreviewDatabaseView(const ViewDef& view, const DatabaseDef& db) {
  PreviewDatabaseView v;
  v.id = view.id;
  v.name = view.name;
  v.type = view.type;
  const ViewConfig& c = view.config;
  v.showRowLines = c.showRowLines.value_or(true);
  v.showColumnLines = c.showColumnLines.value_or(false);
  v.cardSize = c.cardSize.value_or(DatabaseCardSize::medium);
  if (c.filter) {
    if (c.filter->op == FilterLogic::or_) v.filterLogic = PreviewDatabaseFilterLogic::or_;
    for (const auto& child : c.filter->children) {
      const FilterCondition* cond = child.asCondition();
      if (!cond) continue;
      const PropValue* plain = cond->value ? std::get_if<PropValue>(&*cond->value) : nullptr;
      if (cond->propId == "title" && cond->op == FilterOp::contains && plain && v.textFilter.empty()) {
        v.textFilter = plain->displayText();
        continue;
      }
      auto key = previewFieldKey(cond->propId, db);
      if (!key) continue;
      v.filters.push_back({cond->id, *key, static_cast<PreviewDatabaseFilterOperator>(cond->op),
                           previewFilterValueText(cond->propId, cond->value, db)});
    }
  }
  for (const auto& s : c.sorts) {
    if (auto key = previewFieldKey(s.propId, db)) v.sorts.push_back({s.id, *key, s.dir == SortDirection::asc});
  }
  return v;
}

PreviewDatabase makePreviewDatabase(const DatabaseDef& def, const std::vector<const PreviewPage*>& rows,
                                    const std::vector<const ViewDef*>& views, std::string_view today,
                                    const Localizer& l10n) {
  PreviewDatabase d;
  d.id = def.id;
  d.name = def.name;
  d.def = def;
  if (def.icon && def.icon->starts_with(kLucidePrefix)) {
    d.iconSystemName = symbolNameForLucideIcon(std::string_view(*def.icon).substr(kLucidePrefix.size()));
  } else {
    d.iconSystemName = "cylinder.split.1x2";
    if (def.icon && !def.icon->empty()) d.emoji = def.icon;
  }
  d.propertyCount = static_cast<int64_t>(def.properties.size());
  d.viewCount = static_cast<int64_t>(views.size());
  for (const auto& p : def.properties) {
    d.properties.push_back({p.id, p.name, displayName(p.type, l10n), std::string(propertyTypeSymbol(p.type)),
                            p.visibility.value_or(FieldVisibility::always)});
  }
  for (const auto* r : rows) d.rows.push_back(makePreviewDatabaseRow(*r, def, today, l10n));
  for (const auto* v : views) d.views.push_back(makePreviewDatabaseView(*v, def));
  return d;
}

}  // namespace morva::app::model
