// The single-record readers and live lists of every record kind.
#include <algorithm>

#include "morva/crdt/structure_doc.h"
#include "morva/crdt/structure_readers.h"

namespace morva::crdt {
namespace {

using Reader = Json (*)(const sevo::MapHandler&, std::string_view);

std::optional<Json> read_one(const sevo::MapHandler& root, std::string_view id, Reader reader) {
  auto record = record_map(root, id);
  if (!record) return std::nullopt;
  return reader(*record, id);
}

std::vector<Json> list_live(const sevo::MapHandler& root, Reader reader) {
  std::vector<Json> out;
  for (const auto& entry : record_entries(root)) {
    if (!is_tombstoned(entry.record)) out.push_back(reader(entry.record, entry.id));
  }
  sort_by_id(out);
  return out;
}

std::vector<std::string> live_ids(const sevo::MapHandler& root) {
  std::vector<std::string> out;
  for (const auto& entry : record_entries(root)) {
    if (!is_tombstoned(entry.record)) out.push_back(entry.id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::optional<Json> StructureDoc::doc_to_page_meta(std::string_view id) const {
  return read_one(root(RootMap::Pages), id, map_to_page_meta);
}
std::vector<Json> StructureDoc::list_live_pages() const { return list_live(root(RootMap::Pages), map_to_page_meta); }
std::optional<Json> StructureDoc::doc_to_task(std::string_view id) const {
  return read_one(root(RootMap::Tasks), id, map_to_task);
}
std::vector<Json> StructureDoc::list_live_tasks() const { return list_live(root(RootMap::Tasks), map_to_task); }
std::optional<Json> StructureDoc::doc_to_view_def(std::string_view id) const {
  return read_one(root(RootMap::Views), id, map_to_view_def);
}
std::vector<Json> StructureDoc::list_live_views() const { return list_live(root(RootMap::Views), map_to_view_def); }
std::optional<Json> StructureDoc::doc_to_database_def(std::string_view id) const {
  return read_one(root(RootMap::Databases), id, map_to_database_def);
}
std::vector<Json> StructureDoc::list_live_databases() const { return list_live(root(RootMap::Databases), map_to_database_def); }
std::optional<Json> StructureDoc::doc_to_notebook(std::string_view id) const {
  return read_one(root(RootMap::Notebooks), id, map_to_notebook);
}
std::vector<Json> StructureDoc::list_live_notebooks() const { return list_live(root(RootMap::Notebooks), map_to_notebook); }
std::optional<Json> StructureDoc::doc_to_reminder(std::string_view id) const {
  return read_one(root(RootMap::Reminders), id, map_to_reminder);
}
std::vector<Json> StructureDoc::list_live_reminders() const { return list_live(root(RootMap::Reminders), map_to_reminder); }
std::optional<Json> StructureDoc::doc_to_task_list(std::string_view id) const {
  return read_one(root(RootMap::TaskLists), id, map_to_task_list);
}
std::vector<Json> StructureDoc::list_live_task_lists() const { return list_live(root(RootMap::TaskLists), map_to_task_list); }
std::optional<Json> StructureDoc::doc_to_task_schema(std::string_view id) const {
  return read_one(root(RootMap::TaskSchemas), id, map_to_task_schema);
}
std::vector<Json> StructureDoc::list_live_task_schemas() const { return list_live(root(RootMap::TaskSchemas), map_to_task_schema); }
std::optional<Json> StructureDoc::doc_to_smart_folder(std::string_view id) const {
  return read_one(root(RootMap::SmartFolders), id, map_to_smart_folder);
}
std::vector<Json> StructureDoc::list_live_smart_folders() const { return list_live(root(RootMap::SmartFolders), map_to_smart_folder); }

std::vector<std::string> StructureDoc::list_live_page_ids() const { return live_ids(root(RootMap::Pages)); }
std::vector<std::string> StructureDoc::list_live_task_ids() const { return live_ids(root(RootMap::Tasks)); }

std::vector<std::string> StructureDoc::list_all_page_ids() const {
  std::vector<std::string> out;
  for (const auto& key : root(RootMap::Pages).keys()) out.emplace_back(key.as_str());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace morva::crdt
