#pragma once
// Writing a run of changes as one change block, and reading a block back into
// its changes with their ops. The block layout is described in
// block_header.h and block_columns.h; op values in encoding/op_value.h.
#include <vector>

#include "sevo/change_store/changes_block.h"
#include "sevo/common/error.h"
#include "sevo/changes/arena.h"
#include "sevo/changes/change.h"

namespace sevo {

// Encodes a non-empty run of one peer's changes in counter order, each
// continuing the previous one. Container indices and inserted values are
// looked up in `arena`. Never fails on such input.
Bytes encode_block(const std::vector<Change>& changes, const SharedArena& arena);

// Decodes every change of the block. Containers the ops name, and the
// children they create, are registered in `arena` (with their parents); on a
// failure they stay registered and no change is returned. Every count and
// index read from the block is checked against the block first.
Result<std::vector<Change>, SevoError> decode_block(const ChangesBlockBytes& block, const SharedArena& arena);

}  // namespace sevo
