#include "morva/crdt/structure_readers.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "morva/crdt/structure_doc.h"
#include "morva/crdt/structure_writers.h"

namespace morva::crdt {
namespace {

enum class Rule {
  Defaulted,  // the stored value; the default when absent or null
  Optional,   // present only when the record has the key (null included)
};

struct Member {
  std::string_view key;
  Rule rule;
  Json fallback = nullptr;  // what an absent or null field reads as
};

Json read_members(const sevo::MapHandler& record, std::string_view id, std::initializer_list<Member> members) {
  Json out = Json::object();
  out["id"] = std::string(id);
  for (const Member& m : members) {
    auto stored = read_json_field(record, m.key);
    if (m.rule == Rule::Optional) {
      if (stored) out[std::string(m.key)] = std::move(*stored);
      continue;
    }
    out[std::string(m.key)] = stored && !stored->is_null() ? std::move(*stored) : m.fallback;
  }
  return out;
}

// Every entry of a nested map, deep values and nulls included.
Json map_entries(const sevo::MapHandler& record, std::string_view key) {
  Json out = Json::object();
  auto map = record_map(record, key);
  if (!map) return out;
  for (const auto& k : map->keys()) {
    if (auto value = read_json_field(*map, k.as_str())) out[std::string(k.as_str())] = std::move(*value);
  }
  return out;
}

void put_valid_sql_name(Json& out, const sevo::MapHandler& record, std::string_view id,
                        bool (*valid)(std::string_view, std::string_view)) {
  auto name = read_json_field(record, "sqlName");
  if (name && name->is_string() && valid(name->get_ref<const std::string&>(), id)) out["sqlName"] = std::move(*name);
}

std::string sort_key_of(const Json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

Json options_list(const sevo::MapHandler& options) {
  std::vector<std::pair<std::string, Json>> keyed;  // (sort key, option)
  std::vector<std::string> ids;
  for (const auto& key : options.keys()) {
    auto option = read_json_field(options, key.as_str());
    if (!option || !option->is_object()) continue;
    std::string sort_key = sort_key_of(json_member(*option, "sortKey"));
    option->erase("sortKey");
    (*option)["id"] = std::string(key.as_str());
    keyed.emplace_back(std::move(sort_key), std::move(*option));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second["id"].template get_ref<const std::string&>() < b.second["id"].template get_ref<const std::string&>();
  });
  Json out = Json::array();
  for (auto& [_, option] : keyed) out.push_back(std::move(option));
  return out;
}

}  // namespace

Json values_to_json(const sevo::MapHandler& record) { return map_entries(record, "values"); }

Json map_to_page_meta(const sevo::MapHandler& record, std::string_view id) {
  Json out = read_members(record, id,
                          {{"parentId", Rule::Defaulted},       {"sortKey", Rule::Defaulted, ""},
                           {"title", Rule::Defaulted, ""},  {"icon", Rule::Defaulted},
                           {"iconColor", Rule::Defaulted},      {"date", Rule::Defaulted},
                           {"notebookId", Rule::Defaulted},     {"databaseId", Rule::Defaulted},
                           {"layout", Rule::Defaulted},         {"textSize", Rule::Defaulted},
                           {"locked", Rule::Defaulted},         {"flagged", Rule::Defaulted},
                           {"priority", Rule::Defaulted},       {"originPageId", Rule::Defaulted},
                           {"originBlockId", Rule::Defaulted},  {"taskSourceDbId", Rule::Defaulted},
                           {"taskListId", Rule::Defaulted},     {"createdAt", Rule::Defaulted, 0},
                           {"updatedAt", Rule::Defaulted, 0}});
  out["values"] = values_to_json(record);
  return out;
}

Json map_to_task(const sevo::MapHandler& record, std::string_view id) {
  Json out = read_members(record, id,
                          {{"notebookId", Rule::Defaulted, ""}, {"listId", Rule::Defaulted, ""},
                           {"sortKey", Rule::Defaulted, ""},    {"title", Rule::Defaulted, ""},
                           {"statusId", Rule::Defaulted, ""},   {"priority", Rule::Defaulted},
                           {"startAt", Rule::Defaulted},            {"endAt", Rule::Defaulted},
                           {"assignees", Rule::Defaulted, Json::array()},    {"flagged", Rule::Defaulted, false},
                           {"originPageId", Rule::Defaulted},       {"originBlockId", Rule::Defaulted},
                           {"createdAt", Rule::Defaulted, 0},     {"updatedAt", Rule::Defaulted, 0}});
  out["values"] = values_to_json(record);
  return out;
}

Json map_to_view_def(const sevo::MapHandler& record, std::string_view id) {
  Json out = read_members(record, id,
                          {{"databaseId", Rule::Defaulted, ""}, {"ownerPageId", Rule::Defaulted},
                           {"ownerBlockId", Rule::Defaulted},       {"name", Rule::Defaulted, ""},
                           {"type", Rule::Defaulted, "table"},  {"createdAt", Rule::Defaulted, 0},
                           {"updatedAt", Rule::Defaulted, 0},     {"source", Rule::Optional}});
  Json config = map_entries(record, "config");
  for (const char* list : {"filters", "sorts"}) {
    if (!config[list].is_array()) config[list] = Json::array();
  }
  out["config"] = std::move(config);
  return out;
}

Json map_to_properties(const sevo::MapHandler& record) {
  Json out = Json::array();
  auto props = record_map(record, "props");
  if (!props) return out;
  auto entries = record_entries(*props);
  std::vector<std::pair<std::string, size_t>> order;  // (sort key, entry)
  for (size_t i = 0; i < entries.size(); ++i) {
    auto key = read_json_field(entries[i].record, "sortKey");
    order.emplace_back(key ? sort_key_of(*key) : std::string(), i);
  }
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return entries[a.second].id < entries[b.second].id;
  });
  for (const auto& [_, i] : order) {
    const auto& [prop_id, prop] = entries[i];
    Json object = read_members(prop, prop_id,
                               {{"name", Rule::Defaulted, ""}, {"type", Rule::Defaulted, "text"},
                                {"icon", Rule::Optional},         {"color", Rule::Optional},
                                {"formula", Rule::Optional},      {"visibility", Rule::Optional},
                                {"sqlIndexed", Rule::Optional},   {"relation", Rule::Optional},
                                {"rollup", Rule::Optional}});
    put_valid_sql_name(object, prop, prop_id, is_valid_property_sql_name);
    if (auto options = record_map(prop, "options")) object["options"] = options_list(*options);
    out.push_back(std::move(object));
  }
  return out;
}

Json map_to_database_def(const sevo::MapHandler& record, std::string_view id) {
  Json out = read_members(record, id,
                          {{"name", Rule::Defaulted, ""},        {"icon", Rule::Defaulted},
                           {"createdAt", Rule::Defaulted, 0},      {"updatedAt", Rule::Defaulted, 0},
                           {"iconColor", Rule::Optional},            {"notebookId", Rule::Optional},
                           {"tasksEnabled", Rule::Optional},         {"priorityLabel", Rule::Optional},
                           {"rowStorageMode", Rule::Optional},       {"rowStorageVersion", Rule::Optional},
                           {"bodyTemplate", Rule::Optional}});
  put_valid_sql_name(out, record, id, is_valid_database_sql_name);
  out["properties"] = map_to_properties(record);
  return out;
}

Json map_to_notebook(const sevo::MapHandler& record, std::string_view id) {
  return read_members(record, id,
                      {{"name", Rule::Defaulted, ""}, {"icon", Rule::Defaulted}, {"iconColor", Rule::Defaulted},
                       {"createdAt", Rule::Defaulted, 0}, {"updatedAt", Rule::Defaulted, 0},
                       {"defaultTaskListId", Rule::Optional}});
}

Json map_to_reminder(const sevo::MapHandler& record, std::string_view id) {
  return read_members(record, id,
                      {{"targetType", Rule::Defaulted, "standalone"}, {"pageId", Rule::Defaulted},
                       {"blockId", Rule::Defaulted},                      {"title", Rule::Defaulted, ""},
                       {"fireAt", Rule::Defaulted, ""},               {"offsetKind", Rule::Defaulted, "absolute"},
                       {"snoozedUntil", Rule::Defaulted},                 {"completedAt", Rule::Defaulted},
                       {"createdAt", Rule::Defaulted, 0},               {"updatedAt", Rule::Defaulted, 0},
                       {"taskId", Rule::Optional}});
}

Json map_to_task_list(const sevo::MapHandler& record, std::string_view id) {
  return read_members(record, id,
                      {{"notebookId", Rule::Defaulted, ""}, {"sortKey", Rule::Defaulted, ""},
                       {"name", Rule::Defaulted, ""},       {"icon", Rule::Defaulted},
                       {"iconColor", Rule::Defaulted},          {"createdAt", Rule::Defaulted, 0},
                       {"updatedAt", Rule::Defaulted, 0}});
}

Json map_to_task_schema(const sevo::MapHandler& record, std::string_view id) {
  Json out = read_members(record, id,
                          {{"notebookId", Rule::Defaulted, ""}, {"createdAt", Rule::Defaulted, 0},
                           {"updatedAt", Rule::Defaulted, 0}});
  auto status = read_json_field(record, "statusOptions");
  out["statusOptions"] = status ? std::move(*status) : Json::array();
  out["properties"] = map_to_properties(record);
  return out;
}

Json map_to_smart_folder(const sevo::MapHandler& record, std::string_view id) {
  return read_members(record, id,
                      {{"name", Rule::Defaulted, ""}, {"icon", Rule::Defaulted}, {"filter", Rule::Defaulted},
                       {"createdAt", Rule::Defaulted, 0}, {"updatedAt", Rule::Defaulted, 0},
                       {"iconColor", Rule::Optional}, {"notebookId", Rule::Optional}});
}

}  // namespace morva::crdt
