#pragma once
// Record readers: one stored record map back to the JSON object the core
// returns. Readers never write and never fail: missing fields take their
// defaults in the output only, unexpected types pass through unchanged, and
// "id" is always the record's key.
#include <string_view>

#include "morva/crdt/structure_json.h"
#include "sevo/handlers/map_handler.h"

namespace morva::crdt {

Json map_to_page_meta(const sevo::MapHandler& record, std::string_view id);
Json map_to_task(const sevo::MapHandler& record, std::string_view id);
Json map_to_view_def(const sevo::MapHandler& record, std::string_view id);
Json map_to_database_def(const sevo::MapHandler& record, std::string_view id);
Json map_to_notebook(const sevo::MapHandler& record, std::string_view id);
Json map_to_reminder(const sevo::MapHandler& record, std::string_view id);
Json map_to_task_list(const sevo::MapHandler& record, std::string_view id);
Json map_to_task_schema(const sevo::MapHandler& record, std::string_view id);
Json map_to_smart_folder(const sevo::MapHandler& record, std::string_view id);

// The record's "values" map as an object; {} when it is not a nested map.
Json values_to_json(const sevo::MapHandler& record);
// The property definitions of a database or task schema record, ordered by
// their order key, then id; each with its options when "options" is a map.
Json map_to_properties(const sevo::MapHandler& record);

}  // namespace morva::crdt
