#include "morva/crdt/structure_writers.h"

#include <set>
#include <string>

#include "morva/crdt/order_key.h"
#include "support/fatal.h"
#include "support/sql_name.h"

namespace morva::crdt {
namespace {

// How a writer treats one key of the record JSON.
enum class Kind {
  Plain,         // written; an absent key writes null
  Optional,      // written; an absent key removes the stored entry
  OptionalJson,  // as Optional, with the JSON field write's failure places
  PresentOnly,   // written only when the JSON has the key
};

struct Field {
  std::string_view key;
  Kind kind;
};

bool has_member(const Json& json, std::string_view key) { return json.is_object() && json.contains(key); }

std::optional<Json> member_if_present(const Json& json, std::string_view key) {
  if (!has_member(json, key)) return std::nullopt;
  return json_member(json, key);
}

// The writers check the whole record before writing, so no field write can
// meet a number it cannot store.
void checked(error::Result<void> written) {
  if (!written) support::fatal("structure writer met an unchecked value: " + written.error().text());
}

void write_fields(const sevo::MapHandler& record, const Json& json, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    switch (f.kind) {
      case Kind::Plain:
        checked(set_scalar_field(record, f.key, json_member(json, f.key)));
        break;
      case Kind::Optional:
        set_optional_field(record, f.key, member_if_present(json, f.key));
        break;
      case Kind::OptionalJson:
        checked(set_json_field(record, f.key, member_if_present(json, f.key)));
        break;
      case Kind::PresentOnly:
        if (has_member(json, f.key)) checked(set_scalar_field(record, f.key, json_member(json, f.key)));
        break;
    }
  }
}

// The record map a record JSON names, after the checks every writer makes.
error::Result<sevo::MapHandler> prepare(const StructureDoc& doc, RootMap kind, const Json& json) {
  const Json id = json_member(json, "id");
  if (!id.is_string() || id.get_ref<const std::string&>().empty()) {
    return support::fail(structure_error("record id must be a non-empty string"));
  }
  if (auto storable = json_to_sevo_value(json); !storable) return support::fail(std::move(storable.error()));
  return ensure_record(doc.root(kind), id.get_ref<const std::string&>());
}

std::string text_or_empty(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// Deletes every key of `map` outside `keep`.
void prune_keys(const sevo::MapHandler& map, const std::set<std::string, std::less<>>& keep, std::string_view place) {
  for (const auto& key : map.keys()) {
    if (keep.count(key.as_str())) continue;
    if (auto r = map.delete_(key.as_str()); !r) invariant_broken(place, r.error());
  }
}

// Ids of the list's elements that are objects with a string "id".
std::set<std::string, std::less<>> listed_ids(const Json& list) {
  std::set<std::string, std::less<>> ids;
  for (const auto& element : list) {
    const Json id = json_member(element, "id");
    if (id.is_string()) ids.insert(id.get<std::string>());
  }
  return ids;
}

// Order keys for the places of a list, from "a0" on.
class PlaceKeys {
 public:
  std::string next() {
    key_ = key_ ? frac::sort_key_after(*key_) : std::string("a0");
    return *key_;
  }

 private:
  std::optional<std::string> key_;
};

void write_options(const sevo::MapHandler& prop, const Json& property) {
  if (!has_member(property, "options")) return;  // not sent: kept as stored
  const Json listed = json_member(property, "options");
  const Json options = listed.is_array() ? listed : Json::array();
  const sevo::MapHandler stored = ensure_sub_map(prop, "options");
  prune_keys(stored, listed_ids(options), "prune db option");
  PlaceKeys keys;
  for (const auto& option : options) {
    const Json id = json_member(option, "id");
    if (!id.is_string()) continue;
    Json with_key = option;
    with_key["sortKey"] = keys.next();
    checked(set_json_field(stored, id.get_ref<const std::string&>(), with_key));
  }
}

void write_task_like_values(const sevo::MapHandler& record, const Json& json) {
  if (has_member(json, "values")) write_values_map(record, json_member(json, "values"));
}

}  // namespace

void mark_schema_version(StructureDoc& doc) {
  const sevo::MapHandler& meta = doc.root(RootMap::Meta);
  auto stored = read_json_field(meta, "schemaVersion");
  if (stored && stored->is_number_integer() && stored->get<int64_t>() >= kStructureSchemaVersion) return;
  checked(set_scalar_field(meta, "schemaVersion", Json(kStructureSchemaVersion)));
}

void purge_legacy_page_props(const sevo::MapHandler& page) {
  if (!page.get_("props")) return;
  if (auto r = page.delete_("props"); !r) invariant_broken("purge legacy page props", r.error());
}

void set_optional_field(const sevo::MapHandler& record, std::string_view key, const std::optional<Json>& value) {
  if (value) {
    checked(set_scalar_field(record, key, *value));
    return;
  }
  if (!record.get_(key)) return;
  if (auto r = record.delete_(key); !r) invariant_broken("delete optional scalar", r.error());
}

namespace {

// Makes the nested map `name` of `record` hold exactly the object's members
// (none for any other JSON), writing only members that changed.
void replace_members(const sevo::MapHandler& record, std::string_view name, const Json& object,
                     std::string_view prune_place, std::string_view write_place) {
  const sevo::MapHandler map = ensure_sub_map(record, name);
  std::set<std::string, std::less<>> keep;
  if (object.is_object()) {
    for (const auto& [key, _] : object.items()) keep.insert(key);
  }
  prune_keys(map, keep, prune_place);
  if (!object.is_object()) return;
  for (const auto& [key, value] : object.items()) {  // ascending byte order of the keys
    auto stored = read_json_field(map, key);
    if (stored && json_equal(*stored, value)) continue;
    auto converted = json_to_sevo_value(value);
    if (!converted) support::fatal("structure writer met an unchecked value: " + converted.error().text());
    if (auto r = map.insert(key, std::move(*converted)); !r) invariant_broken(write_place, r.error());
  }
}

}  // namespace

void write_prop_value(const sevo::MapHandler& values, std::string_view prop_id, const Json& value) {
  auto stored = read_json_field(values, prop_id);
  if (stored && json_equal(*stored, value)) return;
  auto converted = json_to_sevo_value(value);
  if (!converted) support::fatal("structure writer met an unchecked value: " + converted.error().text());
  if (auto r = values.insert(prop_id, std::move(*converted)); !r) invariant_broken("write prop value", r.error());
}

void write_values_map(const sevo::MapHandler& record, const Json& values) {
  replace_members(record, "values", values, "prune page value", "write prop value");
}

void write_view_config(const sevo::MapHandler& view, const Json& config) {
  replace_members(view, "config", config, "prune view config key", "insert json");
}

void write_property_defs(const sevo::MapHandler& record, const Json& properties) {
  const sevo::MapHandler props = ensure_sub_map(record, "props");
  const Json list = properties.is_array() ? properties : Json::array();
  prune_keys(props, listed_ids(list), "prune db prop");
  PlaceKeys keys;
  for (const auto& property : list) {
    const Json id = json_member(property, "id");
    if (!id.is_string()) continue;
    const std::string& prop_id = id.get_ref<const std::string&>();
    const sevo::MapHandler prop = ensure_sub_map(props, prop_id);
    write_fields(prop, property, {{"name", Kind::Plain}, {"type", Kind::Plain}});
    checked(set_scalar_field(prop, "sortKey", Json(keys.next())));
    write_fields(prop, property,
                 {{"icon", Kind::Optional}, {"color", Kind::Optional}, {"formula", Kind::Optional},
                  {"visibility", Kind::Optional}});
    ensure_sql_name(prop, property_sql_name(text_or_empty(json_member(property, "name")), prop_id));
    write_fields(prop, property,
                 {{"sqlIndexed", Kind::Optional}, {"relation", Kind::OptionalJson}, {"rollup", Kind::OptionalJson}});
    write_options(prop, property);
  }
}

void ensure_sql_name(const sevo::MapHandler& record, std::string_view sql_name) {
  if (record.get_("sqlName")) return;
  checked(set_scalar_field(record, "sqlName", Json(std::string(sql_name))));
}

std::string database_sql_name(std::string_view name, std::string_view id) {
  return support::derive_sql_name("db_", name, id, "table");
}
std::string property_sql_name(std::string_view name, std::string_view id) {
  return support::derive_sql_name("c_", name, id, "column");
}
bool is_valid_database_sql_name(std::string_view name, std::string_view id) {
  return support::is_valid_sql_name("db_", name, id);
}
bool is_valid_property_sql_name(std::string_view name, std::string_view id) {
  return support::is_valid_sql_name("c_", name, id);
}

error::Result<void> write_page_record(StructureDoc& doc, const Json& page) {
  auto record = prepare(doc, RootMap::Pages, page);
  if (!record) return support::fail(std::move(record.error()));
  write_fields(*record, page,
               {{"parentId", Kind::Plain},     {"sortKey", Kind::Plain},        {"notebookId", Kind::Plain},
                {"databaseId", Kind::Plain},   {"title", Kind::Plain},          {"icon", Kind::Plain},
                {"iconColor", Kind::Plain},    {"date", Kind::Plain},           {"layout", Kind::Plain},
                {"textSize", Kind::Plain},     {"locked", Kind::Plain},         {"flagged", Kind::Plain},
                {"priority", Kind::Plain},     {"originPageId", Kind::Plain},   {"originBlockId", Kind::Plain},
                {"taskSourceDbId", Kind::Plain}, {"taskListId", Kind::Plain},   {"createdAt", Kind::Plain},
                {"updatedAt", Kind::Plain}});
  purge_legacy_page_props(*record);
  write_task_like_values(*record, page);
  return error::ok();
}

error::Result<void> write_task_record(StructureDoc& doc, const Json& task) {
  auto record = prepare(doc, RootMap::Tasks, task);
  if (!record) return support::fail(std::move(record.error()));
  mark_schema_version(doc);
  write_fields(*record, task,
               {{"notebookId", Kind::Plain}, {"listId", Kind::Plain},       {"sortKey", Kind::Plain},
                {"title", Kind::Plain},      {"statusId", Kind::Plain},     {"priority", Kind::Plain},
                {"startAt", Kind::Plain},    {"endAt", Kind::Plain},        {"assignees", Kind::Plain},
                {"flagged", Kind::Plain},    {"originPageId", Kind::Plain}, {"originBlockId", Kind::Plain},
                {"createdAt", Kind::Plain},  {"updatedAt", Kind::Plain}});
  write_task_like_values(*record, task);
  return error::ok();
}

error::Result<void> write_view_record(StructureDoc& doc, const Json& view) {
  auto record = prepare(doc, RootMap::Views, view);
  if (!record) return support::fail(std::move(record.error()));
  write_fields(*record, view,
               {{"databaseId", Kind::Plain}, {"source", Kind::OptionalJson}, {"ownerPageId", Kind::Plain},
                {"ownerBlockId", Kind::Plain}, {"name", Kind::Plain},        {"type", Kind::Plain},
                {"createdAt", Kind::Plain},  {"updatedAt", Kind::Plain}});
  if (has_member(view, "config")) write_view_config(*record, json_member(view, "config"));
  return error::ok();
}

error::Result<void> write_database_record(StructureDoc& doc, const Json& database) {
  auto record = prepare(doc, RootMap::Databases, database);
  if (!record) return support::fail(std::move(record.error()));
  mark_schema_version(doc);
  write_fields(*record, database,
               {{"name", Kind::Plain}, {"icon", Kind::Plain}, {"iconColor", Kind::Optional},
                {"notebookId", Kind::Optional}, {"tasksEnabled", Kind::Optional}, {"priorityLabel", Kind::Optional}});
  ensure_sql_name(*record, database_sql_name(text_or_empty(json_member(database, "name")),
                                             json_member(database, "id").get_ref<const std::string&>()));
  write_fields(*record, database,
               {{"rowStorageMode", Kind::Optional}, {"rowStorageVersion", Kind::Optional},
                {"bodyTemplate", Kind::OptionalJson}, {"createdAt", Kind::Plain}, {"updatedAt", Kind::Plain}});
  if (has_member(database, "properties")) write_property_defs(*record, json_member(database, "properties"));
  return error::ok();
}

error::Result<void> write_notebook_record(StructureDoc& doc, const Json& notebook) {
  auto record = prepare(doc, RootMap::Notebooks, notebook);
  if (!record) return support::fail(std::move(record.error()));
  write_fields(*record, notebook,
               {{"name", Kind::Plain}, {"icon", Kind::Plain}, {"iconColor", Kind::Plain}, {"createdAt", Kind::Plain},
                {"updatedAt", Kind::Plain}, {"defaultTaskListId", Kind::PresentOnly}});
  return error::ok();
}

error::Result<void> write_reminder_record(StructureDoc& doc, const Json& reminder) {
  auto record = prepare(doc, RootMap::Reminders, reminder);
  if (!record) return support::fail(std::move(record.error()));
  write_fields(*record, reminder,
               {{"targetType", Kind::Plain}, {"taskId", Kind::PresentOnly}, {"pageId", Kind::Plain},
                {"blockId", Kind::Plain},    {"title", Kind::Plain},        {"fireAt", Kind::Plain},
                {"offsetKind", Kind::Plain}, {"snoozedUntil", Kind::Plain}, {"completedAt", Kind::Plain},
                {"createdAt", Kind::Plain},  {"updatedAt", Kind::Plain}});
  return error::ok();
}

error::Result<void> write_task_list_record(StructureDoc& doc, const Json& list) {
  auto record = prepare(doc, RootMap::TaskLists, list);
  if (!record) return support::fail(std::move(record.error()));
  mark_schema_version(doc);
  write_fields(*record, list,
               {{"notebookId", Kind::Plain}, {"sortKey", Kind::Plain}, {"name", Kind::Plain}, {"icon", Kind::Plain},
                {"iconColor", Kind::Plain}, {"createdAt", Kind::Plain}, {"updatedAt", Kind::Plain}});
  return error::ok();
}

error::Result<void> write_task_schema_record(StructureDoc& doc, const Json& schema) {
  auto record = prepare(doc, RootMap::TaskSchemas, schema);
  if (!record) return support::fail(std::move(record.error()));
  mark_schema_version(doc);
  write_fields(*record, schema,
               {{"notebookId", Kind::Plain}, {"createdAt", Kind::Plain}, {"updatedAt", Kind::Plain},
                {"statusOptions", Kind::OptionalJson}});
  if (has_member(schema, "properties")) write_property_defs(*record, json_member(schema, "properties"));
  return error::ok();
}

error::Result<void> write_smart_folder_record(StructureDoc& doc, const Json& folder) {
  auto record = prepare(doc, RootMap::SmartFolders, folder);
  if (!record) return support::fail(std::move(record.error()));
  write_fields(*record, folder,
               {{"name", Kind::Plain}, {"icon", Kind::Plain}, {"iconColor", Kind::Optional},
                {"notebookId", Kind::Optional}, {"filter", Kind::OptionalJson}, {"createdAt", Kind::Plain},
                {"updatedAt", Kind::Plain}});
  return error::ok();
}

}  // namespace morva::crdt
