#include "sevo/containers/movable_list_state.h"

#include "support/fatal.h"

namespace sevo {
namespace {

bool id_less(IdLp a, IdLp b) { return lamport_order(a) < lamport_order(b); }
bool is_set(IdLp id) { return id.peer != kUnsetIdLp.peer; }

auto measure(ListIndexKind kind) {
  return [kind](const auto& c) -> uint64_t {
    return static_cast<uint64_t>(kind == ListIndexKind::User ? c.user_len : c.include_dead_len);
  };
}

}  // namespace

// ---- queries ----

std::optional<btree::QueryResult> MovableListState::find(size_t index, ListIndexKind kind) const {
  return list_.query_by(index, measure(kind));
}

std::optional<SevoValue> MovableListState::get(size_t index, ListIndexKind kind) const {
  if (index >= user_len()) return std::nullopt;
  auto q = find(index, kind);
  if (!q) return std::nullopt;
  const ListItem& item = list_.get(q->cursor.leaf);
  if (!item.pointed_by) return std::nullopt;
  auto it = elements_.find(*item.pointed_by);
  if (it == elements_.end()) unreachable();
  return it->second.value;
}

std::optional<size_t> MovableListState::convert_index(size_t index, ListIndexKind from, ListIndexKind to) const {
  size_t len = from == ListIndexKind::User ? user_len() : op_len();
  if (index == len) return to == ListIndexKind::User ? user_len() : op_len();
  if (index > len) return std::nullopt;
  auto q = find(index, from);
  if (!q) return std::nullopt;
  return leaf_index(q->cursor.leaf, to);
}

std::optional<IdLp> MovableListState::get_elem_id_at(size_t index, ListIndexKind kind) const {
  auto q = find(index, kind);
  if (!q) return std::nullopt;
  return list_.get(q->cursor.leaf).pointed_by;
}

std::optional<PeerID> MovableListState::get_creator_at(size_t user_index) const {
  auto e = get_elem_id_at(user_index, ListIndexKind::User);
  if (!e) return std::nullopt;
  return e->peer;
}

std::optional<PeerID> MovableListState::get_last_mover_at(size_t user_index) const {
  auto q = find(user_index, ListIndexKind::User);
  if (!q) return std::nullopt;
  const ListItem& item = list_.get(q->cursor.leaf);
  if (!item.pointed_by) return std::nullopt;
  return item.id.peer;
}

std::optional<PeerID> MovableListState::get_last_editor_at(size_t user_index) const {
  auto e = get_elem_id_at(user_index, ListIndexKind::User);
  if (!e) return std::nullopt;
  const Element* el = element(*e);
  if (!el) return std::nullopt;
  return el->value_id.peer;
}

const MovableListState::Element* MovableListState::element(IdLp id) const {
  auto it = elements_.find(id);
  return it == elements_.end() ? nullptr : &it->second;
}

size_t MovableListState::leaf_index(btree::LeafHandle leaf, ListIndexKind kind) const {
  return static_cast<size_t>(list_.position_of(leaf, measure(kind)));
}

size_t MovableListState::user_index_of_op(size_t op_pos) const {
  if (op_pos >= op_len()) return user_len();
  auto q = find(op_pos, ListIndexKind::Op);
  return leaf_index(q->cursor.leaf, ListIndexKind::User);
}

// ---- mutators ----

void MovableListState::set_pointed(btree::LeafHandle leaf, std::optional<IdLp> elem) {
  list_.update(leaf, [&](ListItem& i) { i.pointed_by = elem; });
}

void MovableListState::insert_list_item(size_t op_pos, IdFull id) {
  btree::LeafHandle h;
  if (op_pos >= op_len()) {
    if (op_pos > op_len()) unreachable();
    h = list_.push_back_leaf(ListItem{std::nullopt, id});
  } else {
    h = list_.insert_before(find(op_pos, ListIndexKind::Op)->cursor.leaf, ListItem{std::nullopt, id});
  }
  id_to_list_leaf_[id.idlp()] = h;
}

bool MovableListState::push_list_item(IdFull id, std::optional<std::pair<IdLp, Element>> elem) {
  if (id_to_list_leaf_.count(id.idlp())) return false;
  if (elem && elements_.count(elem->first)) return false;
  std::optional<IdLp> pointed;
  if (elem) {
    pointed = elem->first;
    elem->second.pos = id.idlp();
    if (const ContainerID* c = elem->second.value.as_container()) child_container_to_elem_[*c] = elem->first;
    elements_.emplace(elem->first, std::move(elem->second));
  }
  id_to_list_leaf_[id.idlp()] = list_.push_back_leaf(ListItem{pointed, id});
  return true;
}

std::optional<SevoValue> MovableListState::set_element_value(IdLp elem, SevoValue value, IdLp value_id) {
  if (const ContainerID* c = value.as_container()) child_container_to_elem_[*c] = elem;
  auto it = elements_.find(elem);
  if (it == elements_.end()) {
    elements_.emplace(elem, Element{std::move(value), value_id, kUnsetIdLp});
    return std::nullopt;
  }
  Element& e = it->second;
  if (const ContainerID* old = e.value.as_container(); old && !(e.value == value)) child_container_to_elem_.erase(*old);
  SevoValue prev = std::exchange(e.value, std::move(value));
  e.value_id = value_id;
  return prev;
}

MovableListState::PosChange MovableListState::update_element_pos(IdLp elem, IdLp new_pos, bool remove_old_item) {
  PosChange change;
  std::optional<IdLp> old_pos;
  auto it = elements_.find(elem);
  if (it != elements_.end()) {
    if (it->second.pos == new_pos) return change;
    old_pos = it->second.pos;
    it->second.pos = new_pos;
  } else {
    elements_.emplace(elem, Element{SevoValue(), kUnsetIdLp, new_pos});
  }
  if (auto leaf = id_to_list_leaf_.find(new_pos); leaf != id_to_list_leaf_.end()) {
    change.new_leaf = leaf->second;
    change.became_visible = !list_.get(leaf->second).pointed_by.has_value();
    set_pointed(leaf->second, elem);
  }
  if (old_pos && is_set(*old_pos) && *old_pos != new_pos) {
    auto leaf = id_to_list_leaf_.find(*old_pos);
    if (leaf != id_to_list_leaf_.end()) {
      btree::LeafHandle h = leaf->second;
      if (remove_old_item) {
        id_to_list_leaf_.erase(leaf);
        if (list_.get(h).pointed_by != elem) unreachable();
        list_.remove(h);
      } else {
        set_pointed(h, std::nullopt);
        change.old_leaf = h;
      }
    }
  }
  return change;
}

std::pair<std::optional<size_t>, std::optional<size_t>> MovableListState::move_indices(const PosChange& c) const {
  if (c.became_visible) {
    if (!c.new_leaf) unreachable();
    size_t n = leaf_index(*c.new_leaf, ListIndexKind::User);
    if (c.old_leaf) {
      size_t o = leaf_index(*c.old_leaf, ListIndexKind::User);
      return {o < n ? n + 1 : n, o};
    }
    return {n, std::nullopt};
  }
  if (c.old_leaf) return {std::nullopt, leaf_index(*c.old_leaf, ListIndexKind::User)};
  return {std::nullopt, std::nullopt};
}

std::vector<MovableListState::ListItem> MovableListState::take_op_range(size_t start, size_t end) {
  if (start >= end || list_.empty()) return {};
  btree::Cursor from{find(start, ListIndexKind::Op)->cursor.leaf, 0};
  btree::Cursor to = end >= op_len() ? btree::Cursor{*list_.last_leaf(), 1}
                                     : btree::Cursor{find(end, ListIndexKind::Op)->cursor.leaf, 0};
  return list_.drain(from, to);
}

// ---- local ops ----

support::Result<LocalOpEffect, SevoError> MovableListState::apply_local_op(const RawOp& raw, const Op&) {
  const ListOp* list = std::get_if<ListOp>(&raw.content.v);
  if (!list) unreachable();
  LocalOpEffect effect;
  const IdFull id = raw.id;
  if (const auto* ins = std::get_if<ListOp::Insert>(&list->v)) {
    const auto* values = std::get_if<std::vector<SevoValue>>(&ins->slice.v);
    if (!values) unreachable();
    for (size_t i = 0; i < values->size(); ++i) {
      IdLp e{id.peer, id.lamport + static_cast<Lamport>(i)};
      (void)e.compact();  // a Lamport number of 0xFFFFFFFF stops the call
      insert_list_item(ins->pos + i, IdFull{id.peer, e.lamport, id.counter + static_cast<Counter>(i)});
      set_element_value(e, (*values)[i], e);
      update_element_pos(e, e, false);
    }
    return effect;
  }
  if (const auto* del = std::get_if<DeleteSpanWithId>(&list->v)) {
    int64_t p = del->span.pos, k = del->span.signed_len;
    int64_t start = k >= 1 ? p : p + k + 1;
    int64_t end = k >= 1 ? p + k : p + 1;
    if (start < 0 || static_cast<size_t>(end) > op_len()) unreachable();
    for (ListItem& item : take_op_range(static_cast<size_t>(start), static_cast<size_t>(end))) {
      id_to_list_leaf_.erase(item.id.idlp());
      if (!item.pointed_by) continue;
      auto it = elements_.find(*item.pointed_by);
      if (it == elements_.end()) unreachable();
      if (const ContainerID* c = it->second.value.as_container()) effect.removed_children.push_back(*c);
      elements_.erase(it);
    }
    return effect;
  }
  if (const auto* mv = std::get_if<ListMove>(&list->v)) {
    insert_list_item(mv->from < mv->to ? mv->to + 1 : mv->to, id);
    update_element_pos(mv->elem_id, id.idlp(), true);
    return effect;
  }
  if (const auto* set = std::get_if<ListSet>(&list->v)) {
    std::optional<SevoValue> old = set_element_value(set->elem_id, set->value, id.idlp());
    if (old && old->as_container()) effect.removed_children.push_back(*old->as_container());
    return effect;
  }
  unreachable();
}

// ---- diffs ----

support::Result<void, SevoError> MovableListState::validate_diff(const StateDiff& diff) const {
  const MovableListInnerDelta* d = diff.as_movable_list();
  if (!d) return {};
  auto fail = [](std::string text) { return support::fail(SevoError::unknown("movable list diff " + text)); };
  size_t len = op_len(), y = 0;
  std::set<IdLp> deleted;  // elements whose item this diff deletes
  for (const MovableListDeltaItem& item : d->list) {
    if (item.kind == MovableListDeltaItem::Kind::Insert) continue;
    if (item.len > len - y) return fail("addresses " + std::to_string(y + item.len) + " items of " + std::to_string(len));
    if (item.kind == MovableListDeltaItem::Kind::Delete) {
      // Items of a deleted stretch are found in the tree at y..y+len.
      auto q = find(y, ListIndexKind::Op);
      std::optional<btree::LeafHandle> h = q ? std::optional(q->cursor.leaf) : std::nullopt;
      for (size_t k = 0; k < item.len && h; ++k, h = list_.next_leaf(*h)) {
        if (auto e = list_.get(*h).pointed_by) deleted.insert(*e);
      }
    }
    y += item.len;
  }
  std::set<IdLp> new_ids;
  for (const MovableListDeltaItem& item : d->list) {
    for (const IdFull& id : item.ids) {
      if (id_to_list_leaf_.count(id.idlp()) || !new_ids.insert(id.idlp()).second) return fail("inserts a known item");
    }
  }
  for (const auto& [e, delta] : d->elements) {
    if (e.lamport == UINT32_MAX) return fail("names an element id that cannot be stored");
    bool known = elements_.count(e) && !deleted.count(e);
    if (!known && !deleted.count(e) && (!delta.pos || !delta.value_id)) return fail("lacks the position or value of a new element");
  }
  return {};
}

namespace {

struct EventSink {
  DocContext* doc = nullptr;  // null: no event is built
  ListDiff event;
  // Composes "retain `at`, then the items" onto the event.
  void del(size_t at, size_t n) {
    if (!doc || n == 0) return;
    ListDiff d;
    d.push_retain(at);
    d.push_delete(n);
    event.compose(d);
  }
  void insert(size_t at, const SevoValue& v, bool from_move, size_t del_after = 0) {
    if (!doc) return;
    ListDiff d;
    d.push_retain(at);
    ListDiffRun run;
    run.push(doc->to_value_or_handler(v));
    d.push_insert(std::move(run), ListDeltaMeta{from_move});
    d.push_delete(del_after);
    event.compose(d);
  }
};

}  // namespace

Diff MovableListState::apply_diff_and_convert(StateDiff diff, const ApplyContext& ctx) {
  auto doc = ctx.upgrade();
  MovableListInnerDelta* d = diff.as_movable_list();
  if (!d) unreachable();
  EventSink sink{doc.get(), {}};
  const DiffApplyMode mode = ctx.mode;

  // Phase 1: deletions.
  std::unordered_map<IdLp, SevoValue> deleted_elements;
  size_t y = 0;
  for (const MovableListDeltaItem& item : d->list) {
    if (item.kind == MovableListDeltaItem::Kind::Retain) {
      y += item.len;
      continue;
    }
    if (item.kind != MovableListDeltaItem::Kind::Delete) continue;
    size_t u1 = user_index_of_op(y), u2 = user_index_of_op(y + item.len);
    sink.del(u1, u2 - u1);
    size_t visible = 0;
    for (ListItem& li : take_op_range(y, y + item.len)) {
      id_to_list_leaf_.erase(li.id.idlp());
      if (!li.pointed_by) continue;
      ++visible;
      auto it = elements_.find(*li.pointed_by);
      if (it == elements_.end()) unreachable();
      deleted_elements.emplace(it->first, it->second.value);
      if (mode != DiffApplyMode::Checkout) {
        if (auto de = d->elements.find(it->first); de != d->elements.end()) {
          if (!de->second.value_id) {
            de->second.value = it->second.value;
            de->second.value_id = it->second.value_id;
            de->second.value_updated = false;
          }
          if (!de->second.pos) de->second.pos = it->second.pos;
        }
      }
      elements_.erase(it);
    }
    if (visible != u2 - u1) unreachable();
  }

  // Phase 2: insertions.
  size_t n = 0;
  for (const MovableListDeltaItem& item : d->list) {
    if (item.kind == MovableListDeltaItem::Kind::Retain) n += item.len;
    if (item.kind != MovableListDeltaItem::Kind::Insert) continue;
    for (const IdFull& id : item.ids) insert_list_item(n++, id);
  }

  // Phase 3: elements.
  // A list item shows one element. A position naming an item another
  // element is shown on cannot come from a consistent history; it is left
  // out rather than leave that element without its item.
  auto taken = [&](IdLp e, IdLp q) {
    auto leaf = id_to_list_leaf_.find(q);
    if (leaf == id_to_list_leaf_.end()) return false;
    const std::optional<IdLp>& shown = list_.get(leaf->second).pointed_by;
    return shown && *shown != e;
  };
  auto place = [&](IdLp e, IdLp q, const ElementDelta& delta) {
    PosChange change = update_element_pos(e, q, false);
    auto [ins, del] = move_indices(change);
    if (ins) {
      const SevoValue& value = elements_.at(e).value;
      auto gone = deleted_elements.find(e);
      bool same = gone != deleted_elements.end() && gone->second == value;
      if (gone != deleted_elements.end()) deleted_elements.erase(gone);
      sink.insert(*ins, value, same || (!delta.value_updated && del.has_value()));
    }
    if (del) sink.del(*del, 1);
    if (!change.became_visible) elements_.erase(e);
  };
  for (auto& [e, delta] : d->elements) {
    auto it = elements_.find(e);
    if (it != elements_.end()) {
      if (delta.value_id) {
        IdLp w = *delta.value_id;
        bool newer = mode != DiffApplyMode::Import || id_less(it->second.value_id, w);
        if (newer && !(delta.value == it->second.value)) {
          deleted_elements.erase(e);
          set_element_value(e, delta.value, w);
          if (auto leaf = id_to_list_leaf_.find(it->second.pos); leaf != id_to_list_leaf_.end()) {
            sink.insert(leaf_index(leaf->second, ListIndexKind::User), delta.value, false, 1);
          }
        } else if (newer) {
          // An equal value from a greater op: no event, but the winning id
          // is kept, so every replica stores the same last editor.
          it->second.value_id = w;
        }
      }
      if (delta.pos && *delta.pos != it->second.pos && !taken(e, *delta.pos) &&
          (mode != DiffApplyMode::Import || id_less(it->second.pos, *delta.pos))) {
        place(e, *delta.pos, delta);
      }
      continue;
    }
    // A new element without a position or a value cannot be shown; an
    // element whose item this diff deleted and that comes with neither
    // stays deleted.
    if (!delta.pos || !delta.value_id || taken(e, *delta.pos)) continue;
    set_element_value(e, delta.value, *delta.value_id);
    place(e, *delta.pos, delta);
  }

  // Phase 4: deleted elements not placed again.
  for (const auto& [e, _] : deleted_elements) elements_.erase(e);
  return Diff(std::move(sink.event));
}

support::Result<void, SevoError> MovableListState::apply_diff(StateDiff diff, const ApplyContext& ctx) {
  apply_diff_and_convert(std::move(diff), ctx);
  return {};
}

Diff MovableListState::to_diff(DocContext& doc) const {
  ListDiff out;
  ListDiffRun run;
  for (const ListItem& item : list_) {
    if (!item.pointed_by) continue;
    run.push(doc.to_value_or_handler(elements_.at(*item.pointed_by).value));
    if (run.size() == kListDeltaRun) {
      out.push_insert(std::move(run));
      run = ListDiffRun();
    }
  }
  if (!run.empty()) out.push_insert(std::move(run));
  return Diff(std::move(out));
}

SevoValue MovableListState::get_value() const {
  std::vector<SevoValue> out;
  out.reserve(user_len());
  for (const ListItem& item : list_)
    if (item.pointed_by) out.push_back(elements_.at(*item.pointed_by).value);
  return SevoValue(std::move(out));
}

std::optional<Index> MovableListState::get_child_index(const ContainerID& child) const {
  auto c = child_container_to_elem_.find(child);
  if (c == child_container_to_elem_.end()) return std::nullopt;
  auto e = elements_.find(c->second);
  if (e == elements_.end() || !(e->second.value == SevoValue(child))) return std::nullopt;
  auto leaf = id_to_list_leaf_.find(e->second.pos);
  if (leaf == id_to_list_leaf_.end()) return std::nullopt;
  return Index::seq(leaf_index(leaf->second, ListIndexKind::User));
}

std::vector<ContainerID> MovableListState::get_child_containers() const {
  std::vector<ContainerID> out;
  for (const auto& [c, e] : child_container_to_elem_) {
    auto it = elements_.find(e);
    if (it != elements_.end() && it->second.value == SevoValue(c)) out.push_back(c);
  }
  return out;
}

std::unique_ptr<ContainerState> MovableListState::fork(const Configure&) const {
  return std::unique_ptr<MovableListState>(new MovableListState(*this));
}

// ---- diff calculator and history ----

void MovableListDiffCalculator::start_tracking(DiffApplyMode mode) { mode_ = mode; }

void MovableListDiffCalculator::apply_change(const RichOp& op, const std::vector<SevoValue>& insert_values) {
  const InnerListOp* list = op.op->content.as_list();
  if (!list) unreachable();
  Lamport l = op.lamport_start();
  IdLp at{op.peer, l};
  if (std::holds_alternative<InnerListOp::Insert>(list->v)) {
    for (size_t i = 0; i < insert_values.size(); ++i) {
      IdLp e{op.peer, l + static_cast<Lamport>(i)};
      elements_[e] = ElementDelta{e, insert_values[i], true, e};
    }
  } else if (const auto* mv = std::get_if<ListMove>(&list->v)) {
    auto it = elements_.find(mv->elem_id);
    if (it == elements_.end()) {
      elements_.emplace(mv->elem_id, ElementDelta{at, SevoValue(), false, std::nullopt});
    } else if (!it->second.pos || !id_less(at, *it->second.pos)) {
      it->second.pos = at;
    }
  } else if (const auto* set = std::get_if<ListSet>(&list->v)) {
    auto it = elements_.find(set->elem_id);
    if (it == elements_.end()) {
      elements_.emplace(set->elem_id, ElementDelta{std::nullopt, set->value, true, at});
    } else if (!it->second.value_id || !id_less(at, *it->second.value_id)) {
      it->second.value_id = at;
      it->second.value = set->value;
    }
  } else if (!std::holds_alternative<DeleteSpanWithId>(list->v)) {
    unreachable();
  }
}

void MovableListHistoryCache::insert(const RichOp& op) {
  const InnerListOp* list = op.op->content.as_list();
  if (!list) unreachable();
  ID id{op.peer, op.op->counter + static_cast<Counter>(op.start)};
  if (const auto* mv = std::get_if<ListMove>(&list->v)) moves_.insert(Record{mv->elem_id, op.lamport_start(), id});
  if (const auto* set = std::get_if<ListSet>(&list->v)) sets_.insert(Record{set->elem_id, op.lamport_start(), id});
}

}  // namespace sevo
