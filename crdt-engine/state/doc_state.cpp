#include "sevo/state/doc_state.h"

#include <algorithm>
#include <map>
#include <random>

#include "sevo/common/mergeable_marker.h"
#include "sevo/common/value_json.h"
#include "sevo/event/diff_compose.h"
#include "support/fatal.h"
#include "support/log.h"

namespace sevo {
namespace {

constexpr std::string_view kLogTarget = "sevo::state";

bool same_kind(const State& state, StateDiff& diff) {
  switch (diff.variant().index()) {
    case 0: return state.as<ListState>() != nullptr;
    case 1: return state.as<MapState>() != nullptr;
    case 2: return state.as<TreeState>() != nullptr;
    case 3: return state.as<CounterState>() != nullptr;
    case 4: return state.as<MovableListState>() != nullptr;
    case 5: return state.as<RichtextState>() != nullptr;
    default: return false;
  }
}

bool is_value_empty(const SevoValue& v) {
  if (const auto* b = v.as_binary()) return b->get().empty();
  if (const auto* s = v.as_string()) return s->get().empty();
  if (const auto* l = v.as_list()) return l->get().empty();
  if (const auto* m = v.as_map()) return m->get().empty();
  return false;
}

void push_tree_meta(const SevoValue& nodes, std::vector<ContainerID>& out, size_t depth) {
  const SevoListValue* list = nodes.as_list();
  if (list == nullptr || depth > kMaxValueDepth) return;
  for (const SevoValue& node : list->get()) {
    if (const SevoValue* meta = node.get_by_key("meta"); meta && meta->is_container()) {
      out.push_back(*meta->as_container());
    }
    if (const SevoValue* children = node.get_by_key("children")) push_tree_meta(*children, out, depth + 1);
  }
}

}  // namespace

// What the tree state needs to expand node metadata: the deep value of a
// container, one level further down.
class DocState::DeepValueDoc final : public DocContext {
 public:
  DeepValueDoc(DocState& state, size_t depth, std::vector<ContainerIdx>& path)
      : state_(state), depth_(depth), path_(path) {}
  const SharedArena& arena() const override { return state_.arena_; }
  std::shared_ptr<const ChildHandler> attached_handler(const ContainerID&) override {
    support::fatal("internal error: deep values make no handlers");
  }
  SevoValue container_deep_value(ContainerIdx idx) override {
    return state_.deep_value(idx, depth_ + 1, path_, false);
  }

 private:
  DocState& state_;
  size_t depth_;
  std::vector<ContainerIdx>& path_;
};

DocState::DocState(const SharedArena& arena, const Configure& config, SharedPeer peer,
                   std::weak_ptr<DocContext> doc)
    : store_(arena, config, peer), peer_(std::move(peer)), arena_(arena.share()), config_(config), doc_(std::move(doc)) {}

void DocState::refresh_peer_id() {
  std::random_device rd;
  uint64_t v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  peer_->store(v);
}

// ---------------------------------------------------------------- apply

support::Result<void, SevoError> DocState::apply_local_op(const RawOp& raw, const Op& op) {
  std::vector<ContainerID> created;
  op.content.visit_created_children(arena_, [&](const ContainerID& id) { created.push_back(id); });
  for (const ContainerID& child : created) {
    ContainerIdx idx = arena_.register_container(child);
    arena_.set_parent(idx, op.container);
  }
  for (const ContainerID& child : created) store_.ensure_container(child);
  auto state = store_.get_or_create_mut(op.container);
  if (!state) return support::propagate(std::move(state));
  if (in_txn_) changed_in_txn_.insert(op.container);
  if ((*state)->is_unknown()) {
    return support::fail(SevoError::unknown("internal error: an op for a container of unknown kind"));
  }
  auto effect = (*state)->base().apply_local_op(raw, op);
  if (!effect) return support::propagate(std::move(effect));
  return {};
}

support::Result<void, SevoError> DocState::check_raw_diff(const CalcContainerDiff& entry) {
  StateDiff& diff = const_cast<StateDiff&>(*entry.diff);
  if (const ListRaw* list = diff.as_list()) {
    size_t values = arena_.value_count();
    for (const ListRawItem& item : *list) {
      if (item.kind == ListRawItem::Kind::Insert && !item.value && !item.range.is_placeholder() &&
          (item.range.start > item.range.end || item.range.end > values)) {
        return support::fail(SevoError::unknown("list diff inserts values the document does not hold"));
      }
    }
  }
  std::optional<State> fresh;
  auto existing = store_.get_container(entry.idx);
  if (!existing) return support::propagate(std::move(existing));
  const State* state = *existing;
  if (state == nullptr) {
    fresh.emplace(create_state(entry.idx));
    state = &*fresh;
  }
  if (state->is_unknown() || !same_kind(*state, diff)) {
    return support::fail(SevoError::unknown("internal error: a diff for a container of another kind"));
  }
  return state->base().validate_diff_in_mode(diff, entry.mode);
}

void DocState::ensure_raw_children(const StateDiff& diff_in) {
  StateDiff& diff = const_cast<StateDiff&>(diff_in);
  auto ensure_value = [&](const SevoValue& v) {
    if (const ContainerID* id = v.as_container()) store_.ensure_container(*id);
  };
  if (const ListRaw* list = diff.as_list()) {
    for (const ListRawItem& item : *list) {
      if (item.kind != ListRawItem::Kind::Insert) continue;
      if (item.value) {
        ensure_value(*item.value);
      } else if (!item.range.is_placeholder() && item.range.start < item.range.end) {
        for (const SevoValue& v : arena_.values_in_range(item.range.start, item.range.end)) ensure_value(v);
      }
    }
  } else if (const MapDelta* map = diff.as_map()) {
    for (const auto& [key, value] : *map) {
      if (value && value->value) ensure_value(*value->value);
    }
  } else if (const MovableListInnerDelta* ml = diff.as_movable_list()) {
    for (const auto& [id, elem] : ml->elements) ensure_value(elem.value);
  } else if (const TreeDelta* tree = diff.as_tree()) {
    for (const TreeChangeItem& item : *tree) {
      if (item.action.kind == TreeChangeAction::Kind::Create) {
        store_.ensure_container(ContainerID::normal(item.target.peer, item.target.counter, ContainerType::Map));
      }
    }
  }
}

void DocState::add_event_children(const Diff& diff, ContainerSet& into) {
  auto add = [&](const ValueOrHandler& v) {
    if (const ChildHandler* h = v.handler()) into.insert(arena_.register_container(h->id()));
  };
  if (const ListDiff* list = diff.as_list()) {
    for (const auto& item : list->items()) {
      if (item.is_retain()) continue;
      for (const ValueOrHandler& v : item.as_replace().value) add(v);
    }
  } else if (const ResolvedMapDelta* map = diff.as_map()) {
    for (const auto& [key, value] : map->updated) {
      if (value.value) add(*value.value);
    }
  } else if (const TreeDiff* tree = diff.as_tree()) {
    for (const TreeDiffItem& item : tree->diff) {
      if (item.action.kind != TreeEventAction::Kind::Create) continue;
      into.insert(arena_.register_container(ContainerID::normal(item.target.peer, item.target.counter, ContainerType::Map)));
    }
  }
}

support::Result<void, SevoError> DocState::apply_diff(StateDiffBatch batch, DiffApplyMode mode) {
  support::log::Span span(support::log::Level::kInfo, kLogTarget, "apply_diff");
  if (in_txn_) return support::fail(SevoError::transaction_error("apply_diff should not be called in a transaction"));
  // Check every diff before any state changes, so that a batch that cannot
  // apply leaves the document as it was.
  for (const CalcContainerDiff& entry : batch.diffs) {
    if (entry.event) return support::fail(SevoError::unknown("internal error: a batch to apply already holds events"));
    if (entry.diff) SUPPORT_TRY(check_raw_diff(entry));
  }
  if (mode == DiffApplyMode::Checkout) dead_containers_cache_.clear();
  pre_txn(batch.origin, batch.by);
  const bool recording = recording_;

  std::vector<std::pair<std::optional<uint16_t>, size_t>> order;
  order.reserve(batch.diffs.size());
  for (size_t i = 0; i < batch.diffs.size(); ++i) order.emplace_back(arena_.container_depth(batch.diffs[i].idx), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // While recording, a container that a parent's diff brings in is reported
  // with its whole state, one level below the parent; `current` holds those
  // of the level being applied, `next` those of the level below.
  ContainerSet current;
  ContainerSet next;
  uint32_t current_depth = 0;
  std::vector<CalcContainerDiff> out;
  if (recording) out.reserve(batch.diffs.size());
  std::shared_ptr<DocContext> doc = recording ? ApplyContext{doc_, mode}.upgrade() : nullptr;
  // A container brought in whole. Its state changed nothing here, so one
  // that cannot be read is left out of the events rather than failing a
  // batch that is already half applied.
  auto report_whole = [&](ContainerIdx idx, ContainerSet& children, bool skip_empty_diff) {
    auto state = store_.get_or_create_mut(idx);
    if (!state) {
      support::log::record(support::log::Level::kWarn, kLogTarget,
                           "a container brought back cannot be read: " + state.error().message());
      return;
    }
    if ((*state)->is_empty()) return;
    Diff diff = (*state)->base().to_diff(*doc);
    if (skip_empty_diff && diff_is_empty(diff)) return;
    add_event_children(diff, children);
    out.emplace_back(idx, std::move(diff)).is_new = true;
  };

  for (const auto& [depth, i] : order) {
    CalcContainerDiff& entry = batch.diffs[i];
    if (!depth) {
      if (support::log::enabled(support::log::Level::kWarn)) {
        auto id = arena_.get_container_id(entry.idx);
        support::log::record(support::log::Level::kWarn, kLogTarget,
                             (id ? id->to_string() : entry.idx.to_string()) +
                                 " is not in arena. It could be a dangling container that was deleted before the "
                                 "shallow start version.");
      }
      continue;
    }
    if (recording) {
      while (current_depth < *depth) {
        ContainerSet level = std::move(current);
        current = std::move(next);
        next.clear();
        for (ContainerIdx idx : level) report_whole(idx, current, false);
        ++current_depth;
      }
    }
    if (entry.diff) {
      ensure_raw_children(*entry.diff);
      support::log::Span apply_span(support::log::Level::kInfo, kLogTarget, "apply diff on");
      auto state = store_.get_or_create_mut(entry.idx);
      if (!state) return support::propagate(std::move(state));
      ContainerState& base = (*state)->base();
      ApplyContext ctx{doc_, entry.mode};
      if (!recording) {
        SUPPORT_TRY((*state)->apply_diff(std::move(*entry.diff), ctx));
      } else if (entry.is_new || current.count(entry.idx) != 0) {
        SUPPORT_TRY((*state)->apply_diff(std::move(*entry.diff), ctx));
        entry.event = base.to_diff(*doc);
      } else {
        entry.event = base.apply_diff_and_convert(std::move(*entry.diff), ctx);
      }
      entry.diff.reset();
    } else if (recording) {
      // Nothing applies here; a state that cannot be read only loses its
      // event, so that the batch is not left half applied.
      auto state = store_.get_or_create_mut(entry.idx);
      if (!state) {
        support::log::record(support::log::Level::kWarn, kLogTarget,
                             "a container to report cannot be read: " + state.error().message());
        current.erase(entry.idx);
        continue;
      }
      entry.event = (*state)->base().to_diff(*doc);
    }
    if (!recording) continue;
    add_event_children(*entry.event, next);
    current.erase(entry.idx);
    if (!diff_is_empty(*entry.event)) out.push_back(std::move(entry));
  }
  if (recording) {
    while (!current.empty() || !next.empty()) {
      ContainerSet level = std::move(current);
      current = std::move(next);
      next.clear();
      for (ContainerIdx idx : level) report_whole(idx, next, true);
    }
  }
  frontiers_ = std::move(batch.new_frontiers);
  if (recording) {
    batch.diffs = std::move(out);
    batch.new_frontiers = frontiers_;
    // pre_txn ran with this batch's trigger above, so recording cannot refuse it.
    (void)record_diff(std::move(batch));
  }
  return {};
}

std::optional<size_t> DocState::get_relative_position(const ContainerID& container, std::optional<ID> id,
                                                      bool left_side, bool use_event_index) {
  ContainerIdx idx = arena_.register_container(container);
  auto state = store_.get_container_mut(idx);
  if (!state || *state == nullptr) return std::nullopt;
  State& s = **state;
  if (id) {
    if (const ListState* list = s.as<ListState>()) return list->get_index_of_id(*id);
    if (const MovableListState* ml = s.as<MovableListState>()) {
      size_t holding = 0;
      std::optional<size_t> found;
      ml->for_each_item([&](const MovableListState::ListItem& item) {
        if (found) return;
        if (item.id.peer == id->peer && item.id.counter == id->counter) {
          found = holding;
          return;
        }
        if (item.pointed_by) ++holding;
      });
      return found;
    }
    if (const RichtextState* text = s.as<RichtextState>()) {
      auto pos = text->get_text_index_of_id(*id, use_event_index);
      if (!pos) return std::nullopt;
      return static_cast<size_t>(*pos);
    }
    return std::nullopt;
  }
  if (const ListState* list = s.as<ListState>()) return left_side ? 0 : list->len();
  if (const MovableListState* ml = s.as<MovableListState>()) return left_side ? 0 : ml->user_len();
  if (RichtextState* text = s.as<RichtextState>()) return left_side ? 0 : static_cast<size_t>(text->len_event());
  return std::nullopt;
}

// ---------------------------------------------------------------- values

std::vector<std::pair<InternalString, ContainerID>> DocState::mergeable_children(const ContainerID& map,
                                                                                 const SevoValue& value) {
  std::vector<std::pair<InternalString, ContainerID>> out;
  const SevoMapValue* m = value.as_map();
  if (m == nullptr || map.container_type() != ContainerType::Map) return out;
  for (const auto& [key, v] : m->get()) {
    if (v.as_binary() == nullptr) continue;
    if (auto type = parse_mergeable_marker(map, key, v)) {
      out.emplace_back(InternalString(key), ContainerID::new_mergeable(map, key, *type));
    }
  }
  return out;
}

bool DocState::is_container_value_empty(ContainerIdx idx) {
  if (idx.is_unknown()) return false;
  auto value = store_.get_value(idx);
  SevoValue v = value ? std::move(*value) : idx.get_type().default_value();
  switch (idx.get_type().kind()) {
    case ContainerType::Kind::Text: return v.as_string() && v.as_string()->get().empty();
    case ContainerType::Kind::Tree: return v.as_list() && v.as_list()->get().empty();
    case ContainerType::Kind::Counter:
    case ContainerType::Kind::Unknown: return false;
    default: return is_value_empty(v);
  }
}

std::vector<ContainerIdx> DocState::value_root_containers() {
  store_.inner().register_roots();
  std::vector<std::string> order;
  std::map<std::string, std::pair<ContainerIdx, bool>> by_name;
  for (ContainerIdx idx : arena_.root_container_indices()) {
    auto id = arena_.get_container_id(idx);
    if (!id || !id->is_root() || !store_.contains_id(*id)) continue;
    bool empty = is_container_value_empty(idx);
    std::string name(id->name().as_str());
    auto [it, inserted] = by_name.try_emplace(name, idx, empty);
    if (inserted) {
      order.push_back(name);
    } else if (!(empty && !it->second.second)) {
      it->second = {idx, empty};
    }
  }
  std::vector<ContainerIdx> out;
  for (const std::string& name : order) out.push_back(by_name.at(name).first);
  return out;
}

SevoValue DocState::get_value() {
  SevoMap map;
  for (ContainerIdx idx : value_root_containers()) {
    ContainerID id = *arena_.get_container_id(idx);
    map.insert_or_assign(std::string(id.name().as_str()), SevoValue(id));
  }
  return SevoValue(std::move(map));
}

SevoValue DocState::get_container_deep_value(ContainerIdx idx) {
  std::vector<ContainerIdx> path;
  return deep_value(idx, 0, path, false);
}

SevoValue DocState::get_container_deep_value_with_id(ContainerIdx idx, std::optional<ContainerID> id) {
  std::vector<ContainerIdx> path;
  return deep_value(idx, 0, path, true, std::move(id));
}

SevoValue DocState::get_deep_value_with_id() {
  SevoMap out;
  for (ContainerIdx idx : value_root_containers()) {
    ContainerID id = *arena_.get_container_id(idx);
    std::string name(id.name().as_str());
    out.insert_or_assign(std::move(name), get_container_deep_value_with_id(idx, std::move(id)));
  }
  return SevoValue(std::move(out));
}

SevoValue DocState::deep_value(ContainerIdx idx, size_t depth, std::vector<ContainerIdx>& path, bool with_id,
                               std::optional<ContainerID> id) {
  // Bytes from outside may make containers hold each other or nest without
  // end; such a child is left as its id.
  if (depth >= kMaxValueDepth || std::find(path.begin(), path.end(), idx) != path.end()) {
    if (!id) id = arena_.get_container_id(idx);
    return id ? SevoValue(*id) : SevoValue();
  }
  auto stored = store_.get_value(idx);
  if (!stored) return idx.is_unknown() ? SevoValue() : idx.get_type().default_value();
  SevoValue value = std::move(*stored);
  if (!id && (with_id || value.as_map() != nullptr)) id = arena_.get_container_id(idx);
  path.push_back(idx);
  auto expand = [&](const ContainerID& child) {
    return deep_value(arena_.register_container(child), depth + 1, path, with_id, child);
  };
  if (value.as_list() != nullptr) {
    if (idx.get_type() == ContainerType::Tree) {
      // Node metadata maps stay plain in both forms.
      DeepValueDoc doc(*this, depth, path);
      value = TreeState::resolve_tree_deep_value(value, doc);
    } else {
      const auto& items = value.as_list()->get();
      if (std::any_of(items.begin(), items.end(), [](const SevoValue& v) { return v.is_container(); })) {
        for (SevoValue& v : value.as_list_mut()->make_mut()) {
          if (v.is_container()) v = expand(*v.as_container());
        }
      }
    }
  } else if (value.as_map() != nullptr) {
    auto mergeable = id ? mergeable_children(*id, value) : std::vector<std::pair<InternalString, ContainerID>>{};
    const auto& entries = value.as_map()->get();
    bool has_child = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.second.is_container(); });
    if (has_child || !mergeable.empty()) {
      SevoMap& m = value.as_map_mut()->make_mut();
      for (auto& [k, v] : m) {
        if (v.is_container()) v = expand(*v.as_container());
      }
      for (const auto& [key, child] : mergeable) m.insert_or_assign(std::string(key.as_str()), expand(child));
    }
  }
  path.pop_back();
  if (!with_id) return value;
  // "idx:<index>, id:<id text>"
  std::string cid = "idx:" + std::to_string(idx.to_index()) + ", id:" + (id ? id->to_string() : std::string());
  return SevoValue::map_from({{"cid", SevoValue(std::move(cid))}, {"value", std::move(value)}});
}

SevoValue DocState::get_deep_value() {
  std::vector<ContainerIdx> roots = value_root_containers();
  auto& deleted = *config_.deleted_root_containers;
  std::lock_guard lock(deleted.first);
  bool hide_empty = config_.hide_empty_root_containers->load();
  SevoMap out;
  for (ContainerIdx idx : roots) {
    ContainerID id = *arena_.get_container_id(idx);
    SevoValue value = get_container_deep_value(idx);
    ContainerType type = id.container_type();
    bool hideable = !type.is_unknown() && type != ContainerType::Counter;
    bool empty = type == ContainerType::Counter ? (value.as_double() && *value.as_double() == 0.0) : is_value_empty(value);
    if (hide_empty && hideable && empty) continue;
    if (!deleted.second.empty() && deleted.second.count(id) != 0 && !type.is_unknown() && empty) continue;
    out.insert_or_assign(std::string(id.name().as_str()), std::move(value));
  }
  return SevoValue(std::move(out));
}

SevoValue DocState::get_all_container_value_flat() {
  SevoMap out;
  iter_and_decode_all([&](ContainerIdx idx, support::Result<State*, SevoError> state) {
    auto id = arena_.get_container_id(idx);
    if (!state || !id) return;
    out.insert_or_assign(id->to_string(), (*state)->get_value());
  });
  return SevoValue(std::move(out));
}

// ---------------------------------------------------------------- paths

std::optional<std::vector<std::pair<ContainerID, Index>>> DocState::container_path(ContainerIdx idx) {
  std::vector<std::pair<ContainerID, Index>> path;
  ContainerIdx cur = idx;
  for (size_t steps = 0; steps <= arena_.container_count(); ++steps) {
    auto id = arena_.get_container_id(cur);
    if (!id) return std::nullopt;
    auto parent = known_parent(cur);
    if (parent && *parent) {
      auto index = child_index_in_parent(**parent, *id);
      if (!index) {
        support::log::record(support::log::Level::kWarn, kLogTarget, "Missing in parent's children");
        return std::nullopt;
      }
      path.emplace_back(*id, std::move(*index));
      cur = **parent;
      continue;
    }
    if (id->is_mergeable()) {
      support::log::record(support::log::Level::kInfo, kLogTarget, "Missing parent - mergeable container is inactive");
      return std::nullopt;
    }
    if (!id->is_root()) {
      support::log::record(support::log::Level::kInfo, kLogTarget, "Missing parent - container is deleted");
      return std::nullopt;
    }
    path.emplace_back(*id, Index::key(id->name()));
    std::reverse(path.begin(), path.end());
    return path;
  }
  return std::nullopt;
}

std::optional<SevoValue> DocState::get_value_by_path(const std::vector<Index>& path) {
  if (path.empty() || path.front().as_key() == nullptr) return std::nullopt;
  store_.inner().register_roots();
  std::optional<ContainerIdx> chosen;
  bool chosen_empty = true;
  for (ContainerIdx idx : arena_.root_container_indices()) {
    auto id = arena_.get_container_id(idx);
    if (!id || !id->is_root() || id->name() != *path.front().as_key() || !store_.contains_id(*id)) continue;
    bool empty = is_container_value_empty(idx);
    if (!chosen || !empty || chosen_empty) {
      chosen = idx;
      chosen_empty = empty;
    }
  }
  if (!chosen) return std::nullopt;
  if (path.size() == 1) return SevoValue(*arena_.get_container_id(*chosen));

  // Where the walk stands: a container, or a node of a tree container.
  ContainerIdx at = *chosen;
  std::optional<TreeID> node;
  auto state_of = [&](ContainerIdx idx) -> const State* {
    auto s = store_.get_container(idx);
    return s ? *s : nullptr;
  };
  auto meta_of = [&](TreeID n) { return arena_.register_container(ContainerID::normal(n.peer, n.counter, ContainerType::Map)); };
  // A map entry's value, with a mergeable marker read as its child's id.
  auto map_entry = [&](ContainerIdx map, const InternalString& key) -> std::optional<SevoValue> {
    const State* s = state_of(map);
    const MapState* m = s ? s->as<MapState>() : nullptr;
    const SevoValue* v = m ? m->get(key.as_str()) : nullptr;
    if (v == nullptr) return std::nullopt;
    auto id = arena_.get_container_id(map);
    if (id) {
      if (auto type = parse_mergeable_marker(*id, key.as_str(), *v)) return SevoValue(ContainerID::new_mergeable(*id, key.as_str(), *type));
    }
    return *v;
  };
  auto live_node = [&](ContainerIdx tree, TreeID n) {
    const State* s = state_of(tree);
    const TreeState* t = s ? s->as<TreeState>() : nullptr;
    return t != nullptr && t->contains(n) && t->is_alive(n);
  };
  auto child_node = [&](ContainerIdx tree, const TreeParentId& parent, uint64_t pos) -> std::optional<TreeID> {
    const State* s = state_of(tree);
    const TreeState* t = s ? s->as<TreeState>() : nullptr;
    const SiblingList* children = t ? t->get_children(parent) : nullptr;
    if (children == nullptr) return std::nullopt;
    auto entry = children->sibling_at(static_cast<size_t>(pos));
    if (!entry) return std::nullopt;
    return entry->second;
  };

  for (size_t i = 1; i + 1 < path.size(); ++i) {
    const Index& step = path[i];
    std::optional<SevoValue> next;
    if (node) {
      if (const InternalString* key = step.as_key()) {
        next = map_entry(meta_of(*node), *key);
        node.reset();
      } else if (const uint64_t* pos = step.as_seq()) {
        node = child_node(at, TreeParentId::node(*node), *pos);
        if (!node) return std::nullopt;
        continue;
      } else {
        if (!live_node(at, *step.as_node())) return std::nullopt;
        node = *step.as_node();
        continue;
      }
    } else {
      ContainerType type = at.is_unknown() ? ContainerType::unknown(0) : at.get_type();
      if (type == ContainerType::Tree) {
        if (const TreeID* n = step.as_node()) {
          if (!live_node(at, *n)) return std::nullopt;
          node = *n;
        } else if (const uint64_t* pos = step.as_seq()) {
          node = child_node(at, TreeParentId::root(), *pos);
          if (!node) return std::nullopt;
        } else {
          return std::nullopt;
        }
        continue;
      }
      const State* s = state_of(at);
      if (s == nullptr) return std::nullopt;
      if (const uint64_t* pos = step.as_seq()) {
        if (const auto* l = s->as<ListState>()) {
          if (const SevoValue* v = l->get(static_cast<size_t>(*pos))) next = *v;
        } else if (const auto* ml = s->as<MovableListState>()) {
          next = ml->get(static_cast<size_t>(*pos), ListIndexKind::User);
        }
      } else if (const InternalString* key = step.as_key()) {
        if (s->as<MapState>() != nullptr) next = map_entry(at, *key);
      }
    }
    if (!next || !next->is_container()) return std::nullopt;
    at = arena_.register_container(*next->as_container());
  }

  const Index& last = path.back();
  if (node) {
    if (const uint64_t* pos = last.as_seq()) {
      auto child = child_node(at, TreeParentId::node(*node), *pos);
      if (!child) return std::nullopt;
      return SevoValue(ContainerID::normal(child->peer, child->counter, ContainerType::Map));
    }
    at = meta_of(*node);
  }
  ContainerType type = at.is_unknown() ? ContainerType::unknown(0) : at.get_type();
  if (type == ContainerType::Tree) {
    if (const TreeID* n = last.as_node()) return SevoValue(ContainerID::normal(n->peer, n->counter, ContainerType::Map));
    return std::nullopt;
  }
  // Building a text's chunk tree from its loaded form changes no content, so
  // the read keeps the container flushed.
  auto* s = const_cast<State*>(state_of(at));
  if (s == nullptr) return std::nullopt;
  if (const uint64_t* pos = last.as_seq()) {
    if (const auto* l = s->as<ListState>()) {
      const SevoValue* v = l->get(static_cast<size_t>(*pos));
      return v ? std::optional<SevoValue>(*v) : std::nullopt;
    }
    if (const auto* ml = s->as<MovableListState>()) return ml->get(static_cast<size_t>(*pos), ListIndexKind::User);
    if (auto* text = s->as<RichtextState>()) {
      auto ch = text->core().text_of_unicode_range(*pos, 1);
      if (!ch || ch->empty()) return std::nullopt;
      return SevoValue(std::move(*ch));
    }
    return std::nullopt;
  }
  if (const InternalString* key = last.as_key()) {
    if (s->as<MapState>() != nullptr) return map_entry(at, *key);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- hierarchy

std::optional<std::optional<ContainerIdx>> DocState::known_parent(ContainerIdx idx) {
  auto id = arena_.get_container_id(idx);
  if (!id) return std::nullopt;
  if (id->is_root() && !id->is_mergeable()) return std::optional<ContainerIdx>();
  // A depth means the chain up to a root is known or resolvable, so asking
  // for the parent cannot fail.
  if (!arena_.container_depth(idx)) return std::nullopt;
  return arena_.get_parent(idx);
}

std::vector<ContainerIdx> DocState::existing_root_containers() {
  store_.inner().register_roots();
  std::vector<ContainerIdx> out;
  for (ContainerIdx idx : arena_.root_container_indices()) {
    auto id = arena_.get_container_id(idx);
    if (id && store_.contains_id(*id)) out.push_back(idx);
  }
  return out;
}

support::Result<void, SevoError> DocState::check_container_parent(ContainerIdx child,
                                                                   std::optional<ContainerIdx> expected,
                                                                   const EncodedParent& encoded) {
  ContainerID child_id = *arena_.get_container_id(child);
  std::optional<ContainerID> expected_id = expected ? arena_.get_container_id(*expected) : std::nullopt;
  auto debug = [](const std::optional<ContainerID>& id) { return id ? "Some(" + id->debug() + ")" : std::string("None"); };
  if (encoded.available && encoded.id != expected_id) {
    return support::fail(SevoError::decode_error("container " + child_id.debug() + " expects parent " +
                                                 debug(expected_id) + ", but its snapshot state encodes parent " +
                                                 debug(encoded.id)));
  }
  auto registered = known_parent(child);
  if (!registered) {
    arena_.set_parent(child, expected);
    return {};
  }
  if (*registered == expected) return {};
  std::optional<ContainerID> registered_id = *registered ? arena_.get_container_id(**registered) : std::nullopt;
  return support::fail(SevoError::decode_error("container " + child_id.debug() + " expects parent " +
                                               debug(expected_id) + ", but its registered parent is " +
                                               debug(registered_id)));
}

support::Result<ContainerSet, SevoError> DocState::collect_reachable_containers(const std::vector<ContainerIdx>& roots) {
  std::vector<std::pair<ContainerIdx, std::optional<ContainerIdx>>> stack;
  for (ContainerIdx root : roots) {
    auto id = arena_.get_container_id(root);
    if (!id) continue;
    std::optional<ContainerIdx> expected;
    if (auto m = id->parse_mergeable()) expected = arena_.register_container(m->parent);
    stack.emplace_back(root, expected);
  }
  ContainerSet visited;
  while (!stack.empty()) {
    auto [c, expected] = stack.back();
    stack.pop_back();
    bool is_new = visited.insert(c).second;
    std::optional<ContainerWrapper> temp;
    ContainerWrapper* w = store_.inner().slot(c);
    if (w == nullptr && store_.inner().load_stage() != LoadStage::AllLoaded) {
      if (auto id = arena_.get_container_id(c)) temp = store_.inner().read_stored(*id);
      if (temp) w = &*temp;
    }
    EncodedParent encoded;
    if (w != nullptr) encoded = EncodedParent{true, w->parent()};
    if (!is_new) {
      SUPPORT_TRY(check_container_parent(c, expected, encoded));
      continue;
    }
    SevoValue value;
    if (w != nullptr) {
      auto v = temp ? w->try_get_value(store_.context(c)) : w->peek_value(store_.context(c));
      if (!v) return support::propagate(std::move(v));
      value = std::move(*v);
    }
    SUPPORT_TRY(check_container_parent(c, expected, encoded));
    std::vector<ContainerID> children;
    if (value.as_list() != nullptr) {
      if (c.get_type() == ContainerType::Tree) {
        push_tree_meta(value, children, 0);
      } else {
        for (const SevoValue& v : value.as_list()->get()) {
          if (v.is_container()) children.push_back(*v.as_container());
        }
      }
    } else if (value.as_map() != nullptr) {
      for (const auto& [k, v] : value.as_map()->get()) {
        if (v.is_container()) children.push_back(*v.as_container());
      }
      if (auto id = arena_.get_container_id(c)) {
        for (auto& [key, child] : mergeable_children(*id, value)) children.push_back(std::move(child));
      }
    }
    for (const ContainerID& child : children) stack.emplace_back(arena_.register_container(child), c);
  }
  return visited;
}

support::Result<std::shared_ptr<const ContainerSet>, SevoError> DocState::alive_containers() {
  std::vector<ContainerIdx> roots = existing_root_containers();
  if (!in_txn_ && alive_cache_ && alive_cache_->frontiers == frontiers_ && alive_cache_->roots == roots) {
    return alive_cache_->set;
  }
  alive_cache_.reset();
  auto set = collect_reachable_containers(roots);
  if (!set) return support::propagate(std::move(set));
  for (ContainerIdx idx : *set) {
    auto id = arena_.get_container_id(idx);
    if (id && !store_.contains_id(*id)) store_.ensure_container(*id);
  }
  auto shared = std::make_shared<const ContainerSet>(std::move(*set));
  if (!in_txn_) {
    size_t estimate = 12 * shared->bucket_count() + 4 * roots.capacity();
    if (estimate <= 0x400000) alive_cache_ = AliveCache{frontiers_, existing_root_containers(), shared};
  }
  return shared;
}

void DocState::reset_to_empty() {
  frontiers_ = Frontiers();
  store_ = ContainerStore(arena_, config_, peer_);
  in_txn_ = false;
  changed_in_txn_.clear();
  dead_containers_cache_.clear();
  alive_cache_.reset();
  const bool was_recording = recording_;
  recording_ = false;
  recording_start_.reset();
  recorded_batches_.clear();
  events_.clear();
  if (was_recording) start_recording();
}

// ---------------------------------------------------------------- existence

std::optional<Index> DocState::child_index_in_parent(ContainerIdx parent, const ContainerID& child) {
  if (auto m = child.parse_mergeable()) return Index::key(InternalString(m->key));
  auto state = store_.get_container(parent);
  if (!state || *state == nullptr) return std::nullopt;
  if ((*state)->is_unknown()) return std::nullopt;
  return (*state)->base().get_child_index(child);
}

bool DocState::does_container_exist(const ContainerID& id) {
  if (id.is_root() && !id.is_mergeable()) return true;
  if (!id.is_mergeable()) {
    if (auto idx = arena_.id_to_idx(id); idx && arena_.container_depth(*idx)) return true;
    return store_.contains_id(id);
  }
  if (store_.contains_id(id)) return true;
  return is_container_alive(id);
}

bool DocState::is_container_alive(const ContainerID& id) {
  if (id.is_root() && !id.is_mergeable()) return true;
  if (!arena_.id_to_idx(id) && !id.is_mergeable() && !does_container_exist(id)) return false;
  ContainerIdx cur = arena_.register_container(id);
  for (size_t steps = 0; steps <= arena_.container_count(); ++steps) {
    auto parent = known_parent(cur);
    ContainerID cur_id = *arena_.get_container_id(cur);
    if (!parent || !*parent) return cur_id.is_root() && !cur_id.is_mergeable();
    if (!child_index_in_parent(**parent, cur_id)) return false;
    cur = **parent;
  }
  return false;
}

bool DocState::is_container_deleted(ContainerIdx idx) {
  if (dead_containers_cache_.count(idx) != 0) return true;
  std::vector<ContainerIdx> visited;
  bool mergeable_on_chain = false;
  bool deleted = true;
  ContainerIdx cur = idx;
  for (size_t steps = 0; steps <= arena_.container_count(); ++steps) {
    visited.push_back(cur);
    ContainerID cur_id = *arena_.get_container_id(cur);
    mergeable_on_chain = mergeable_on_chain || cur_id.is_mergeable();
    auto parent = known_parent(cur);
    if (!parent || !*parent) {
      deleted = !(cur_id.is_root() && !cur_id.is_mergeable());
      break;
    }
    if (!child_index_in_parent(**parent, cur_id)) break;
    cur = **parent;
  }
  if (deleted) {
    if (!mergeable_on_chain) dead_containers_cache_.insert(visited.begin(), visited.end());
    return true;
  }
  for (ContainerIdx v : visited) dead_containers_cache_.erase(v);
  return false;
}

template <class F>
auto DocState::read_without_decoding(ContainerIdx idx, F&& read) -> decltype(read(std::declval<ContainerWrapper&>())) {
  if (ContainerWrapper* w = store_.inner().slot(idx)) return read(*w);
  using R = decltype(read(std::declval<ContainerWrapper&>()));
  if (store_.inner().load_stage() == LoadStage::AllLoaded) return R{};
  auto id = arena_.get_container_id(idx);
  if (!id) return R{};
  auto temp = store_.inner().read_stored(*id);
  if (!temp) return R{};
  R result = read(*temp);
  if (temp->is_decoded() || temp->is_value_decoded()) store_.inner().put(idx, std::move(*temp));
  return result;
}

std::vector<SevoValue> DocState::get_list_values(ContainerIdx idx) {
  return read_without_decoding(idx, [&](ContainerWrapper& w) { return w.list_values(store_.context(idx)); });
}

std::vector<std::pair<InternalString, SevoValue>> DocState::get_map_entries(ContainerIdx idx) {
  return read_without_decoding(idx, [&](ContainerWrapper& w) { return w.map_entries(store_.context(idx)); });
}

size_t DocState::container_list_len(ContainerIdx idx) {
  return read_without_decoding(idx, [&](ContainerWrapper& w) { return w.list_len(store_.context(idx)); });
}

std::optional<SevoValue> DocState::container_list_get(ContainerIdx idx, size_t pos) {
  return read_without_decoding(idx, [&](ContainerWrapper& w) { return w.list_get(store_.context(idx), pos); });
}

size_t DocState::container_text_unicode_len(ContainerIdx idx) {
  return read_without_decoding(
      idx, [&](ContainerWrapper& w) { return w.text_unicode_len(store_.context(idx)).value_or(0); });
}

size_t DocState::container_text_len(ContainerIdx idx, uint8_t unit) {
  if (unit == 4) {
    auto state = store_.get_or_create_mut(idx);
    RichtextState* text = state ? (*state)->as<RichtextState>() : nullptr;
    return text ? static_cast<size_t>(text->len_event()) : 0;
  }
  return read_without_decoding(idx, [&](ContainerWrapper& w) {
    auto ctx = store_.context(idx);
    std::optional<size_t> len = unit == 0 ? w.text_utf8_len(ctx) : unit == 2 ? w.text_utf16_len(ctx) : w.text_unicode_len(ctx);
    return len.value_or(0);
  });
}

// ---------------------------------------------------------------- snapshots

bool DocState::can_import_snapshot() {
  if (in_txn_ || !arena_.can_import_snapshot() || store_.shallow_root_store() || !store_.inner().kv().is_empty()) {
    return false;
  }
  bool empty = true;
  store_.inner().for_each_wrapper([&](ContainerIdx, ContainerWrapper& w) {
    if (const State* s = w.decoded_state()) {
      empty = empty && s->is_empty();
    } else {
      empty = empty && w.lazy_len().value_or(0) <= 10;
    }
  });
  return empty;
}

SharedBytes DocState::export_state() {
  store_.inner().flush();
  return store_.inner().kv().export_all();
}

support::Result<void, SevoError> DocState::check_can_load_snapshot() {
  if (in_txn_) return support::fail(SevoError::decode_error("State is in txn"));
  if (!can_import_snapshot() || store_.shallow_root_store()) {
    return support::fail(SevoError::decode_error("State is not empty, cannot import snapshot directly"));
  }
  if (!frontiers_.empty()) {
    return support::fail(SevoError::decode_error("decode_snapshot: app state frontiers must be empty before import"));
  }
  return {};
}

support::Result<void, SevoError> DocState::import_state(SharedBytes bytes, const OpLog& history, InternalString origin) {
  SUPPORT_TRY(check_can_load_snapshot());
  auto stored = store_.inner().decode(std::move(bytes));
  if (!stored) return support::propagate(std::move(stored));
  // A version the history does not hold would stop later lookups.
  if (*stored) {
    if (auto known = history.frontiers_in_graph(**stored); !known) {
      reset_to_empty();
      return support::propagate(std::move(known));
    }
  }
  Frontiers target = history.dag().frontiers();
  record_loaded_state(std::move(origin), target);
  frontiers_ = std::move(target);
  return {};
}

support::Result<void, SevoError> DocState::import_shallow_state(SharedBytes shallow_root,
                                                               std::optional<SharedBytes> state,
                                                               const OpLog& history, InternalString origin) {
  SUPPORT_TRY(check_can_load_snapshot());
  auto fail = [&](SevoError e) {
    reset_to_empty();
    return support::fail(std::move(e));
  };
  InnerStore root(arena_, config_);
  auto start = root.decode(shallow_root);
  if (!start) return fail(start.error());
  const Frontiers& history_start = history.dag().shallow_since_frontiers();
  SharedBytes kept = shallow_root;
  if (!*start || !(**start == history_start)) {
    KvWrapper copy = root.kv().clone();
    copy.set(support::as_bytes(kFrontiersKey), SharedBytes(history_start.encode()));
    kept = copy.export_all();
  }
  std::optional<Frontiers> start_version = *start;
  store_.set_shallow_root_store(std::make_shared<ShallowRootStore>(history_start, kept, std::move(root)));
  if (auto layered = store_.inner().decode_layered(shallow_root, state ? *state : SharedBytes()); !layered) {
    return fail(layered.error());
  }
  Frontiers target;
  if (state) {
    target = history.dag().frontiers();
  } else if (start_version) {
    target = *start_version;
  } else {
    return fail(SevoError::decode_error("decode_snapshot: shallow root frontiers are missing"));
  }
  // A version the history does not hold would stop later lookups.
  if (auto known = history.frontiers_in_graph(target); !known) return fail(known.error());
  record_loaded_state(std::move(origin), target);
  frontiers_ = std::move(target);
  return {};
}

std::set<SharedBytes> DocState::alive_container_keys(const ContainerSet& alive) const {
  std::set<SharedBytes> keys;
  for (ContainerIdx idx : alive) {
    if (auto id = arena_.get_container_id(idx)) keys.insert(SharedBytes(id->to_bytes()));
  }
  return keys;
}

bool DocState::contains_unknown_kind(const ContainerSet& containers) {
  return std::any_of(containers.begin(), containers.end(), [](ContainerIdx idx) { return idx.is_unknown(); });
}

KvWrapper DocState::flushed_store_copy() {
  store_.inner().flush();
  return store_.inner().kv().clone();
}

SharedBytes DocState::export_state_over(const KvWrapper& root, std::set<SharedBytes> keys, const Frontiers& start) {
  store_.inner().flush();
  // Exporting compacts the store into one table before it is copied.
  (void)store_.inner().kv().export_all();
  store_.inner().load_all();
  store_.inner().for_each_wrapper([&](ContainerIdx idx, ContainerWrapper&) {
    auto id = arena_.get_container_id(idx);
    if (!id) return;
    // A container the start version's own op created is in the start's layer.
    if (!id->is_root() && start.contains(ID{id->peer(), id->counter()})) return;
    keys.insert(SharedBytes(id->to_bytes()));
  });
  KvWrapper copy = store_.inner().kv().clone();
  copy.remove_equal_entries(root);
  copy.keep_keys(keys);
  return copy.export_all();
}

SharedBytes DocState::export_shallow_root(const KvWrapper& root, const std::set<SharedBytes>& keys,
                                          const Frontiers& start) {
  root.keep_keys(keys);
  root.set(support::as_bytes(kFrontiersKey), SharedBytes(start.encode()));
  return root.export_all();
}

std::unique_ptr<DocState> DocState::fork_with_new_peer_id(std::weak_ptr<DocContext> doc, const SharedArena& arena,
                                                          const Configure& config) {
  auto peer = std::make_shared<std::atomic<uint64_t>>(0);
  auto forked = std::make_unique<DocState>(arena, config, peer, std::move(doc));
  forked->refresh_peer_id();
  auto decoded = forked->store_.inner().decode(export_state());
  if (!decoded) support::fatal("internal error: a fork cannot read the state it exported: " + decoded.error().message());
  forked->frontiers_ = frontiers_;
  return forked;
}

// ---------------------------------------------------------------- comparison

support::Result<std::optional<std::pair<ContainerID, SevoValue>>, SevoError> container_compare_value(
    State& state, const SharedArena& arena) {
  if (state.is_unknown()) {
    return support::fail(SevoError::unknown("internal error: a container of unknown kind has no comparable value"));
  }
  if (state.is_empty()) return std::optional<std::pair<ContainerID, SevoValue>>();
  auto id = arena.get_container_id(state.idx());
  if (!id) return support::fail(SevoError::unknown("internal error: a stored container the arena does not know"));
  RichtextState* text = state.as<RichtextState>();
  SevoValue value = text ? text->core().get_richtext_value() : state.get_value();
  return std::optional<std::pair<ContainerID, SevoValue>>(std::pair{std::move(*id), std::move(value)});
}

namespace {

std::string path_text(DocState& state, const ContainerID& id) {
  auto idx = state.arena().id_to_idx(id);
  auto path = idx ? state.container_path(*idx) : std::nullopt;
  if (!path) return "None";
  std::string out = "[";
  for (size_t i = 0; i < path->size(); ++i) {
    const Index& index = (*path)[i].second;
    if (i != 0) out += ", ";
    out += "(" + (*path)[i].first.to_string() + ", " + to_string(index) + ")";
  }
  return out + "]";
}

support::Result<std::unordered_map<ContainerID, SevoValue>, SevoError> compare_values(DocState& state) {
  std::unordered_map<ContainerID, SevoValue> out;
  std::optional<SevoError> failed;
  state.iter_and_decode_all([&](ContainerIdx, support::Result<State*, SevoError> decoded) {
    if (failed) return;
    if (!decoded) {
      failed = decoded.error();
      return;
    }
    auto value = container_compare_value(**decoded, state.arena());
    if (!value) {
      failed = value.error();
      return;
    }
    if (*value) out.insert_or_assign(std::move((*value)->first), std::move((*value)->second));
  });
  if (failed) return support::fail(std::move(*failed));
  return out;
}

}  // namespace

support::Result<void, SevoError> check_state_equal(DocState& a, DocState& b) {
  auto left = compare_values(a);
  if (!left) return support::propagate(std::move(left));
  auto right = compare_values(b);
  if (!right) return support::propagate(std::move(right));
  auto missing = [](DocState& holder, const ContainerID& id, const SevoValue& value) {
    return SevoError::unknown("id: " + id.to_string() + ", path: " + path_text(holder, id) +
                              " is missing, value=" + to_json(value));
  };
  for (auto& [id, value] : *left) {
    auto it = right->find(id);
    if (it == right->end()) return support::fail(missing(a, id, value));
    if (!(it->second == value)) {
      return support::fail(SevoError::unknown("[self!=other] id: " + id.to_string() + ", path: " + path_text(a, id) +
                                              ", self=" + to_json(value) + ", other=" + to_json(it->second)));
    }
    right->erase(it);
  }
  if (!right->empty()) {
    const auto& [id, value] = *right->begin();
    return support::fail(missing(b, id, value));
  }
  return {};
}

}  // namespace sevo
