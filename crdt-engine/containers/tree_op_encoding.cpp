#include "sevo/containers/tree_op_encoding.h"

#include "sevo/change_store/tree_child_cache.h"

namespace sevo {
namespace {

uint64_t tree_id_index(TreeMoveRegisters& registers, TreeID id) {
  uint64_t peer = registers.peers.register_value(id.peer);
  return registers.tree_ids.register_value({peer, id.counter});
}

}  // namespace

EncodedTreeMove encode_tree_op(TreeMoveRegisters& registers, const TreeOpData& op) {
  EncodedTreeMove m;
  m.target_idx = tree_id_index(registers, op.target);
  if (op.kind == TreeOpData::Kind::kDelete) {
    m.parent_idx = tree_id_index(registers, kDeletedTreeRoot);
    return m;
  }
  m.is_parent_null = !op.parent.has_value();
  if (op.parent) m.parent_idx = tree_id_index(registers, *op.parent);
  m.position = registers.positions.register_value(op.position);
  return m;
}

}  // namespace sevo
