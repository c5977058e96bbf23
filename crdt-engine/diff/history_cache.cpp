#include "sevo/diff/history_cache.h"

#include <algorithm>
#include <string>

namespace sevo {

uint32_t MapHistoryCache::key_position(const InternalString& key) {
  auto [it, added] = key_index_.try_emplace(key, static_cast<uint32_t>(keys_.size()));
  if (added) keys_.push_back(key);
  return it->second;
}

support::Result<std::monostate, SevoError> MapHistoryCache::insert(const RichOp& op) {
  const MapSet* set = op.op->content.as_map();
  if (set == nullptr) return support::fail(SevoError::unknown("a map container holds an op that is not a map op"));
  Entry e{op.op->container.raw(), key_position(set->key), op.lamport, op.peer, op.op->counter, nullptr};
  entries_.erase(e);  // an equal key replaces
  entries_.insert(std::move(e));
  return std::monostate{};
}

void MapHistoryCache::insert_stored(ContainerIdx container, const InternalString& key, MapValue value,
                                    Counter counter) {
  Entry e{container.raw(), key_position(key), value.lamp, value.peer, counter,
          std::make_shared<const std::optional<SevoValue>>(std::move(value.value))};
  entries_.erase(e);
  entries_.insert(std::move(e));
}

support::Result<std::monostate, SevoError> MapHistoryCache::build_from(const OpLog& oplog) {
  std::optional<SevoError> failed;
  oplog.change_store().visit_all_changes([&](const Change& change) {
    if (failed) return;
    for (const Op& op : change.ops) {
      if (op.container.is_unknown() || op.container.get_type() != ContainerType::Map) continue;
      auto r = insert(RichOp::new_by_change(change, op));
      if (!r) {
        failed = r.error();
        return;
      }
    }
  });
  if (failed) return support::fail(*failed);
  return std::monostate{};
}

support::Result<std::unordered_map<InternalString, MapValue>, SevoError> MapHistoryCache::latest_at_vv(
    ContainerIdx container, const VersionVector& vv, const OpLog& oplog) const {
  std::unordered_map<InternalString, MapValue> out;
  const uint32_t c = container.raw();
  uint32_t bound = UINT32_MAX;
  auto it = entries_.lower_bound(Entry{c, bound, 0, 0, 0, nullptr});
  while (it != entries_.begin()) {
    --it;
    if (it->container != c) break;
    std::optional<SevoValue> value;
    if (it->stored) {
      value = *it->stored;
    } else if (vv.includes_id(ID{it->peer, it->counter})) {
      auto found = oplog.get_op_containing(ID{it->peer, it->counter});
      const MapSet* set = found ? (*found->first).ops[found->second].content.as_map() : nullptr;
      if (set == nullptr) return support::fail(SevoError::unknown("a map op of the history is missing"));
      value = set->value;
    } else {
      continue;
    }
    out.emplace(keys_[it->key], MapValue{std::move(value), it->lamport, it->peer});
    // Older writes of this key are never looked at.
    bound = it->key;
    it = entries_.lower_bound(Entry{c, bound, 0, 0, 0, nullptr});
  }
  return out;
}

}  // namespace sevo

namespace sevo {
namespace {

auto internal(std::string what) { return support::fail(SevoError::unknown(std::move(what))); }

// The id of the op that inserted the element: the op with the element's
// peer whose Lamport number is the element's.
std::optional<ID> insert_id_of(IdLp elem, const OpLog& oplog) {
  std::optional<BlockChangeRef> change = oplog.get_change_with_lamport_lte(elem.peer, elem.lamport);
  if (!change || (*change)->id.peer != elem.peer) return std::nullopt;
  const Lamport offset = elem.lamport - (*change)->lamport;
  if (offset >= (*change)->atom_len()) return std::nullopt;
  return ID{elem.peer, (*change)->id.counter + static_cast<Counter>(offset)};
}

// The records of `elem` in `set` with op Lamport at most `max_lamport`,
// newest first, until `f` answers true.
template <class F>
void newest_first(const std::set<MovableListHistoryCache::Record>& set, IdLp elem, Lamport max_lamport, F&& f) {
  auto it = set.upper_bound(MovableListHistoryCache::Record{elem, max_lamport, ID{UINT64_MAX, INT32_MAX}});
  while (it != set.begin()) {
    --it;
    if (!(it->elem == elem)) break;
    if (f(*it)) break;
  }
}

const SeededElement* seeded_element(const SeededElements* seeded, IdLp elem) {
  if (seeded == nullptr) return nullptr;
  auto it = seeded->find(elem);
  return it == seeded->end() ? nullptr : &it->second;
}

}  // namespace

support::Result<std::vector<StoredChange>, SevoError> changes_in_span(const ChangeStore& store, IdSpan span) {
  const Counter start = std::min(span.counter.start, span.counter.end);
  const Counter end = std::max(span.counter.start, span.counter.end);
  std::vector<StoredChange> changes = store.iter_changes(IdSpan{span.peer, CounterSpan{start, end}});
  Counter covered = start;
  for (const StoredChange& c : changes) {
    if (c->id.counter > covered) break;
    covered = std::max(covered, c->ctr_end());
  }
  if (covered < end) {
    return internal("failed to parse change block: the history of peer " + std::to_string(span.peer) +
                    " from counter " + std::to_string(covered) + " cannot be read");
  }
  return changes;
}

support::Result<std::optional<ElementValueAt>, SevoError> movable_list_last_value(
    const MovableListHistoryCache& cache, IdLp elem, const VersionVector& vv, Lamport max_lamport,
    const OpLog& oplog, const SeededElements* seeded) {
  std::optional<ID> found;
  newest_first(cache.sets(), elem, max_lamport, [&](const MovableListHistoryCache::Record& r) {
    if (!vv.includes_id(r.id)) return false;
    found = r.id;
    return true;
  });
  if (found) {
    auto op = oplog.get_op_containing(*found);
    const InnerListOp* list = op ? (*op->first).ops[op->second].content.as_list() : nullptr;
    const auto* set = list ? std::get_if<ListSet>(&list->v) : nullptr;
    if (set == nullptr) return internal("a set op of the movable-list history is missing");
    const Change& change = *op->first;
    const Lamport lamport = change.lamport + static_cast<Lamport>(found->counter - change.id.counter);
    return std::optional<ElementValueAt>(ElementValueAt{set->value, found->peer, lamport});
  }
  if (const SeededElement* root = seeded_element(seeded, elem); root && root->value_id.lamport <= max_lamport) {
    return std::optional<ElementValueAt>(ElementValueAt{root->value, root->value_id.peer, root->value_id.lamport});
  }
  std::optional<ID> insert = insert_id_of(elem, oplog);
  if (!insert) return internal("the insert of a movable-list element is missing");
  if (!vv.includes_id(*insert)) return std::optional<ElementValueAt>();
  auto op = oplog.get_op_containing(*insert);
  const Op* inserted = op ? &(*op->first).ops[op->second] : nullptr;
  const InnerListOp* list = inserted ? inserted->content.as_list() : nullptr;
  const auto* ins = list ? std::get_if<InnerListOp::Insert>(&list->v) : nullptr;
  if (ins == nullptr) return internal("the insert of a movable-list element is not an insert");
  std::optional<SevoValue> value = oplog.arena().value_at(ins->slice.start + (insert->counter - inserted->counter));
  if (!value) return internal("the inserted value of a movable-list element is missing");
  return std::optional<ElementValueAt>(ElementValueAt{std::move(*value), elem.peer, elem.lamport});
}

support::Result<std::optional<IdFull>, SevoError> movable_list_last_pos(const MovableListHistoryCache& cache,
                                                                         IdLp elem, const VersionVector& vv,
                                                                         Lamport max_lamport, const OpLog& oplog,
                                                                         const SeededElements* seeded) {
  std::optional<IdFull> found;
  newest_first(cache.moves(), elem, max_lamport, [&](const MovableListHistoryCache::Record& r) {
    if (!vv.includes_id(r.id)) return false;
    Lamport lamport = r.lamport;
    if (std::optional<BlockChangeRef> change = oplog.get_change_at(r.id)) {
      lamport = (*change)->lamport + static_cast<Lamport>(r.id.counter - (*change)->id.counter);
    }
    found = IdFull{r.id.peer, lamport, r.id.counter};
    return true;
  });
  if (found) return found;
  if (const SeededElement* root = seeded_element(seeded, elem)) {
    // The root's last placing op is older than any op of the log, so it
    // holds when the version has it and nothing newer took its place.
    if (root->pos.lamport <= max_lamport && vv.includes_id(root->pos.id())) return std::optional<IdFull>(root->pos);
    return std::optional<IdFull>();
  }
  std::optional<ID> insert = insert_id_of(elem, oplog);
  if (!insert) return internal("the insert of a movable-list element is missing");
  if (!vv.includes_id(*insert)) return std::optional<IdFull>();
  return std::optional<IdFull>(IdFull{insert->peer, elem.lamport, insert->counter});
}

support::Result<DiffHistoryCache::ForCheckout*, SevoError> DiffHistoryCache::checkout_index(const OpLog& oplog) {
  if (!checkout_) {
    checkout_.emplace();
    checkout_recorded_.clear();
    if (auto seeded = seed(Part::Checkout); !seeded) {
      checkout_.reset();
      return support::fail(seeded.error());
    }
  }
  auto r = catch_up(oplog, Part::Checkout);
  if (!r) {
    checkout_.reset();
    return support::fail(r.error());
  }
  return &*checkout_;
}

support::Result<TreeHistory*, SevoError> DiffHistoryCache::tree(const OpLog& oplog, ContainerIdx idx) {
  if (!trees_) {
    trees_.emplace();
    trees_recorded_.clear();
    if (auto seeded = seed(Part::Trees); !seeded) {
      trees_.reset();
      return support::fail(seeded.error());
    }
  }
  auto r = catch_up(oplog, Part::Trees);
  if (!r) {
    trees_.reset();
    return support::fail(r.error());
  }
  return &(*trees_)[idx];
}

void DiffHistoryCache::set_shallow_root(std::optional<ShallowRoot> root) {
  shallow_root_ = std::move(root);
  clear();
}

support::Result<std::monostate, SevoError> DiffHistoryCache::seed(Part part) {
  if (!shallow_root_) return std::monostate{};
  std::optional<SevoError> failed;
  auto seed_tree = [&](ContainerIdx idx, const TreeState& state) -> support::Result<std::monostate, SevoError> {
    TreeHistory& h = (*trees_)[idx];
    VersionVector vv = shallow_root_->vv;
    // Parents before children, so that every seeded move finds its parent.
    std::vector<TreeParentId> queue{TreeParentId::root(), TreeParentId::deleted()};
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const TreeParentId parent = queue[next];
      const SiblingList* children = state.get_children(parent);
      if (children == nullptr) continue;
      std::vector<std::pair<TreeID, IdLp>> nodes;
      children->for_each([&](const NodePosition& key, TreeID node) { nodes.emplace_back(node, key.idlp); });
      for (const auto& [node, placed_by] : nodes) {
        std::optional<ID> move = state.get_last_move_id(node);
        const TreeNodeState* ns = state.node_state(node);
        if (!move || ns == nullptr) return internal("a tree node of the shallow root has no last move");
        auto data = std::make_shared<TreeOpData>();
        data->target = node;
        if (parent.kind() == TreeParentId::Kind::kDeleted) {
          data->kind = TreeOpData::Kind::kDelete;
        } else {
          data->kind = TreeOpData::Kind::kCreate;
          if (parent.kind() == TreeParentId::Kind::kNode) data->parent = parent.id();
          if (ns->position) data->position = ns->position->bytes();
        }
        const IdFull id{move->peer, placed_by.lamport, move->counter};
        Change change;
        change.id = ID{id.peer, id.counter};
        change.lamport = id.lamport;
        change.ops.push_back(Op{id.counter, idx, InnerContent{TreeOp(data)}});
        h.ops.insert(RichOp::new_by_change(change, change.ops.back()));
        auto applied = h.cache.apply_op(TreeMove{TreeOp(data), id, true});
        if (!applied) return support::fail(applied.error());
        vv.extend_to_include_last_id(ID{id.peer, id.counter});
        vv.extend_to_include_last_id(node.id());
        queue.push_back(TreeParentId::node(node));
      }
    }
    h.cache.set_current_vv(std::move(vv));
    return std::monostate{};
  };
  auto walked = shallow_root_->walk([&](ContainerIdx idx, const ContainerState& state) {
    if (failed) return;
    if (part == Part::Checkout) {
      if (const auto* map = dynamic_cast<const MapState*>(&state)) {
        map->entries().for_each([&](const InternalString& key, const MapValue& value) {
          checkout_->map.insert_stored(idx, key, value, 0);
        });
      } else if (const auto* list = dynamic_cast<const MovableListState*>(&state)) {
        list->for_each_item([&](const MovableListState::ListItem& item) {
          if (!item.pointed_by) return;
          const MovableListState::Element* e = list->element(*item.pointed_by);
          if (e == nullptr) return;
          checkout_->movable_list_seeded[*item.pointed_by] = SeededElement{e->value, e->value_id, item.id};
        });
      }
    } else if (const auto* tree = dynamic_cast<const TreeState*>(&state)) {
      auto r = seed_tree(idx, *tree);
      if (!r) failed = r.error();
    }
  });
  if (!walked) return support::fail(walked.error());
  if (failed) return support::fail(*failed);
  (part == Part::Checkout ? checkout_recorded_ : trees_recorded_) = shallow_root_->vv;
  return std::monostate{};
}

void DiffHistoryCache::clear() {
  checkout_.reset();
  trees_.reset();
}

support::Result<std::monostate, SevoError> DiffHistoryCache::catch_up(const OpLog& oplog, Part part) {
  VersionVector& recorded = part == Part::Checkout ? checkout_recorded_ : trees_recorded_;
  const VersionVector& now = oplog.dag().vv();
  std::optional<SevoError> failed;
  now.sub_iter(recorded, [&](const IdSpan& span) {
    if (failed) return;
    auto changes = changes_in_span(oplog, span);
    if (!changes) {
      failed = changes.error();
      return;
    }
    for (const StoredChange& c : *changes) {
      auto r = record(*c, std::max(span.counter.start, c->id.counter), std::min(span.counter.end, c->ctr_end()), part);
      if (!r) {
        failed = r.error();
        return;
      }
    }
  });
  if (failed) return support::fail(*failed);
  recorded = now;
  return std::monostate{};
}

support::Result<std::monostate, SevoError> DiffHistoryCache::record(const Change& change, Counter start, Counter end,
                                                                    Part part) {
  for (const Op& op : change.ops) {
    if (op.end_counter() <= start || op.counter >= end || op.container.is_unknown()) continue;
    const ContainerType type = op.container.get_type();
    std::optional<RichOp> rich = RichOp::new_by_cnt_range(change, start, end, op);
    if (!rich) continue;
    if (part == Part::Trees && type == ContainerType::Tree) {
      const TreeOp* t = op.content.as_tree();
      if (t == nullptr || !*t) return internal("a tree container holds an op that is not a tree op");
      (*trees_)[op.container].ops.insert(*rich);
    } else if (part == Part::Checkout && type == ContainerType::Map) {
      auto r = checkout_->map.insert(*rich);
      if (!r) return r;
    } else if (part == Part::Checkout && type == ContainerType::MovableList) {
      if (op.content.as_list() == nullptr) return internal("a movable list holds an op that is not a list op");
      checkout_->movable_list.insert(*rich);
    }
  }
  return std::monostate{};
}

}  // namespace sevo
