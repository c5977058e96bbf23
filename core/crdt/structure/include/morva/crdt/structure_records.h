#pragma once
// Walking and listing the records of one structure document map.
#include <string>
#include <utility>
#include <vector>

#include "morva/crdt/structure_json.h"
#include "sevo/handlers/map_handler.h"

namespace morva::crdt {

struct RecordEntry {
  std::string id;
  sevo::MapHandler record;
};

// Every entry of `map` whose value is a nested map, in the engine's order;
// plain values and containers of other kinds are not records.
std::vector<RecordEntry> record_entries(const sevo::MapHandler& map);

// The record map under `id`, none when the entry is absent or not a map.
std::optional<sevo::MapHandler> record_map(const sevo::MapHandler& map, std::string_view id);

// A record is tombstoned while its "deletedAt" reads as any JSON number.
bool is_tombstoned(const sevo::MapHandler& record);

// Sorts record objects by their "id" member in ascending byte order (stable).
void sort_by_id(std::vector<Json>& objects);

}  // namespace morva::crdt
