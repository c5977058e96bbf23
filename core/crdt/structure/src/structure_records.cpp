#include "morva/crdt/structure_records.h"

#include <algorithm>

#include "morva/crdt/structure_doc.h"

namespace morva::crdt {

std::optional<sevo::MapHandler> record_map(const sevo::MapHandler& map, std::string_view id) {
  auto entry = map.get_(id);
  if (!entry) return std::nullopt;
  const sevo::Handler* handler = sevo::as_handler(*entry);
  if (!handler) return std::nullopt;
  const auto* child = handler->as<sevo::MapHandler>();
  if (!child) return std::nullopt;
  return *child;
}

std::vector<RecordEntry> record_entries(const sevo::MapHandler& map) {
  std::vector<RecordEntry> out;
  for (const auto& key : map.keys()) {
    auto record = record_map(map, key.as_str());
    if (record) out.push_back({std::string(key.as_str()), std::move(*record)});
  }
  return out;
}

bool is_tombstoned(const sevo::MapHandler& record) {
  auto deleted = read_json_field(record, "deletedAt");
  return deleted && deleted->is_number();
}

void sort_by_id(std::vector<Json>& objects) {
  std::stable_sort(objects.begin(), objects.end(), [](const Json& a, const Json& b) {
    return a["id"].get_ref<const std::string&>() < b["id"].get_ref<const std::string&>();
  });
}

}  // namespace morva::crdt
