#include "sevo/change_store/block_codec.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "sevo/change_store/block_columns.h"
#include "sevo/change_store/block_header.h"
#include "sevo/change_store/tree_child_cache.h"
#include "sevo/common/value_register.h"
#include "sevo/encoding/op_value.h"
#include "support/fatal.h"

namespace sevo {
namespace {

// The parent of deleted tree nodes.
constexpr PeerID kDeletedRootPeer = kDeletedTreeRoot.peer;
constexpr Counter kDeletedRootCounter = kDeletedTreeRoot.counter;

// A block may hold many ops that carry no value bytes and compress into a
// few bytes of columns (runs of map deletions); far more than this many per
// byte of the op sections means the block is damaged.
constexpr size_t kMaxOpsPerByte = 256;
constexpr size_t kMinOpBudget = 4096;

auto corrupt() { return support::fail(SevoError::decode_data_corruption_error()); }

// The tables a block's ops refer to, filled in order of first use.
class Registers : public ValueEncodeRegister {
 public:
  size_t peer(PeerID p) { return peers_.register_value(p); }
  size_t key_index(std::string_view key) override { return keys_.register_value(InternalString(key)); }
  size_t container(const ContainerID& id) {
    auto [it, added] = cid_index_.try_emplace(id, cids_.size());
    if (added) cids_.push_back(id);
    return it->second;
  }
  void set_positions(std::set<Bytes> sorted) { positions_.assign(sorted.begin(), sorted.end()); }
  size_t position(const Bytes& p) const {
    return static_cast<size_t>(std::lower_bound(positions_.begin(), positions_.end(), p) - positions_.begin());
  }

  const std::vector<PeerID>& peers() const { return peers_.values(); }
  const std::vector<InternalString>& keys() const { return keys_.values(); }
  const std::vector<ContainerID>& cids() const { return cids_; }
  const std::vector<Bytes>& positions() const { return positions_; }

 private:
  ValueRegister<PeerID> peers_;
  ValueRegister<InternalString> keys_;
  std::vector<ContainerID> cids_;
  std::map<ContainerID, size_t> cid_index_;
  std::vector<Bytes> positions_;
};

// Writes the `cids` section; registers root names as keys and normal ids' peers.
void encode_cids(Bytes& out, Registers& reg) {
  std::vector<ContainerID> cids = reg.cids();
  support::write_uleb(out, cids.size());
  for (const ContainerID& id : cids) {
    out.push_back(4);
    out.push_back(id.is_root() ? 1 : 0);
    out.push_back(id.container_type().to_byte());
    if (id.is_root()) {
      support::write_uleb(out, 0);
      support::write_zigzag(out, static_cast<int32_t>(reg.key_index(id.name().as_str())));
    } else {
      support::write_uleb(out, reg.peer(id.peer()));
      support::write_zigzag(out, id.counter());
    }
  }
}

struct OpRowWriter {
  const SharedArena& arena;
  Registers& reg;
  Bytes& values;
  std::vector<EncodedDeleteStartId>& deletes;

  // Appends the op's value and returns its row.
  EncodedOp write(const Op& op, const ContainerID& cid) {
    EncodedOp row;
    row.container_index = static_cast<uint32_t>(reg.container(cid));
    row.len = static_cast<uint32_t>(op.atom_len());
    std::visit([&](const auto& c) { write_content(c, row); }, op.content.v);
    return row;
  }

 private:
  void kind(EncodedOp& row, OpValueKind k) { row.value_type = static_cast<uint8_t>(k); }

  void write_content(const InnerListOp& list, EncodedOp& row) {
    std::visit([&](const auto& c) { write_list(c, row); }, list.v);
  }
  void write_list(const InnerListInsert& ins, EncodedOp& row) {
    kind(row, OpValueKind::SevoValue);
    row.prop = static_cast<int32_t>(ins.pos);
    write_value(values, SevoValue(arena.values_in_range(ins.slice.start, ins.slice.end)), reg);
  }
  void write_list(const InnerListInsertText& ins, EncodedOp& row) {
    kind(row, OpValueKind::Str);
    row.prop = static_cast<int32_t>(ins.pos);
    std::string_view text = ins.slice.as_str();
    support::write_uleb(values, text.size());
    values.insert(values.end(), text.begin(), text.end());
  }
  void write_list(const DeleteSpanWithId& del, EncodedOp& row) {
    kind(row, OpValueKind::DeleteSeq);
    row.prop = static_cast<int32_t>(del.span.pos);
    deletes.push_back(EncodedDeleteStartId{reg.peer(del.id_start.peer), del.id_start.counter, del.span.signed_len});
  }
  void write_list(const ListMove& move, EncodedOp& row) {
    kind(row, OpValueKind::ListMove);
    row.prop = static_cast<int32_t>(move.to);
    write_list_move(values, ListMoveValue{move.from, reg.peer(move.elem_id.peer), move.elem_id.lamport});
  }
  void write_list(const ListSet& set, EncodedOp& row) {
    kind(row, OpValueKind::ListSet);
    support::write_uleb(values, reg.peer(set.elem_id.peer));
    support::write_uleb(values, set.elem_id.lamport);
    write_value(values, set.value, reg);
  }
  void write_list(const ListStyleStart& style, EncodedOp& row) {
    kind(row, OpValueKind::MarkStart);
    row.prop = static_cast<int32_t>(style.start);
    values.push_back(style.info);
    support::write_uleb(values, style.end - style.start);
    support::write_uleb(values, reg.key_index(style.key.as_str()));
    write_value(values, style.value, reg);
  }
  void write_list(const ListStyleEnd&, EncodedOp& row) { kind(row, OpValueKind::Null); }

  void write_content(const MapSet& set, EncodedOp& row) {
    row.prop = static_cast<int32_t>(reg.key_index(set.key.as_str()));
    if (set.value) {
      kind(row, OpValueKind::SevoValue);
      write_value(values, *set.value, reg);
    } else {
      kind(row, OpValueKind::DeleteOnce);
    }
  }
  void write_content(const TreeOp& tree, EncodedOp& row) {
    kind(row, OpValueKind::RawTreeMove);
    const TreeOpData& t = *tree;
    RawTreeMove m;
    m.subject_peer_idx = reg.peer(t.target.peer);
    m.subject_cnt = t.target.counter;
    if (t.kind == TreeOpData::Kind::kDelete) {
      m.parent_peer_idx = reg.peer(kDeletedRootPeer);
      m.parent_cnt = kDeletedRootCounter;
    } else {
      m.is_parent_null = !t.parent.has_value();
      if (t.parent) {
        m.parent_peer_idx = reg.peer(t.parent->peer);
        m.parent_cnt = t.parent->counter;
      }
      m.position_idx = reg.position(t.position);
    }
    write_raw_tree_move(values, m);
  }
  void write_content(const FutureContent& future, EncodedOp& row) {
    if (const double* inc = std::get_if<double>(&future.v)) {
      if (counter_increment_fits_i64(*inc)) {
        kind(row, OpValueKind::I64);
        write_sleb(values, static_cast<int64_t>(std::trunc(*inc)));
      } else {
        kind(row, OpValueKind::F64);
        write_double_be(values, *inc);
      }
      return;
    }
    // An op this build cannot interpret goes back with the bytes it came with.
    const FutureUnknown& unknown = std::get<FutureUnknown>(future.v);
    row.prop = unknown.prop;
    row.value_type = static_cast<uint8_t>(0x80 | (unknown.value ? unknown.value->kind : 0));
    if (unknown.value) values.insert(values.end(), unknown.value->data.begin(), unknown.value->data.end());
  }
};

bool depends_on_self(const Change& c) { return c.deps.contains(ID{c.id.peer, c.id.counter - 1}); }

}  // namespace

Bytes encode_block(const std::vector<Change>& changes, const SharedArena& arena) {
  support::check(!changes.empty(), "encode_block needs at least one change");
  const Change& first = changes.front();
  const Change& last = changes.back();
  Registers reg;
  reg.peer(first.id.peer);

  std::set<Bytes> positions;
  for (const Change& c : changes) {
    for (const Op& op : c.ops) {
      if (const TreeOp* t = op.content.as_tree(); t && (*t)->kind != TreeOpData::Kind::kDelete) {
        positions.insert((*t)->position);
      }
    }
  }
  reg.set_positions(std::move(positions));

  Bytes values;
  std::vector<EncodedDeleteStartId> deletes;
  std::vector<EncodedOp> rows;
  OpRowWriter writer{arena, reg, values, deletes};
  for (const Change& c : changes) {
    for (const Op& op : c.ops) {
      auto cid = arena.get_container_id(op.container);
      support::check(cid.has_value(), "encode_block: op on an unregistered container");
      rows.push_back(writer.write(op, *cid));
    }
  }

  Bytes cids, keys, pos, ops, dels;
  encode_cids(cids, reg);
  encode_keys(keys, reg.keys());
  if (!reg.positions().empty()) encode_position_arena(pos, reg.positions());
  encode_ops(ops, rows);
  if (!deletes.empty()) encode_delete_start_ids(dels, deletes);

  std::vector<HeaderChange> header_changes;
  header_changes.reserve(changes.size());
  for (const Change& c : changes) {
    HeaderChange h;
    h.len = static_cast<uint32_t>(c.atom_len());
    h.dep_on_self = depends_on_self(c);
    c.deps.for_each([&](ID dep) {
      if (dep.peer == c.id.peer && dep.counter == c.id.counter - 1) return;
      h.deps.emplace_back(reg.peer(dep.peer), dep.counter);
    });
    h.lamport = c.lamport;
    h.timestamp = c.timestamp;
    h.commit_msg = c.commit_msg;
    header_changes.push_back(std::move(h));
  }
  Bytes header, meta;
  encode_block_header(header, reg.peers(), header_changes);
  encode_change_meta(meta, header_changes);

  EncodedBlock block;
  block.counter_start = static_cast<uint32_t>(first.id.counter);
  block.counter_len = static_cast<uint32_t>(last.ctr_end() - first.id.counter);
  block.lamport_start = first.lamport;
  block.lamport_len = last.lamport + static_cast<Lamport>(last.atom_len()) - first.lamport;
  block.n_changes = static_cast<uint32_t>(changes.size());
  block.header = header;
  block.change_meta = meta;
  block.cids = cids;
  block.keys = keys;
  block.positions = pos;
  block.ops = ops;
  block.delete_id_starts = dels;
  block.values = values;
  Bytes out;
  block.write(out);
  return out;
}

namespace {

// Tables an op's content refers to, with the deletion starts in op order.
struct ContentTables {
  const std::vector<PeerID>& peers;
  const std::vector<InternalString>& keys;
  const std::vector<Bytes>& positions;
  DeleteStartIdReader& deletes;
};

Result<InnerContent, SevoError> delete_content(ContentTables& t, int32_t prop) {
  auto row = t.deletes.next();
  if (!row) return support::fail(SevoError::from_columnar(row.error()));
  if (!*row) return corrupt();
  const EncodedDeleteStartId& d = **row;
  if (d.peer_idx >= t.peers.size()) return corrupt();
  DeleteSpanWithId del{IdFull{t.peers[d.peer_idx], 0, d.counter}, DeleteSpan{prop, d.len}};
  return InnerContent{InnerListOp{del}};
}

Result<InnerContent, SevoError> list_insert_content(const SevoValue& value, int32_t prop, const SharedArena& arena) {
  const auto* list = value.as_list();
  if (!list) return corrupt();
  auto [start, end] = arena.alloc_values(list->get());
  InnerListInsert ins{SliceRange{static_cast<uint32_t>(start), static_cast<uint32_t>(end)},
                      static_cast<size_t>(static_cast<uint32_t>(prop))};
  return InnerContent{InnerListOp{ins}};
}

// The content of one op (container kind decides which value kinds are valid).
Result<InnerContent, SevoError> decode_op_content(const ContainerID& cid, OpValue value, support::ByteView raw,
                                                  OpValueCode code, int32_t prop, ID op_id,
                                                  ContentTables& t, const SharedArena& arena) {
  auto peer_at = [&](uint64_t idx) -> std::optional<PeerID> {
    if (idx >= t.peers.size()) return std::nullopt;
    return t.peers[idx];
  };
  switch (cid.container_type().kind()) {
    case ContainerType::Kind::Text: {
      if (auto* s = std::get_if<std::string_view>(&value)) {
        auto alloc = arena.alloc_str_with_slice(*s);
        InnerListInsertText ins{alloc.bytes, alloc.unicode_start, alloc.unicode_end - alloc.unicode_start,
                                static_cast<uint32_t>(prop)};
        return InnerContent{InnerListOp{ins}};
      }
      if (auto* m = std::get_if<MarkStartValue>(&value)) {
        ListStyleStart style{static_cast<uint32_t>(prop), static_cast<uint32_t>(prop) + m->len, m->key,
                             std::move(m->value), m->info};
        return InnerContent{InnerListOp{style}};
      }
      if (auto* n = std::get_if<NoPayload>(&value)) {
        if (n->kind == OpValueKind::DeleteSeq) return delete_content(t, prop);
        if (n->kind == OpValueKind::Null) return InnerContent{InnerListOp{ListStyleEnd{}}};
      }
      return corrupt();
    }
    case ContainerType::Kind::Map: {
      if (prop < 0 || static_cast<size_t>(prop) >= t.keys.size()) return corrupt();
      const InternalString& key = t.keys[static_cast<size_t>(prop)];
      if (auto* n = std::get_if<NoPayload>(&value); n && n->kind == OpValueKind::DeleteOnce) {
        return InnerContent{MapSet{key, std::nullopt}};
      }
      if (auto* v = std::get_if<SevoValue>(&value)) return InnerContent{MapSet{key, std::move(*v)}};
      return corrupt();
    }
    case ContainerType::Kind::List:
    case ContainerType::Kind::MovableList: {
      if (auto* n = std::get_if<NoPayload>(&value); n && n->kind == OpValueKind::DeleteSeq) {
        return delete_content(t, prop);
      }
      if (auto* v = std::get_if<SevoValue>(&value)) return list_insert_content(*v, prop, arena);
      if (cid.container_type() != ContainerType::MovableList) return corrupt();
      if (auto* m = std::get_if<ListMoveValue>(&value)) {
        auto p = peer_at(m->from_idx);
        if (!p) return corrupt();
        return InnerContent{InnerListOp{ListMove{m->from, IdLp{*p, m->lamport}, static_cast<uint32_t>(prop)}}};
      }
      if (auto* s = std::get_if<ListSetValue>(&value)) {
        auto p = peer_at(s->peer_idx);
        if (!p) return corrupt();
        return InnerContent{InnerListOp{ListSet{IdLp{*p, s->lamport}, std::move(s->value)}}};
      }
      return corrupt();
    }
    case ContainerType::Kind::Tree: {
      auto* m = std::get_if<RawTreeMove>(&value);
      if (!m) return corrupt();
      auto subject = peer_at(m->subject_peer_idx);
      if (!subject) return corrupt();
      TreeOpData data;
      data.target = TreeID{*subject, m->subject_cnt};
      if (!m->is_parent_null) {
        auto parent = peer_at(m->parent_peer_idx);
        if (!parent) return corrupt();
        if (*parent == kDeletedRootPeer && m->parent_cnt == kDeletedRootCounter) {
          data.kind = TreeOpData::Kind::kDelete;
          return InnerContent{std::make_shared<const TreeOpData>(std::move(data))};
        }
        data.parent = TreeID{*parent, m->parent_cnt};
      }
      if (m->position_idx >= t.positions.size()) return corrupt();
      data.position = t.positions[m->position_idx];
      data.kind = data.target.peer == op_id.peer && data.target.counter == op_id.counter ? TreeOpData::Kind::kCreate
                                                                                         : TreeOpData::Kind::kMove;
      return InnerContent{std::make_shared<const TreeOpData>(std::move(data))};
    }
    case ContainerType::Kind::Counter: {
      if (auto* i = std::get_if<int64_t>(&value)) return InnerContent{FutureContent{static_cast<double>(*i)}};
      if (auto* f = std::get_if<double>(&value)) return InnerContent{FutureContent{*f}};
      return corrupt();
    }
    case ContainerType::Kind::Unknown: break;
  }
  auto owned = std::make_shared<const OwnedValue>(OwnedValue{code.code, Bytes(raw.begin(), raw.end())});
  return InnerContent{FutureContent{FutureUnknown{prop, std::move(owned)}}};
}

}  // namespace

Result<std::vector<Change>, SevoError> decode_block(const ChangesBlockBytes& block, const SharedArena& arena) {
  auto header_ref = block.header();
  if (!header_ref) return support::fail(header_ref.error());
  const ChangesBlockHeader& header = **header_ref;
  ByteView bytes = block.bytes();
  auto encoded = EncodedBlock::parse(bytes);
  if (!encoded) return support::fail(encoded.error());
  const size_t n = encoded->n_changes;
  if (header.counters.size() < n + 1 || header.lamports.size() < n || header.deps.size() < n) return corrupt();

  auto meta = decode_change_meta(encoded->change_meta, n);
  if (!meta) return support::fail(meta.error());
  auto tables = decode_header_keys_and_cids(bytes, &header);
  if (!tables) return support::fail(tables.error());
  auto positions = decode_position_arena(encoded->positions);
  if (!positions) return support::fail(positions.error());
  auto ops = IterableEncodedOp::open(encoded->ops);
  if (!ops) return support::fail(SevoError::from_columnar(ops.error()));
  auto deletes = DeleteStartIdReader::open(encoded->delete_id_starts);
  if (!deletes) return support::fail(SevoError::from_columnar(deletes.error()));

  std::vector<Change> changes;
  changes.reserve(n);  // the header's lists hold n entries, so n is backed by bytes
  for (size_t i = 0; i < n; ++i) {
    Change c;
    c.id = ID{header.peer, header.counters[i]};
    c.lamport = header.lamports[i];
    c.deps = header.deps[i];
    c.timestamp = (*meta)[i].timestamp;
    c.commit_msg = (*meta)[i].commit_msg;
    changes.push_back(std::move(c));
  }

  ContentTables content_tables{header.peers, tables->keys, *positions, *deletes};
  support::ByteReader values(encoded->values);
  size_t section_bytes = encoded->ops.size() + encoded->values.size() + encoded->delete_id_starts.size();
  size_t op_budget = std::max(kMinOpBudget, section_bytes * kMaxOpsPerByte);
  size_t c = 0;
  Counter counter = header.counter_start;
  for (size_t op_count = 0;; ++op_count) {
    auto row = ops->next();
    if (!row) return support::fail(SevoError::from_columnar(row.error()));
    if (!*row) break;
    if (op_count >= op_budget) return corrupt();
    const EncodedOp& op = **row;
    if (op.len == 0) return corrupt();
    OpValueCode code = op_value_kind_from_code(op.value_type);
    size_t value_start = values.position();
    auto value = read_op_value(code, values, tables->keys, header.peer, counter);
    if (!value) return support::fail(value.error());
    ByteView raw = encoded->values.subspan(value_start, values.position() - value_start);
    if (op.container_index >= tables->cids.size()) return corrupt();
    const ContainerID& cid = tables->cids[op.container_index];
    auto content = decode_op_content(cid, std::move(*value), raw, code, op.prop, ID{header.peer, counter},
                                     content_tables, arena);
    if (!content) return support::fail(content.error());
    if (content->atom_len() != op.len) return corrupt();
    // Changes without ops end where they start: skip them.
    while (c < n && header.counters[c + 1] <= counter) ++c;
    if (c >= n) return corrupt();
    Counter next;
    if (op.len > INT32_MAX || __builtin_add_overflow(counter, static_cast<Counter>(op.len), &next)) return corrupt();
    // An op belongs to exactly one change.
    if (next > header.counters[c + 1]) return corrupt();
    changes[c].push_op(Op{counter, arena.register_container(cid), std::move(*content)});
    counter = next;
  }
  // Ops that stop short of the block's end would leave changes silently cut.
  if (counter != header.counters[n]) return corrupt();

  for (const Change& change : changes) {
    for (const Op& op : change.ops) {
      op.content.visit_created_children(arena, [&](const ContainerID& child) {
        arena.set_parent(arena.register_container(child), op.container);
      });
    }
  }
  return changes;
}

}  // namespace sevo
