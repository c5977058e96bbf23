#include "morva/app/model/filters/field_values.h"

#include "morva/app/model/types/day_strings.h"
#include "morva/app/model/types/text.h"

namespace morva::app::model {
namespace {

std::string normalised(std::string_view name) { return lowercased(trim_spaces(name)); }

std::optional<std::string> day_and_time(std::string_view text) {
  auto day = dayPart(text);
  if (!day) return std::nullopt;
  if (auto time = timePart(text)) return *day + "T" + *time;
  return day;
}

bool has_options(const PropertyDef& p) { return p.options && !p.options->empty(); }

}  // namespace

std::optional<std::string> recordCalendarDates(const DatabaseDef& db, const PreviewPage& row) {
  if (row.date) {
    if (auto d = day_and_time(*row.date)) return d;
  }
  for (const auto* p : db.dateProperties()) {
    auto it = row.values.find(p->id);
    if (it == row.values.end() || !it->second.asString()) continue;
    if (auto d = day_and_time(*it->second.asString())) return d;
  }
  return std::nullopt;
}

std::optional<std::optional<PropValue>> builtInRowValue(const PreviewPage& row, std::string_view key,
                                                        const DatabaseDef& db) {
  using Value = std::optional<PropValue>;
  if (key == "title") return Value(PropValue::string(row.title));
  if (key == "done") {
    const SelectOption* o = db.statusOption(row);
    return Value(PropValue::boolean(o && o->kind == StatusKind::done));
  }
  if (key == "date") {
    auto d = recordCalendarDates(db, row);
    return d ? Value(PropValue::string(*d)) : Value();
  }
  if (key == "flagged") return Value(PropValue::boolean(row.flagged));
  if (key == "priority") {
    if (!row.priority) return Value();
    return Value(PropValue::string(std::string(json::name_of(*row.priority))));
  }
  return std::nullopt;
}

const PropertyDef* matchingProperty(std::string_view key, const DatabaseDef& db,
                                    const std::vector<const DatabaseDef*>& databases) {
  for (const auto& p : db.properties) {
    if (p.id == key) return &p;
  }
  std::string name;
  if (key.starts_with("name:")) {
    name = normalised(key.substr(5));
  } else {
    bool found = false;
    for (const auto* other : databases) {
      for (const auto& p : other->properties) {
        if (p.id == key) {
          name = normalised(p.name);
          found = true;
          break;
        }
      }
      if (found) break;
    }
    if (!found) return nullptr;
  }
  if (name.empty()) return nullptr;
  for (const auto& p : db.properties) {
    if (normalised(p.name) == name) return &p;
  }
  return nullptr;
}

std::optional<PropValue> sourcedFieldValue(const PreviewPage& row, std::string_view key, const DatabaseDef& db,
                                           const std::vector<const DatabaseDef*>& databases,
                                           const DerivedValueResolver& resolver) {
  if (auto builtIn = builtInRowValue(row, key, db)) return *builtIn;
  if (key == "createdAt") return PropValue::number(row.createdAt);
  if (key == "updatedAt") return PropValue::number(row.updatedAt);
  if (key.starts_with("rev:") && resolver) return resolver(row, db, key);
  const PropertyDef* column = matchingProperty(key, db, databases);
  if (!column) return std::nullopt;
  if (column->type == PropertyType::updatedAt) return PropValue::number(row.updatedAt);
  if (column->type == PropertyType::createdAt) return PropValue::number(row.createdAt);
  if (resolver) {
    if (auto v = resolver(row, db, column->id)) return v;
  }
  auto it = row.values.find(column->id);
  if (it == row.values.end()) return std::nullopt;
  return it->second;
}

std::string translatedOptionID(const std::string& id, const PropertyDef& column,
                               const std::vector<const DatabaseDef*>& databases) {
  const auto& own = column.options.value_or(std::vector<SelectOption>{});
  for (const auto& o : own) {
    if (o.id == id) return id;
  }
  for (const auto* db : databases) {
    for (const auto& p : db->properties) {
      if (p.type != column.type || !has_options(p)) continue;
      for (const auto& o : *p.options) {
        if (o.id != id) continue;
        std::string name = normalised(o.name);
        for (const auto& mine : own) {
          if (normalised(mine.name) == name) return mine.id;
        }
        return id;
      }
    }
  }
  return id;
}

std::optional<FilterValue> translatedOptionValue(const std::optional<FilterValue>& value, const PropertyDef& column,
                                                 const std::vector<const DatabaseDef*>& databases) {
  if (!value) return value;
  if (column.type != PropertyType::select && column.type != PropertyType::status &&
      column.type != PropertyType::multiSelect) {
    return value;
  }
  const auto* v = std::get_if<PropValue>(&*value);
  if (!v) return value;
  if (const auto* s = v->asString()) return FilterValue{PropValue::string(translatedOptionID(*s, column, databases))};
  if (const auto* l = v->asList()) {
    PropValue::List out;
    for (const auto& e : *l) out.push_back(translatedOptionID(e, column, databases));
    return FilterValue{PropValue::list(std::move(out))};
  }
  return value;
}

}  // namespace morva::app::model
