// The structure snapshot: everything the application loads, in one object.
#include <set>

#include "morva/crdt/doc_set.h"

namespace morva::crdt {
namespace {

Json array_of(std::vector<Json> items) {
  Json out = Json::array();
  for (auto& item : items) out.push_back(std::move(item));
  return out;
}

Json array_of(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

std::string id_key(const Json& element) {
  const Json id = json_member(element, "id");
  return id.is_string() ? id.get<std::string>() : std::string();
}

void append_elements(std::vector<Json>& into, const Json& snapshot, const std::string& section) {
  const Json& items = snapshot[section];
  if (!items.is_array()) return;
  for (const auto& item : items) into.push_back(item);
}

}  // namespace

Json StructureDoc::snapshot() const {
  Json out = Json::object();
  out["meta"] = meta();
  out["notebooks"] = array_of(list_live_notebooks());
  out["pages"] = array_of(list_live_pages());
  out["databases"] = array_of(list_live_databases());
  out["views"] = array_of(list_live_views());
  out["sharedNotes"] = array_of(list_shared_notes());
  out["sharedNotebooks"] = array_of(list_shared_notebooks());
  out["sharedKeys"] = list_shared_keys();
  out["attachments"] = array_of(list_attachments());
  out["reminders"] = array_of(list_live_reminders());
  out["activity"] = array_of(list_activity());
  out["smartFolders"] = array_of(list_live_smart_folders());
  out["tasks"] = array_of(list_live_tasks());
  out["taskSchemas"] = array_of(list_live_task_schemas());
  out["taskLists"] = array_of(list_live_task_lists());
  return out;
}

Json DocSet::snapshot() const {
  Json result = root_.snapshot();
  std::vector<Json> notebook_snapshots;
  for (const auto& [_, doc] : notebooks_) notebook_snapshots.push_back(doc.snapshot());  // id order
  for (const char* section : {"pages", "databases", "views", "notebooks", "activity", "smartFolders", "tasks",
                              "taskSchemas", "taskLists"}) {
    std::vector<Json> joined;
    const bool notebooks_first = std::string_view(section) == "notebooks";
    if (!notebooks_first) append_elements(joined, result, section);
    for (const auto& snap : notebook_snapshots) append_elements(joined, snap, section);
    if (notebooks_first) append_elements(joined, result, section);
    std::set<std::string> seen;
    std::vector<Json> kept;
    for (auto& element : joined) {
      if (seen.insert(id_key(element)).second) kept.push_back(std::move(element));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Json& a, const Json& b) { return id_key(a) < id_key(b); });
    result[section] = array_of(std::move(kept));
  }
  return result;
}

std::optional<Json> DocSet::snapshot_notebook(std::string_view notebook_id) const {
  const StructureDoc* doc = notebook(notebook_id);
  if (!doc) return std::nullopt;
  return doc->snapshot();
}

}  // namespace morva::crdt
