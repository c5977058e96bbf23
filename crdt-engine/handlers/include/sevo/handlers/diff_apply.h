#pragma once
// The handler steps of applying a batch of container diffs to a document
// as new local ops (undo, revert): a child container brought back by a diff
// is created anew, and one remap table carries old ids to new ones for the
// rest of the batch.
#include <string_view>

#include "sevo/handlers/handler.h"

namespace sevo {

// Records old -> new unless the two are the same id.
void record_remap(ContainerRemap& remap, const ContainerID& old_id, const ContainerID& new_id);
// Follows the table from an id until it reaches one without an entry.
ContainerID follow_remap(const ContainerRemap& remap, ContainerID id);
// A tree node stands in the table as its metadata map's id.
void resolve_tree_node(TreeID& node, const ContainerRemap& remap);
// Creates the child container a map diff sets at `key`: a mergeable child
// gets its marker, any other an empty container under a new id; the old id
// is recorded against the new one.
support::Result<void, SevoError> map_child_for_diff(const MapHandler& map, std::string_view key,
                                                    const ContainerID& old_child, ContainerRemap& remap);

}  // namespace sevo
