// Soft delete: a record is never removed, so a deletion, restore or purge
// merges with concurrent edits of the record like any field write.
#include <algorithm>

#include "morva/crdt/structure_doc.h"

namespace morva::crdt {
namespace {

bool holds_number(const sevo::MapHandler& record, std::string_view key) {
  auto value = read_json_field(record, key);
  return value && value->is_number();
}

void put(const sevo::MapHandler& record, std::string_view key, sevo::SevoValue value, std::string_view place) {
  if (auto r = record.insert(key, std::move(value)); !r) invariant_broken(place, r.error());
}

}  // namespace

void StructureDoc::tombstone_records(RootMap kind, const std::vector<std::string>& ids, int64_t now_ms) {
  for (const auto& id : ids) {
    auto record = record_map(root(kind), id);
    if (record && !holds_number(*record, "deletedAt")) put(*record, "deletedAt", now_ms, "tombstone");
  }
  commit(kOriginLocal);
}

void StructureDoc::restore_records(RootMap kind, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    auto record = record_map(root(kind), id);
    if (!record) continue;
    if (holds_number(*record, "deletedAt")) put(*record, "deletedAt", nullptr, "restore");
    if (holds_number(*record, "purgedAt")) put(*record, "purgedAt", nullptr, "unpurge");
  }
  commit(kOriginLocal);
}

void StructureDoc::purge_records(RootMap kind, const std::vector<std::string>& ids, int64_t now_ms) {
  for (const auto& id : ids) {
    auto record = record_map(root(kind), id);
    if (!record) continue;
    if (!holds_number(*record, "deletedAt")) put(*record, "deletedAt", now_ms, "purge deletedAt");
    if (!holds_number(*record, "purgedAt")) put(*record, "purgedAt", now_ms, "purge purgedAt");
  }
  commit(kOriginLocal);
}

std::optional<int64_t> StructureDoc::get_record_deleted_at(RootMap kind, std::string_view id) const {
  auto record = record_map(root(kind), id);
  if (!record) return std::nullopt;
  auto deleted = read_json_field(*record, "deletedAt");
  if (!deleted || !deleted->is_number_integer()) return std::nullopt;
  return deleted->get<int64_t>();
}

std::vector<std::string> StructureDoc::list_tombstoned_page_ids() const {
  std::vector<std::string> out;
  for (const auto& entry : record_entries(root(RootMap::Pages))) {
    if (is_tombstoned(entry.record)) out.push_back(entry.id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace morva::crdt
