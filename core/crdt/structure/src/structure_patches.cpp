// Field patches: a record changed in place, key by key.
#include "morva/crdt/structure_doc.h"
#include "morva/crdt/structure_writers.h"
#include "support/fatal.h"

namespace morva::crdt {
namespace {

enum class Way {
  Unchanged,      // the patch's value, null included
  UnchangedJson,  // the same through the JSON field write
  DefaultForNull  // the patch's value, a null replaced by the key's default
};

struct PatchKey {
  std::string_view key;
  Way way = Way::Unchanged;
  Json fallback = nullptr;
};

struct PatchShape {
  RootMap kind;
  std::string_view kind_name;
  bool marks_schema = false;
  bool database_sql_name = false;
  bool purges_legacy_props = false;
  bool has_values = false;
  bool has_properties = false;
};

void checked(error::Result<void> written) {
  if (!written) support::fatal("structure patch met an unchecked value: " + written.error().text());
}

error::Result<void> patch_record(StructureDoc& doc, const PatchShape& shape, std::string_view id, const Json& patch,
                                 std::initializer_list<PatchKey> keys) {
  auto record = record_map(doc.root(shape.kind), id);
  if (!record) {
    return support::fail(structure_error("no " + std::string(shape.kind_name) + " " + std::string(id) +
                                         " in this document"));
  }
  if (auto storable = json_to_sevo_value(patch); !storable) return support::fail(std::move(storable.error()));
  if (shape.marks_schema) mark_schema_version(doc);
  const bool is_object = patch.is_object();
  if (shape.database_sql_name) {
    std::string name;
    const Json patched = json_member(patch, "name");
    auto stored = read_json_field(*record, "name");
    if (patched.is_string()) {
      name = patched.get<std::string>();
    } else if (stored && stored->is_string()) {
      name = stored->get<std::string>();
    }
    ensure_sql_name(*record, database_sql_name(name, id));
  }
  for (const PatchKey& k : keys) {
    if (!is_object || !patch.contains(k.key)) continue;
    switch (k.way) {
      case Way::Unchanged:
        checked(set_scalar_field(*record, k.key, json_member(patch, k.key)));
        break;
      case Way::UnchangedJson:
        checked(set_json_field(*record, k.key, json_member(patch, k.key)));
        break;
      case Way::DefaultForNull:
        checked(set_scalar_field(*record, k.key, json_field_or(patch, k.key, k.fallback)));
        break;
    }
  }
  if (shape.has_properties) {
    const Json properties = json_member(patch, "properties");
    if (properties.is_array()) write_property_defs(*record, properties);
  }
  if (shape.purges_legacy_props) purge_legacy_page_props(*record);
  if (shape.has_values) {
    // A values patch names the properties it changes; the others stay.
    const Json values = json_member(patch, "values");
    if (values.is_object()) {
      const sevo::MapHandler map = ensure_sub_map(*record, "values");
      for (const auto& [key, value] : values.items()) write_prop_value(map, key, value);
    }
  }
  doc.commit(kOriginLocal);
  return error::ok();
}

}  // namespace

error::Result<void> StructureDoc::patch_page_fields(std::string_view id, const Json& patch) {
  return patch_record(*this, {.kind = RootMap::Pages, .kind_name = "page", .purges_legacy_props = true,
                              .has_values = true},
                      id, patch,
                      {{"parentId"}, {"sortKey"}, {"notebookId"}, {"databaseId"}, {"title"}, {"icon"},
                       {"iconColor"}, {"date"}, {"layout"}, {"textSize"}, {"locked"}, {"flagged"}, {"priority"},
                       {"originPageId"}, {"originBlockId"}, {"taskSourceDbId"}, {"taskListId"}, {"createdAt"},
                       {"updatedAt"}});
}

error::Result<void> StructureDoc::patch_task_fields(std::string_view id, const Json& patch) {
  return patch_record(*this, {.kind = RootMap::Tasks, .kind_name = "task", .marks_schema = true, .has_values = true},
                      id, patch,
                      {{"notebookId"}, {"listId"}, {"sortKey"}, {"title"}, {"statusId"}, {"priority"}, {"startAt"},
                       {"endAt"}, {"assignees"}, {"flagged"}, {"originPageId"}, {"originBlockId"}, {"createdAt"},
                       {"updatedAt"}});
}

error::Result<void> StructureDoc::patch_database_fields(std::string_view id, const Json& patch) {
  return patch_record(*this,
                      {.kind = RootMap::Databases, .kind_name = "database", .marks_schema = true,
                       .database_sql_name = true, .has_properties = true},
                      id, patch,
                      {{"name", Way::DefaultForNull, ""}, {"icon"}, {"iconColor"}, {"notebookId"}, {"tasksEnabled"},
                       {"priorityLabel"}, {"rowStorageMode"}, {"rowStorageVersion"}, {"bodyTemplate", Way::UnchangedJson},
                       {"createdAt", Way::DefaultForNull, 0}, {"updatedAt", Way::DefaultForNull, 0}});
}

error::Result<void> StructureDoc::patch_notebook_fields(std::string_view id, const Json& patch) {
  return patch_record(*this, {.kind = RootMap::Notebooks, .kind_name = "notebook"}, id, patch,
                      {{"name", Way::DefaultForNull, ""}, {"icon", Way::DefaultForNull}, {"iconColor", Way::DefaultForNull},
                       {"createdAt", Way::DefaultForNull, 0}, {"updatedAt", Way::DefaultForNull, 0},
                       {"defaultTaskListId", Way::DefaultForNull}});
}

error::Result<void> StructureDoc::patch_reminder_fields(std::string_view id, const Json& patch) {
  return patch_record(*this, {.kind = RootMap::Reminders, .kind_name = "reminder"}, id, patch,
                      {{"targetType"}, {"taskId"}, {"pageId"}, {"blockId"}, {"title"}, {"fireAt"}, {"offsetKind"},
                       {"snoozedUntil"}, {"completedAt"}, {"createdAt"}, {"updatedAt"}});
}

error::Result<void> StructureDoc::patch_task_list_fields(std::string_view id, const Json& patch) {
  return patch_record(*this, {.kind = RootMap::TaskLists, .kind_name = "task list", .marks_schema = true}, id, patch,
                      {{"notebookId"}, {"sortKey"}, {"name"}, {"icon"}, {"iconColor"}, {"createdAt"}, {"updatedAt"}});
}

error::Result<void> StructureDoc::patch_task_schema_fields(std::string_view id, const Json& patch) {
  return patch_record(*this,
                      {.kind = RootMap::TaskSchemas, .kind_name = "task schema", .marks_schema = true,
                       .has_properties = true},
                      id, patch,
                      {{"notebookId"}, {"createdAt"}, {"updatedAt"}, {"statusOptions", Way::UnchangedJson}});
}

}  // namespace morva::crdt
