#pragma once
// A tree op in the arena form of the columnar encoding: node ids and
// positions are entries of the encoding run's registers and the op refers
// to them by index.
#include <cstdint>
#include <utility>

#include "sevo/changes/change.h"
#include "sevo/common/value_register.h"
#include "sevo/encoding/op_value.h"

namespace sevo {

// The registers of one encoding run that tree moves refer to. A tree id is
// entered as (index of its peer, counter).
struct TreeMoveRegisters {
  ValueRegister<PeerID> peers;
  ValueRegister<std::pair<uint64_t, int32_t>> tree_ids;
  ValueRegister<support::Bytes> positions;
};

// Registers the op's target, parent and position when new. A deletion
// moves the node under the deleted root and has no position (index 0); a
// node created or moved to the top level has no parent.
EncodedTreeMove encode_tree_op(TreeMoveRegisters& registers, const TreeOpData& op);

}  // namespace sevo
