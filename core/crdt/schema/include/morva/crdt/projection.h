#pragma once
// Records the compatibility layer assembles from a page body: the pages a
// body links to, parent guards of structural edits, and projection pages and
// element nodes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/crdt/block_conventions.h"
#include "morva/crdt/body_records.h"
#include "morva/crdt/sevo_body.h"

namespace morva::crdt::sevo_textkit_compat {

inline constexpr std::string_view kBodyRootText = "sevo:body-root";
// Standard Base64 of "sevo:body-root".
std::string root_handle();

// Page ids of "subPage" and "mention" elements ("pageId", non-empty text),
// each once, in order of first occurrence (pre-order walk).
std::vector<std::string> link_targets(const std::vector<BodyStructuralSubtreeSnapshot>& roots);
// The guard of the document root (no id) or of one block.
CompatResult<BodyStructuralParentGuard> parent_guard_of(const sevo_body::SevoBody& body,
                                                        const std::optional<std::string>& block_id);
// The projection node of one element block. A stored level outside the
// unsigned 32-bit range is refused as an invalid persisted attribute.
CompatResult<BodyProjectionV2Node> element_projection_node(const BlockSnapshot& block, std::string parent_handle,
                                                           uint32_t child_index, bool children_complete,
                                                           std::optional<BodyProjectionV2ListContext> list_context);
// A root-level projection page. `revision_b64` is the body's revision text
// or the error computing it, which is then the result.
CompatResult<BodyProjectionV2Page> root_projection_page(std::string state_vector_b64,
                                                        CompatResult<std::string> revision_b64,
                                                        std::string root, uint32_t offset, uint32_t total_children,
                                                        std::vector<std::string> roots,
                                                        std::vector<BodyProjectionV2Node> nodes);

}  // namespace morva::crdt::sevo_textkit_compat
