// The trash: deleted, unpurged records across every document of the set.
// A record that moved leaves a tombstone behind, so ids live anywhere are
// left out and each id is listed once.
#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "morva/crdt/doc_set.h"

namespace morva::crdt {
namespace {

bool trashed(const sevo::MapHandler& record) {
  auto purged = read_json_field(record, "purgedAt");
  return is_tombstoned(record) && !(purged && purged->is_number());
}

Json stored_or_null(const sevo::MapHandler& record, std::string_view key) {
  auto value = read_json_field(record, key);
  return value ? std::move(*value) : Json(nullptr);
}

double time_of(const Json& entry) {
  const Json& at = entry["deletedAt"];
  return at.is_number() ? at.get<double>() : 0;
}

std::string text_member(const Json& entry, const char* key) {
  const Json& v = entry[key];
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

std::vector<Json> StructureDoc::list_trashed_page_entries() const {
  std::vector<Json> out;
  for (const auto& entry : record_entries(root(RootMap::Pages))) {
    if (!trashed(entry.record)) continue;
    Json trash = Json::object();
    trash["id"] = entry.id;
    Json title = stored_or_null(entry.record, "title");
    trash["title"] = title.is_null() ? Json("") : std::move(title);
    for (const char* key : {"icon", "iconColor", "parentId", "databaseId", "notebookId", "deletedAt"}) {
      trash[key] = stored_or_null(entry.record, key);
    }
    out.push_back(std::move(trash));
  }
  return out;
}

std::vector<Json> StructureDoc::list_tombstoned_task_origins() const {
  std::vector<Json> out;
  for (const auto& entry : record_entries(root(RootMap::Tasks))) {
    if (!trashed(entry.record)) continue;
    Json page = stored_or_null(entry.record, "originPageId");
    Json block = stored_or_null(entry.record, "originBlockId");
    if (page.is_null() || block.is_null()) continue;
    Json origin = Json::object();
    origin["taskId"] = entry.id;
    origin["originPageId"] = std::move(page);
    origin["originBlockId"] = std::move(block);
    origin["deletedAt"] = get_task_deleted_at(entry.id).value_or(0);
    out.push_back(std::move(origin));
  }
  return out;
}

Json DocSet::trash_list() const {
  std::vector<const StructureDoc*> docs = {&root_};
  for (const auto& [_, doc] : notebooks_) docs.push_back(&doc);
  std::set<std::string, std::less<>> live;
  for (const auto* doc : docs) {
    for (auto& id : doc->list_live_page_ids()) live.insert(std::move(id));
  }
  std::map<std::string, Json, std::less<>> chosen;
  for (const auto* doc : docs) {
    for (auto& entry : doc->list_trashed_page_entries()) {
      const std::string id = text_member(entry, "id");
      if (id.empty() || live.count(id)) continue;
      auto it = chosen.find(id);
      if (it == chosen.end()) {
        chosen.emplace(id, std::move(entry));
      } else if (time_of(it->second) < time_of(entry)) {
        it->second = std::move(entry);
      }
    }
  }
  std::vector<Json> list;
  for (auto& [_, entry] : chosen) list.push_back(std::move(entry));
  std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) {
    if (time_of(a) != time_of(b)) return time_of(a) > time_of(b);
    return text_member(a, "id") < text_member(b, "id");
  });
  Json out = Json::array();
  for (auto& entry : list) out.push_back(std::move(entry));
  return out;
}

Json DocSet::tombstoned_task_origins() const {
  std::vector<const StructureDoc*> docs = {&root_};
  for (const auto& [_, doc] : notebooks_) docs.push_back(&doc);
  std::set<std::string, std::less<>> live;
  for (const auto* doc : docs) {
    for (auto& id : doc->list_live_task_ids()) live.insert(std::move(id));
  }
  const auto time_or_min = [](const Json& entry) {
    const Json& at = entry["deletedAt"];
    return at.is_number_integer() ? at.get<int64_t>() : std::numeric_limits<int64_t>::min();
  };
  std::map<std::string, Json, std::less<>> chosen;  // by task id: the output order
  for (const auto* doc : docs) {
    for (auto& entry : doc->list_tombstoned_task_origins()) {
      const std::string id = text_member(entry, "taskId");
      if (id.empty() || live.count(id)) continue;
      auto it = chosen.find(id);
      if (it == chosen.end()) {
        chosen.emplace(id, std::move(entry));
      } else if (time_or_min(it->second) < time_or_min(entry)) {
        it->second = std::move(entry);
      }
    }
  }
  Json out = Json::array();
  for (auto& [_, entry] : chosen) out.push_back(std::move(entry));
  return out;
}

}  // namespace morva::crdt
