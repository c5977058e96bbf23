#include "morva/app/model/types/task.h"

#include "morva/app/model/types/day_strings.h"
#include "morva/app/model/types/text.h"
#include "support/uuid.h"

namespace morva::app::model {

using json::Document;
using json::Obj;
using json::Out;
using json::Result;

const std::set<std::string, std::less<>>& reservedTaskPropertyIds() {
  static const std::set<std::string, std::less<>> kIds{
      "title", "__title", "task.status", "done", "priority", "date",
      "task.end", "task.assignees", "flagged", "createdAt", "updatedAt"};
  return kIds;
}

bool isCustomTaskPropertyId(std::string_view id) { return !reservedTaskPropertyIds().contains(id); }

PropValues customTaskValues(const PropValues& values) {
  PropValues out;
  for (const auto& [k, v] : values) {
    if (isCustomTaskPropertyId(k)) out.emplace(k, v);
  }
  return out;
}

namespace {

std::vector<PropertyDef> custom_properties(const std::vector<PropertyDef>& props) {
  std::vector<PropertyDef> out;
  for (const auto& p : props) {
    if (isCustomTaskPropertyId(p.id)) out.push_back(p);
  }
  return out;
}

}  // namespace

std::vector<TaskAssigneeRef> TaskAssigneeRef::normalized(const std::vector<TaskAssigneeRef>& list) {
  std::vector<TaskAssigneeRef> out;
  std::set<std::string> seen;
  for (const auto& a : list) {
    std::optional<std::string> pub;
    if (a.pub) {
      std::string_view p = trim_whitespace_and_newlines(*a.pub);
      if (!p.empty()) pub = std::string(p);
    }
    std::string label(trim_whitespace_and_newlines(a.labelSnapshot));
    std::string identity;
    if (pub) {
      identity = "pub:" + *pub;
    } else if (!label.empty()) {
      identity = "label:" + fold_case_and_diacritics(label);
    } else {
      continue;
    }
    if (!seen.insert(identity).second) continue;
    out.push_back({std::move(pub), std::move(label)});
  }
  return out;
}

TaskSchema TaskSchema::make(std::string notebookId, std::vector<SelectOption> statusOptions,
                            std::vector<PropertyDef> properties, double createdAt, double updatedAt) {
  TaskSchema s;
  s.id = notebookId;
  s.notebookId = std::move(notebookId);
  s.statusOptions = std::move(statusOptions);
  s.properties = custom_properties(properties);
  s.createdAt = createdAt;
  s.updatedAt = updatedAt;
  return s;
}

const SelectOption* TaskSchema::statusOption(std::string_view id) const {
  for (const auto& o : statusOptions) {
    if (o.id == id) return &o;
  }
  return nullptr;
}

std::optional<std::string> normalizeTaskDate(const std::optional<std::string>& text) {
  auto day = dayPart(text);
  if (!day) return std::nullopt;
  if (auto time = timePart(text)) return *day + "T" + *time;
  return day;
}

Result<TaskOrigin> readTaskOrigin(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  TaskOrigin v;
  SUPPORT_TRY_ASSIGN(v.pageId, o.str("pageId"));
  SUPPORT_TRY_ASSIGN(v.blockId, o.str("blockId"));
  return v;
}

void write(Out& out, const TaskOrigin& v) {
  out.begin_object();
  out.key("pageId");
  out.string(v.pageId);
  out.key("blockId");
  out.string(v.blockId);
  out.end_object();
}

Result<TaskAssigneeRef> readTaskAssigneeRef(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  TaskAssigneeRef v;
  SUPPORT_TRY_ASSIGN(v.pub, o.opt_str("pub"));
  SUPPORT_TRY_ASSIGN(v.labelSnapshot, o.str("labelSnapshot"));
  return v;
}

void write(Out& out, const TaskAssigneeRef& v) {
  out.begin_object();
  out.opt_string("pub", v.pub);
  out.key("labelSnapshot");
  out.string(v.labelSnapshot);
  out.end_object();
}

Result<TaskList> readTaskList(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  TaskList v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.notebookId, o.str("notebookId"));
  SUPPORT_TRY_ASSIGN(v.sortKey, o.str("sortKey"));
  SUPPORT_TRY_ASSIGN(v.name, o.str("name"));
  SUPPORT_TRY_ASSIGN(v.icon, o.opt_str("icon"));
  SUPPORT_TRY_ASSIGN(v.iconColor, o.opt("iconColor", json::read_enum<OptionColor>));
  SUPPORT_TRY_ASSIGN(v.createdAt, o.num("createdAt"));
  SUPPORT_TRY_ASSIGN(v.updatedAt, o.num("updatedAt"));
  return v;
}

void write(Out& out, const TaskList& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("notebookId");
  out.string(v.notebookId);
  out.key("sortKey");
  out.string(v.sortKey);
  out.key("name");
  out.string(v.name);
  out.opt_string("icon", v.icon);
  out.opt_enum("iconColor", v.iconColor);
  out.key("createdAt");
  out.number(v.createdAt);
  out.key("updatedAt");
  out.number(v.updatedAt);
  out.end_object();
}

Result<TaskSchema> readTaskSchema(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  SUPPORT_TRY_ASSIGN(std::string notebook, o.str("notebookId"));
  SUPPORT_TRY_ASSIGN(double created, o.num("createdAt"));
  SUPPORT_TRY_ASSIGN(double updated, o.num("updatedAt"));
  SUPPORT_TRY_ASSIGN(auto options, o.opt("statusOptions", [](const Document& a) { return json::read_array(a, readSelectOption); }));
  SUPPORT_TRY_ASSIGN(auto props, o.opt("properties", [](const Document& a) { return json::read_array(a, readPropertyDef); }));
  return TaskSchema::make(std::move(notebook), options.value_or(std::vector<SelectOption>{}),
                          props.value_or(std::vector<PropertyDef>{}), created, updated);
}

void write(Out& out, const TaskSchema& v) {
  out.begin_object();
  out.key("id");
  out.string(v.notebookId);
  out.key("notebookId");
  out.string(v.notebookId);
  out.key("statusOptions");
  writeList(out, v.statusOptions);
  out.key("properties");
  writeList(out, custom_properties(v.properties));
  out.key("createdAt");
  out.number(v.createdAt);
  out.key("updatedAt");
  out.number(v.updatedAt);
  out.end_object();
}

Result<MorvaTask> readMorvaTask(const Document& d) {
  SUPPORT_TRY_ASSIGN(Obj o, Obj::of(d));
  MorvaTask v;
  SUPPORT_TRY_ASSIGN(v.id, o.str("id"));
  SUPPORT_TRY_ASSIGN(v.notebookId, o.str("notebookId"));
  SUPPORT_TRY_ASSIGN(v.listId, o.str("listId"));
  SUPPORT_TRY_ASSIGN(v.sortKey, o.str("sortKey"));
  SUPPORT_TRY_ASSIGN(v.title, o.str("title"));
  SUPPORT_TRY_ASSIGN(v.statusId, o.str("statusId"));
  SUPPORT_TRY_ASSIGN(v.createdAt, o.num("createdAt"));
  SUPPORT_TRY_ASSIGN(v.updatedAt, o.num("updatedAt"));
  SUPPORT_TRY_ASSIGN(v.priority, o.opt("priority", json::read_enum<TaskPriority>));
  SUPPORT_TRY_ASSIGN(auto start, o.opt_str("startAt"));
  SUPPORT_TRY_ASSIGN(auto end, o.opt_str("endAt"));
  v.startAt = normalizeTaskDate(start);
  v.endAt = normalizeTaskDate(end);
  SUPPORT_TRY_ASSIGN(auto assignees, o.opt("assignees", [](const Document& a) { return json::read_array(a, readTaskAssigneeRef); }));
  v.assignees = TaskAssigneeRef::normalized(assignees.value_or(std::vector<TaskAssigneeRef>{}));
  SUPPORT_TRY_ASSIGN(auto flagged, o.opt_bool("flagged"));
  v.flagged = flagged.value_or(false);
  SUPPORT_TRY_ASSIGN(auto values, o.opt("values", readPropValues));
  if (values) v.values = customTaskValues(*values);
  SUPPORT_TRY_ASSIGN(auto origin_page, o.opt_str("originPageId"));
  SUPPORT_TRY_ASSIGN(auto origin_block, o.opt_str("originBlockId"));
  SUPPORT_TRY_ASSIGN(v.origin, o.opt("origin", readTaskOrigin));
  if (!v.origin && origin_page && origin_block) v.origin = TaskOrigin{*origin_page, *origin_block};
  return v;
}

void write(Out& out, const MorvaTask& v) {
  out.begin_object();
  out.key("id");
  out.string(v.id);
  out.key("notebookId");
  out.string(v.notebookId);
  out.key("listId");
  out.string(v.listId);
  out.key("sortKey");
  out.string(v.sortKey);
  out.key("title");
  out.string(v.title);
  out.key("statusId");
  out.string(v.statusId);
  out.opt_enum("priority", v.priority);
  out.opt_string("startAt", v.startAt);
  out.opt_string("endAt", v.endAt);
  out.key("assignees");
  writeList(out, TaskAssigneeRef::normalized(v.assignees));
  out.key("flagged");
  out.boolean(v.flagged);
  out.key("values");
  write(out, customTaskValues(v.values));
  if (v.origin) {
    out.key("originPageId");
    out.string(v.origin->pageId);
    out.key("originBlockId");
    out.string(v.origin->blockId);
  }
  out.key("createdAt");
  out.number(v.createdAt);
  out.key("updatedAt");
  out.number(v.updatedAt);
  out.end_object();
}

std::vector<PropertyDef> builtInTaskPropertyDefs(const std::vector<SelectOption>& statusOptions,
                                                 const Localizer& l10n) {
  auto def = [&](std::string id, std::string_view key, PropertyType type) {
    PropertyDef p;
    p.id = std::move(id);
    p.name = l10n.string(key);
    p.type = type;
    return p;
  };
  std::vector<PropertyDef> out;
  out.push_back(def("title", "common.title", PropertyType::text));
  out.push_back(def("task.status", "model.status.todo", PropertyType::status));
  out.back().options = statusOptions;
  out.push_back(def("done", "common.done", PropertyType::checkbox));
  out.push_back(def("priority", "model.prop.priority", PropertyType::select));
  out.push_back(def("date", "model.prop.date", PropertyType::date));
  out.push_back(def("task.end", "model.prop.endDate", PropertyType::date));
  out.push_back(def("task.assignees", "model.prop.assignment", PropertyType::user));
  out.push_back(def("flagged", "model.prop.flagged", PropertyType::checkbox));
  out.push_back(def("createdAt", "model.propType.createdAt", PropertyType::createdAt));
  out.push_back(def("updatedAt", "model.propType.updatedAt", PropertyType::updatedAt));
  return out;
}

std::vector<PropertyDef> taskPropertyDefsWithoutStatus(const Localizer& l10n) {
  auto all = builtInTaskPropertyDefs({}, l10n);
  std::erase_if(all, [](const PropertyDef& p) { return p.id == "task.status"; });
  return all;
}

std::vector<SelectOption> defaultStatusOptions(const Localizer& l10n) {
  auto make = [&](std::string_view key, OptionColor color, StatusKind kind) {
    return SelectOption{support::Uuid::v4().to_string(), l10n.string(key), color, kind};
  };
  return {make("model.status.todo", OptionColor::gray, StatusKind::todo),
          make("model.status.inProgress", OptionColor::blue, StatusKind::inProgress),
          make("model.status.done", OptionColor::green, StatusKind::done)};
}

PropertyDef priorityPropertyDef(const Localizer& l10n) {
  PropertyDef p;
  p.id = "priority";
  p.name = l10n.string("model.prop.priority");
  p.type = PropertyType::select;
  return p;
}

}  // namespace morva::app::model
