#include "morva/app/model/types/database_def.h"

#include "morva/app/model/types/text.h"

namespace morva::app::model {

using json::Document;
using json::Obj;
using json::Out;
using json::Result;

const PropertyDef* DatabaseDef::statusProperty() const {
  for (const auto& p : properties) {
    if (p.type == PropertyType::status) return &p;
  }
  return nullptr;
}

std::vector<const PropertyDef*> DatabaseDef::dateProperties() const {
  std::vector<const PropertyDef*> out;
  for (const auto& p : properties) {
    if (p.type == PropertyType::date) out.push_back(&p);
  }
  return out;
}

const SelectOption* DatabaseDef::statusOption(const PreviewPage& row) const {
  const PropertyDef* status = statusProperty();
  if (!status || !status->options) return nullptr;
  auto it = row.values.find(status->id);
  if (it == row.values.end()) return nullptr;
  const std::string* text = it->second.asString();
  if (!text) return nullptr;
  for (const auto& o : *status->options) {
    if (o.id == *text) return &o;
  }
  return nullptr;
}

std::string DatabaseDef::effectivePriorityLabel(const Localizer& l10n) const {
  const std::string stored = priorityLabel.value_or("");
  std::string_view label = trim_spaces(stored);
  if (!label.empty()) return std::string(label);
  return priorityPropertyDef(l10n).name;
}

std::vector<PropertyDef> DatabaseDef::effectiveProperties(const Localizer& l10n) const {
  if (!isTaskDatabase()) return properties;
  std::vector<PropertyDef> out;
  out.push_back(priorityPropertyDef(l10n));
  out.back().name = effectivePriorityLabel(l10n);
  out.insert(out.end(), properties.begin(), properties.end());
  return out;
}

bool DatabaseDef::isTaskDatabase() const { return tasksEnabled.value_or(false) && statusProperty(); }

std::optional<std::pair<std::string, std::string>> DatabaseDef::toggledStatus(const PreviewPage& row) const {
  const PropertyDef* status = statusProperty();
  if (!status) return std::nullopt;
  static const std::vector<SelectOption> kNone;
  const auto& options = status->options ? *status->options : kNone;
  auto first_of = [&](StatusKind kind) -> const SelectOption* {
    for (const auto& o : options) {
      if (o.kind == kind) return &o;
    }
    return nullptr;
  };
  const SelectOption* current = statusOption(row);
  const SelectOption* chosen = nullptr;
  if (current && current->kind == StatusKind::done) {
    chosen = first_of(StatusKind::todo);
    if (!chosen && !options.empty()) chosen = &options.front();
  } else {
    chosen = first_of(StatusKind::done);
  }
  if (!chosen) return std::nullopt;
  return std::make_pair(status->id, chosen->id);
}

bool DatabaseDef::isTaskBoundProperty(std::string_view propertyId) const {
  if (!tasksEnabled.value_or(false)) return false;
  const PropertyDef* status = statusProperty();
  if (!status) return false;
  if (propertyId == status->id) return true;
  auto dates = dateProperties();
  for (size_t i = 0; i < dates.size() && i < 2; ++i) {
    if (dates[i]->id == propertyId) return true;
  }
  return false;
}

namespace {

Result<std::map<std::string, double>> read_widths(const Document& d) {
  if (!d.is_object()) return support::fail(json::type_error(d, "a map"));
  std::map<std::string, double> out;
  for (auto it = d.begin(); it != d.end(); ++it) {
    auto n = json::read_number(it.value());
    if (!n) return support::propagate(std::move(n));
    out.emplace(it.key(), *n);
  }
  return out;
}

}  // namespace

Result<DatabaseDef> readDatabaseDef(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  DatabaseDef v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.name, o.str("name"));
  SUPPORT_TRY_ASSIGN(v.icon, o.opt_str("icon"));
  SUPPORT_TRY_ASSIGN(v.iconColor, o.opt("iconColor", json::read_enum<OptionColor>));
  SUPPORT_TRY_ASSIGN(v.notebookId, o.opt_str("notebookId"));
  SUPPORT_TRY_ASSIGN(v.properties, o.req("properties", [](const Document& a) { return json::read_array(a, readPropertyDef); }));
  SUPPORT_TRY_ASSIGN(v.bodyTemplate, o.opt("bodyTemplate", [](const Document& a) { return json::read_array(a, readNoteBlock); }));
  SUPPORT_TRY_ASSIGN(v.tasksEnabled, o.opt_bool("tasksEnabled"));
  SUPPORT_TRY_ASSIGN(v.priorityLabel, o.opt_str("priorityLabel"));
  SUPPORT_TRY_ASSIGN(v.sourceColWidths, o.opt("sourceColWidths", read_widths));
  SUPPORT_TRY_ASSIGN(v.sqlName, o.opt_str("sqlName"));
  SUPPORT_TRY_ASSIGN(v.rowStorageMode, o.opt("rowStorageMode", json::read_enum<RowStorageMode>));
  SUPPORT_TRY_ASSIGN(v.rowStorageVersion, o.opt("rowStorageVersion", json::read_i64));
  SUPPORT_TRY_ASSIGN(v.createdAt, o.num("createdAt"));
  SUPPORT_TRY_ASSIGN(v.updatedAt, o.num("updatedAt"));
  return v;
}

void write(Out& out, const DatabaseDef& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("name");
  out.string(v.name);
  out.opt_string("icon", v.icon);
  out.opt_enum("iconColor", v.iconColor);
  out.opt_string("notebookId", v.notebookId);
  out.key("properties");
  writeList(out, v.properties);
  if (v.bodyTemplate) {
    out.key("bodyTemplate");
    writeList(out, *v.bodyTemplate);
  }
  out.opt_bool("tasksEnabled", v.tasksEnabled);
  out.opt_string("priorityLabel", v.priorityLabel);
  if (v.sourceColWidths) {
    out.key("sourceColWidths");
    out.begin_object();
    for (const auto& [k, w] : *v.sourceColWidths) {
      out.key(k);
      out.number(w);
    }
    out.end_object();
  }
  out.opt_string("sqlName", v.sqlName);
  out.opt_enum("rowStorageMode", v.rowStorageMode);
  if (v.rowStorageVersion) {
    out.key("rowStorageVersion");
    out.integer(*v.rowStorageVersion);
  }
  out.key("createdAt");
  out.number(v.createdAt);
  out.key("updatedAt");
  out.number(v.updatedAt);
  out.end_object();
}

}  // namespace morva::app::model
