#include "sevo/containers/list_state.h"

#include "snapshot_columns.h"
#include "support/fatal.h"
#include "support/varint.h"

namespace sevo {
namespace {

IdFull advance(IdFull id, size_t k) {
  return IdFull{id.peer, id.lamport + static_cast<Lamport>(k), static_cast<Counter>(static_cast<uint32_t>(id.counter) + k)};
}

void check_position(size_t pos, size_t len) {
  if (pos > len) support::fatal("Index " + std::to_string(pos) + " out of range. The length is " + std::to_string(len));
}

}  // namespace

ListState::ListState(const ListState& other)
    : tiny_(other.tiny_),
      tree_(other.tree_ ? std::make_unique<Tree>(*other.tree_) : nullptr),
      child_index_(other.child_index_),
      idx_(other.idx_) {}

btree::LeafHandle ListState::leaf_at(size_t pos) const {
  auto q = tree_->query_by(pos, btree::count_measure);
  if (!q || !q->found) unreachable();
  return q->cursor.leaf;
}

const SevoValue* ListState::get(size_t pos) const {
  if (pos >= len()) return nullptr;
  if (tree_) return &tree_->get(leaf_at(pos)).value;
  return &tiny_[pos].value;
}

std::optional<IdFull> ListState::get_id_at(size_t pos) const {
  if (pos >= len()) return std::nullopt;
  if (tree_) return tree_->get(leaf_at(pos)).id;
  return tiny_[pos].id;
}

std::optional<size_t> ListState::get_index_of_id(ID id) const {
  size_t i = 0;
  std::optional<size_t> found;
  for_each([&](const Elem& e) {
    if (!found && e.id.peer == id.peer && e.id.counter == id.counter) found = i;
    ++i;
  });
  return found;
}

std::vector<SevoValue> ListState::to_vec() const {
  std::vector<SevoValue> out;
  out.reserve(len());
  for_each([&](const Elem& e) { out.push_back(e.value); });
  return out;
}

void ListState::rebuild_tiny_child_index() {
  child_index_.clear();
  for (size_t i = 0; i < tiny_.size(); ++i)
    if (const ContainerID* c = tiny_[i].value.as_container()) child_index_[*c] = i;
}

void ListState::upgrade_to_tree() {
  tree_ = std::make_unique<Tree>();
  child_index_.clear();
  for (Elem& e : tiny_) {
    const ContainerID* c = e.value.as_container();
    std::optional<ContainerID> child = c ? std::optional<ContainerID>(*c) : std::nullopt;
    btree::LeafHandle h = tree_->push_back_leaf(std::move(e));
    if (child) child_index_[*child] = h;
  }
  tiny_.clear();
}

void ListState::downgrade_tree_if_tiny() {
  if (!tree_ || tree_->size() > kTinyMax) return;
  tiny_.clear();
  for (const Elem& e : *tree_) tiny_.push_back(e);
  tree_.reset();
  rebuild_tiny_child_index();
}

void ListState::insert(size_t pos, SevoValue value, IdFull id) {
  if (!tree_ && tiny_.size() >= kTinyMax) upgrade_to_tree();
  check_position(pos, len());
  if (!tree_) {
    tiny_.insert(tiny_.begin() + static_cast<ptrdiff_t>(pos), Elem{std::move(value), id});
    rebuild_tiny_child_index();
    return;
  }
  const ContainerID* c = value.as_container();
  std::optional<ContainerID> child = c ? std::optional<ContainerID>(*c) : std::nullopt;
  btree::LeafHandle h = pos == tree_->size() ? tree_->push_back_leaf(Elem{std::move(value), id})
                                             : tree_->insert_before(leaf_at(pos), Elem{std::move(value), id});
  if (child) child_index_[*child] = h;
}

void ListState::insert_batch(size_t pos, std::vector<SevoValue> values, IdFull id) {
  for (size_t k = 0; k < values.size(); ++k) insert(pos + k, std::move(values[k]), advance(id, k));
}

SevoValue ListState::remove(size_t pos) {
  if (pos >= len()) check_position(pos + 1, len());
  if (!tree_) {
    SevoValue v = std::move(tiny_[pos].value);
    tiny_.erase(tiny_.begin() + static_cast<ptrdiff_t>(pos));
    rebuild_tiny_child_index();
    return v;
  }
  Elem e = tree_->remove(leaf_at(pos));
  if (const ContainerID* c = e.value.as_container()) child_index_.erase(*c);
  downgrade_tree_if_tiny();
  return std::move(e.value);
}

void ListState::delete_range(size_t start, size_t end, std::vector<ContainerID>* out) {
  if (start > end) support::fatal("The end index cannot be less than the start index");
  check_position(end, len());
  if (start == end) return;
  if (!tree_) {
    for (size_t i = start; i < end; ++i)
      if (out && tiny_[i].value.as_container()) out->push_back(*tiny_[i].value.as_container());
    tiny_.erase(tiny_.begin() + static_cast<ptrdiff_t>(start), tiny_.begin() + static_cast<ptrdiff_t>(end));
    rebuild_tiny_child_index();
    return;
  }
  btree::Cursor from{leaf_at(start), 0};
  btree::Cursor to = end == tree_->size() ? btree::Cursor{*tree_->last_leaf(), 1} : btree::Cursor{leaf_at(end), 0};
  for (Elem& e : tree_->drain(from, to)) {
    if (const ContainerID* c = e.value.as_container()) {
      child_index_.erase(*c);
      if (out) out->push_back(*c);
    }
  }
  downgrade_tree_if_tiny();
}

std::optional<size_t> ListState::get_child_container_index(const ContainerID& id) const {
  auto it = child_index_.find(id);
  if (it == child_index_.end()) return std::nullopt;
  if (const size_t* p = std::get_if<size_t>(&it->second)) {
    if (*p < len()) return *p;
    return std::nullopt;
  }
  btree::LeafHandle h = std::get<btree::LeafHandle>(it->second);
  if (!tree_ || !tree_->is_live(h)) return std::nullopt;
  return static_cast<size_t>(tree_->position_of(h, btree::count_measure));
}

bool ListState::contains_child_container(const ContainerID& id) const {
  auto it = child_index_.find(id);
  if (it == child_index_.end()) return false;
  if (const size_t* p = std::get_if<size_t>(&it->second)) {
    if (tree_ || *p >= tiny_.size()) return false;
    const ContainerID* c = tiny_[*p].value.as_container();
    return c && *c == id;
  }
  return tree_ && tree_->is_live(std::get<btree::LeafHandle>(it->second));
}

// ---- container state ----

support::Result<LocalOpEffect, SevoError> ListState::apply_local_op(const RawOp& raw, const Op&) {
  const ListOp* list = std::get_if<ListOp>(&raw.content.v);
  if (!list) unreachable();
  LocalOpEffect effect;
  if (const auto* ins = std::get_if<ListOp::Insert>(&list->v)) {
    const auto* values = std::get_if<std::vector<SevoValue>>(&ins->slice.v);
    if (!values) unreachable();
    insert_batch(ins->pos, *values, raw.id);
    return effect;
  }
  if (const auto* del = std::get_if<DeleteSpanWithId>(&list->v)) {
    int64_t pos = del->span.pos, n = del->span.signed_len;
    int64_t start = n >= 0 ? pos : pos + n + 1;
    int64_t end = n >= 0 ? pos + n : pos + 1;
    if (start < 0) unreachable();
    delete_range(static_cast<size_t>(start), static_cast<size_t>(end), &effect.removed_children);
    return effect;
  }
  unreachable();
}

support::Result<void, SevoError> ListState::validate_diff(const StateDiff& diff) const {
  const ListRaw* items = diff.as_list();
  if (!items) return {};
  size_t l = len(), p = 0;
  for (const ListRawItem& item : *items) {
    switch (item.kind) {
      case ListRawItem::Kind::Retain:
        if (item.len > l - p) {
          return support::fail(SevoError::unknown("list diff retains " + std::to_string(p + item.len) +
                                                  " items but state only has " + std::to_string(l)));
        }
        p += item.len;
        break;
      case ListRawItem::Kind::Insert: {
        size_t c = item.insert_len();
        if (p > l) {
          return support::fail(SevoError::unknown("list diff inserts at " + std::to_string(p) +
                                                  " but state only has " + std::to_string(l)));
        }
        p += c;
        l += c;
        break;
      }
      case ListRawItem::Kind::Delete:
        if (item.len > l - p) {
          return support::fail(SevoError::unknown("list diff deletes " + std::to_string(item.len) + " at " +
                                                  std::to_string(p) + " but state only has " + std::to_string(l)));
        }
        l -= item.len;
        break;
    }
  }
  return {};
}

template <class Emit>
void ListState::apply_items(ListRaw& items, DocContext& doc, Emit&& emit) {
  size_t p = 0;
  for (ListRawItem& item : items) {
    switch (item.kind) {
      case ListRawItem::Kind::Retain:
        emit.retain(item.len);
        p += item.len;
        break;
      case ListRawItem::Kind::Insert: {
        std::vector<SevoValue> values;
        if (item.value) {
          values.push_back(std::move(*item.value));
        } else if (item.range.content_len() > 0) {
          if (item.range.end > doc.arena().value_count()) unreachable();
          values = doc.arena().values_in_range(item.range.start, item.range.end);
        }
        size_t n = values.size();
        emit.insert(values);
        insert_batch(p, std::move(values), item.id);
        p += n;
        break;
      }
      case ListRawItem::Kind::Delete:
        delete_range(p, p + item.len, nullptr);
        emit.del(item.len);
        break;
    }
  }
}

namespace {

struct NoEvent {
  void retain(size_t) {}
  void insert(const std::vector<SevoValue>&) {}
  void del(size_t) {}
};

// Builds the event delta: inserts in runs of at most 8 converted values.
struct EventBuilder {
  DocContext& doc;
  ListDiff delta;
  void retain(size_t n) { delta.push_retain(n); }
  void insert(const std::vector<SevoValue>& values) {
    for (size_t i = 0; i < values.size(); i += kListDeltaRun) {
      ListDiffRun run;
      for (size_t k = i; k < values.size() && k < i + kListDeltaRun; ++k) run.push(doc.to_value_or_handler(values[k]));
      delta.push_insert(std::move(run));
    }
  }
  void del(size_t n) { delta.push_delete(n); }
};

}  // namespace

Diff ListState::apply_diff_and_convert(StateDiff diff, const ApplyContext& ctx) {
  ListRaw* items = diff.as_list();
  if (!items) unreachable();
  auto doc = ctx.upgrade();
  EventBuilder events{*doc, {}};
  apply_items(*items, *doc, events);
  return Diff(std::move(events.delta));
}

support::Result<void, SevoError> ListState::apply_diff(StateDiff diff, const ApplyContext& ctx) {
  ListRaw* items = diff.as_list();
  if (!items) unreachable();
  auto doc = ctx.upgrade();
  NoEvent none;
  apply_items(*items, *doc, none);
  return {};
}

Diff ListState::to_diff(DocContext& doc) const {
  EventBuilder events{doc, {}};
  events.insert(to_vec());
  return Diff(std::move(events.delta));
}

std::optional<Index> ListState::get_child_index(const ContainerID& child) const {
  auto p = get_child_container_index(child);
  if (!p) return std::nullopt;
  return Index::seq(*p);
}

std::vector<ContainerID> ListState::get_child_containers() const {
  std::vector<ContainerID> out;
  for_each([&](const Elem& e) {
    if (const ContainerID* c = e.value.as_container()) out.push_back(*c);
  });
  return out;
}

std::unique_ptr<ContainerState> ListState::fork(const Configure&) const {
  return std::unique_ptr<ListState>(new ListState(*this));
}

// ---- snapshot ----

namespace {
constexpr std::string_view kStateContext = "Decode list state failed";
}  // namespace

void ListState::encode_snapshot(support::Bytes& out) const {
  support::write_uleb(out, len());
  PeerRegister peers;
  std::vector<uint64_t> peer_idx;
  std::vector<int32_t> counters, lamport_sub;
  for_each([&](const Elem& e) {
    e.value.write_compact(out);
    peer_idx.push_back(peers.register_peer(e.id.peer));
    counters.push_back(e.id.counter);
    lamport_sub.push_back(static_cast<int32_t>(e.id.lamport - static_cast<uint32_t>(e.id.counter)));
  });
  peers.write(out);
  columnar::write_column_group(
      out, {snapshot::delta_column(peer_idx), snapshot::delta_column(counters), snapshot::delta_column(lamport_sub)});
}

support::Result<std::pair<SevoValue, support::ByteView>, SevoError> snapshot::read_value_list(support::ByteView bytes,
                                                                                    std::string_view error) {
  support::ByteReader in(bytes);
  auto n = in.uleb();
  if (!n || *n > in.remaining()) return support::fail(SevoError::decode_error(std::string(error)));
  std::vector<SevoValue> values;
  values.reserve(static_cast<size_t>(*n));
  for (uint64_t i = 0; i < *n; ++i) {
    auto v = SevoValue::read_compact(in);
    if (!v) return support::fail(SevoError::decode_error(std::string(error)));
    values.push_back(std::move(*v));
  }
  return std::pair<SevoValue, support::ByteView>(SevoValue(std::move(values)), in.rest());
}

support::Result<std::pair<SevoValue, support::ByteView>, SevoError> ListState::decode_value(support::ByteView bytes) {
  return snapshot::read_value_list(bytes, "Decode list value failed");
}

support::Result<ListState, SevoError> ListState::decode_snapshot_fast(ContainerIdx idx, const SevoValue& value,
                                                                      support::ByteView rest) {
  using snapshot::decode_failure;
  const SevoListValue* values = value.as_list();
  if (!values) unreachable();
  support::ByteReader in(rest);
  auto peers = decode_peer_table(kStateContext, in);
  if (!peers) return support::fail(peers.error());
  auto invalid = [](const ColumnarError& e) { return decode_failure(kStateContext, ": invalid id table: " + e.message()); };
  auto cols = columnar::read_column_group(in.rest(), 3);
  if (!cols) return support::fail(invalid(cols.error()));
  size_t n = values->get().size();
  auto peer_idx = snapshot::read_delta_column<uint64_t>((*cols)[0], n + 1);
  if (!peer_idx) return support::fail(invalid(peer_idx.error()));
  auto counters = snapshot::read_delta_column<int32_t>((*cols)[1], n + 1);
  if (!counters) return support::fail(invalid(counters.error()));
  auto lamport_sub = snapshot::read_delta_column<int32_t>((*cols)[2], n + 1);
  if (!lamport_sub) return support::fail(invalid(lamport_sub.error()));
  size_t rows = std::min({peer_idx->size(), counters->size(), lamport_sub->size()});
  if (rows != n) return support::fail(decode_failure(kStateContext, ": id/value length mismatch"));
  ListState state(idx);
  for (size_t k = 0; k < n; ++k) {
    auto id = decode_id_full(kStateContext, *peers, (*peer_idx)[k], (*counters)[k], (*lamport_sub)[k]);
    if (!id) return support::fail(id.error());
    state.push(values->get()[k], *id);
  }
  return state;
}

}  // namespace sevo
