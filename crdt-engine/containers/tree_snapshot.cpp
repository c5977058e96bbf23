// The fast-snapshot bytes of a tree state: a peer table, then a record of
// the node-id table, the node table, the position arena and a reserved field.
#include <map>
#include <set>

#include "sevo/change_store/block_columns.h"
#include "sevo/containers/tree_state.h"
#include "snapshot_columns.h"
#include "support/varint.h"

namespace sevo {
namespace {

constexpr std::string_view kContext = "Decode tree state failed";

}  // namespace

void TreeState::encode_snapshot(support::Bytes& out) const {
  std::vector<TreeNodeInfo> listing = collect_for_snapshot(TreeParentId::root());
  std::vector<TreeNodeInfo> deleted = collect_for_snapshot(TreeParentId::deleted());
  listing.insert(listing.end(), std::make_move_iterator(deleted.begin()), std::make_move_iterator(deleted.end()));

  PeerRegister peers;
  std::set<support::Bytes> positions;
  std::vector<uint64_t> id_peer;
  std::vector<int32_t> id_counter;
  std::unordered_map<TreeID, uint64_t> row_of;
  for (size_t i = 0; i < listing.size(); ++i) {
    const TreeNodeInfo& n = listing[i];
    positions.insert(n.position.bytes());
    id_peer.push_back(peers.register_peer(n.id.peer));
    id_counter.push_back(n.id.counter);
    row_of[n.id] = i;
  }
  std::map<support::Bytes, uint64_t> position_index;
  std::vector<support::Bytes> arena;
  for (const support::Bytes& p : positions) {
    position_index.emplace(p, arena.size());
    arena.push_back(p);
  }
  std::vector<uint64_t> parent_ref, op_peer;
  std::vector<int32_t> op_counter, op_lamport_delta;
  support::Bytes position_ref;
  support::write_uleb(position_ref, listing.size());
  for (const TreeNodeInfo& n : listing) {
    const TreeNodeState* s = node_state(n.id);
    if (!s) unreachable();
    switch (n.parent.kind()) {
      case TreeParentId::Kind::kRoot: parent_ref.push_back(0); break;
      case TreeParentId::Kind::kDeleted: parent_ref.push_back(1); break;
      case TreeParentId::Kind::kNode: parent_ref.push_back(row_of.at(n.parent.id()) + 2); break;
      case TreeParentId::Kind::kUnexist: unreachable();
    }
    op_peer.push_back(peers.register_peer(s->last_move_op.peer));
    op_counter.push_back(s->last_move_op.counter);
    op_lamport_delta.push_back(static_cast<int32_t>(s->last_move_op.lamport - static_cast<uint32_t>(s->last_move_op.counter)));
    support::write_uleb(position_ref, position_index.at(n.position.bytes()));
  }
  support::Bytes arena_bytes;
  encode_position_arena(arena_bytes, arena);

  peers.write(out);
  support::write_uleb(out, 4);
  columnar::write_columns(out, {snapshot::delta_column(id_peer), snapshot::delta_column(id_counter)});
  columnar::write_columns(out, {snapshot::delta_column(parent_ref), snapshot::delta_column(op_peer),
                                snapshot::delta_column(op_counter), snapshot::delta_column(op_lamport_delta),
                                position_ref});
  support::write_uleb(out, arena_bytes.size());
  out.insert(out.end(), arena_bytes.begin(), arena_bytes.end());
  support::write_uleb(out, 0);  // reserved
}

support::Result<TreeState, SevoError> TreeState::decode_snapshot_fast(ContainerIdx idx, support::ByteView bytes,
                                                                      PeerID peer) {
  using snapshot::decode_failure;
  support::ByteReader in(bytes);
  auto peers = decode_peer_table(kContext, in);
  if (!peers) return support::fail(peers.error());
  TreeState state(idx, peer);

  auto invalid = [](const ColumnarError& e) { return decode_failure(kContext, ": invalid metadata: " + e.message()); };
  columnar::Cursor c(in.rest());
  if (auto f = snapshot::read_record_fields(c, 4); !f) return support::fail(invalid(f.error()));

  auto id_cols = columnar::read_columns(c, 2);
  if (!id_cols) return support::fail(invalid(id_cols.error()));
  auto node_cols = columnar::read_columns(c, 5);
  if (!node_cols) return support::fail(invalid(node_cols.error()));
  auto arena_bytes = c.bytes();
  if (!arena_bytes) return support::fail(invalid(arena_bytes.error()));
  auto reserved = c.bytes();
  if (!reserved) return support::fail(invalid(reserved.error()));

  // The plain column's count is bounded by its bytes (a varint each); the
  // delta columns are read no further than it.
  columnar::Cursor pc((*node_cols)[4]);
  auto n_pos = pc.u64();
  size_t rows = 0;
  std::vector<uint64_t> position_ref;
  if (n_pos) {
    if (*n_pos > (*node_cols)[4].size()) return support::fail(invalid(ColumnarError::serialize_error(columnar::kUnexpectedEnd)));
    for (uint64_t i = 0; i < *n_pos; ++i) {
      auto v = pc.u64();
      if (!v) return support::fail(invalid(v.error()));
      position_ref.push_back(*v);
    }
  }
  rows = position_ref.size();
  auto parent_ref = snapshot::read_delta_column<uint64_t>((*node_cols)[0], rows);
  if (!parent_ref) return support::fail(invalid(parent_ref.error()));
  auto op_peer = snapshot::read_delta_column<uint64_t>((*node_cols)[1], rows);
  if (!op_peer) return support::fail(invalid(op_peer.error()));
  auto op_counter = snapshot::read_delta_column<int32_t>((*node_cols)[2], rows);
  if (!op_counter) return support::fail(invalid(op_counter.error()));
  auto op_delta = snapshot::read_delta_column<int32_t>((*node_cols)[3], rows);
  if (!op_delta) return support::fail(invalid(op_delta.error()));
  rows = std::min({rows, parent_ref->size(), op_peer->size(), op_counter->size(), op_delta->size()});
  auto id_peer = snapshot::read_delta_column<uint64_t>((*id_cols)[0], rows + 1);
  if (!id_peer) return support::fail(invalid(id_peer.error()));
  auto id_counter = snapshot::read_delta_column<int32_t>((*id_cols)[1], rows + 1);
  if (!id_counter) return support::fail(invalid(id_counter.error()));

  auto arena = decode_position_arena(*arena_bytes);
  if (!arena) return support::fail(arena.error());
  size_t id_rows = std::min(id_peer->size(), id_counter->size());
  if (id_rows != rows) return support::fail(decode_failure(kContext, ": node id/node length mismatch"));

  std::vector<TreeID> ids;
  ids.reserve(rows);
  std::unordered_map<TreeID, size_t> seen;
  for (size_t i = 0; i < rows; ++i) {
    auto p = decode_peer(kContext, *peers, (*id_peer)[i]);
    if (!p) return support::fail(p.error());
    if ((*id_counter)[i] < 0) return support::fail(decode_failure(kContext, ": negative counter"));
    TreeID id{*p, (*id_counter)[i]};
    if (!seen.emplace(id, i).second) return support::fail(decode_failure(kContext, ": duplicate node id"));
    ids.push_back(id);
  }
  for (size_t i = 0; i < rows; ++i) {
    uint64_t pr = (*parent_ref)[i];
    TreeParentId parent = TreeParentId::root();
    if (pr == 1) {
      parent = TreeParentId::deleted();
    } else if (pr >= 2) {
      if (pr - 2 >= ids.size()) return support::fail(decode_failure(kContext, ": parent index out of range"));
      // A parent is always listed before its children; a reference to the
      // node itself or to a later row could close a cycle.
      if (pr - 2 >= i) return support::fail(decode_failure(kContext, ": parent listed after its child"));
      TreeID pid = ids[pr - 2];
      parent = pid == kDeletedTreeRoot ? TreeParentId::deleted() : TreeParentId::node(pid);
    }
    auto op = decode_id_full(kContext, *peers, (*op_peer)[i], (*op_counter)[i], (*op_delta)[i]);
    if (!op) return support::fail(op.error());
    if (position_ref[i] >= arena->size()) return support::fail(decode_failure(kContext, ": fractional index out of range"));
    FractionalIndex position = FractionalIndex::from_bytes((*arena)[position_ref[i]]);
    if (!state.list_of(parent).append_sibling(NodePosition{position, op->idlp()}, ids[i])) {
      return support::fail(decode_failure(kContext, ": siblings out of order"));
    }
    state.nodes_[ids[i]] = TreeNodeState{parent, std::move(position), *op};
  }
  return state;
}

}  // namespace sevo
