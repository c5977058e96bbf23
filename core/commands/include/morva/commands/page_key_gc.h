#pragma once
// Collection of page keys that nothing refers to any more: no page row
// (deleted or not), no attachment of the page, no shared-note record.
#include <cstdint>
#include <string>
#include <vector>

#include "morva/commands/page_body.h"

namespace morva::commands {

// Deletes the unreferenced keys among `ids` and returns how many rows went.
// Only `resource_type` "pages" is eligible. Each deletion stands on its own.
Task<uint32_t> delete_page_resource_keys(storage::AppState& state, std::string resource_type,
                                         std::vector<std::string> ids);

}  // namespace morva::commands
