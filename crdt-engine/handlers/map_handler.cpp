#include "sevo/handlers/map_handler.h"

#include "sevo/common/mergeable_marker.h"
#include "sevo/handlers/handler.h"

namespace sevo {
namespace {

SevoError misuse_inner_state() { return SevoError::misuse_detached_container("inner_state"); }

// The wrapper of the map, loaded from the store's bytes on first use; null
// when the container has no state.
template <class F>
auto read_wrapper(const BasicHandler& basic, F&& f) {
  return basic.doc()->with_state([&](DocState& state) {
    ContainerWrapper* w = state.store().inner().get_mut(basic.idx());
    return f(w, state.store().context(basic.idx()));
  });
}

}  // namespace

MapHandler MapHandler::new_detached() { return MapHandler(std::make_shared<Record>()); }

ContainerID MapHandler::id() const {
  return is_attached() ? basic().id() : detached_placeholder_id(ContainerType::Map);
}

std::string MapHandler::debug() const {
  return is_attached() ? "MapHandler " + basic().id().to_string() : "MapHandler Detached";
}

// ---- reads ----

std::optional<SevoValue> MapHandler::get(std::string_view key) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    auto it = record().value.find(std::string(key));
    if (it == record().value.end()) return std::nullopt;
    return it->second.to_value();
  }
  auto raw = basic().doc()->with_state(
      [&](DocState& state) { return state.store().get_map_value(basic().idx(), key); });
  if (!raw) return std::nullopt;
  return translate_mergeable_marker_value(basic().id(), key, std::move(*raw));
}

std::optional<ValueOrHandler> MapHandler::get_(std::string_view key) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    auto it = record().value.find(std::string(key));
    if (it == record().value.end()) return std::nullopt;
    return it->second;
  }
  auto value = get(key);
  if (!value) return std::nullopt;
  return value_to_value_or_handler(basic().doc(), std::move(*value));
}

support::Result<Handler, SevoError> MapHandler::get_child_handler(std::string_view key) const {
  auto item = get_(key);
  if (!item) return support::fail(SevoError::arg_err("Key " + std::string(key) + " does not exist"));
  if (const Handler* h = as_handler(*item)) return *h;
  return support::fail(SevoError::arg_err("Expected Handler but found " + debug_value(item->to_value())));
}

size_t MapHandler::len() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    return record().value.size();
  }
  return read_wrapper(basic(), [](ContainerWrapper* w, const DecodeContext& ctx) -> size_t {
    return w ? w->map_len(ctx) : 0;
  });
}

std::vector<InternalString> MapHandler::keys() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    std::vector<InternalString> out;
    for (const auto& [k, v] : record().value) out.emplace_back(k);
    return out;
  }
  return read_wrapper(basic(), [](ContainerWrapper* w, const DecodeContext& ctx) {
    return w ? w->map_keys(ctx) : std::vector<InternalString>{};
  });
}

std::vector<ValueOrHandler> MapHandler::values() const {
  std::vector<ValueOrHandler> out;
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    for (const auto& [k, v] : record().value) out.push_back(v);
    return out;
  }
  auto entries = basic().doc()->with_state([&](DocState& state) { return state.get_map_entries(basic().idx()); });
  for (auto& [k, v] : entries) {
    out.push_back(value_to_value_or_handler(basic().doc(), translate_mergeable_marker_value(basic().id(), k, v)));
  }
  return out;
}

std::optional<PeerID> MapHandler::get_last_editor(std::string_view key) const {
  if (!is_attached()) return std::nullopt;
  auto peer = basic().with_state([&](State& s) -> std::optional<PeerID> {
    const MapState* map = s.as<MapState>();
    return map ? map->get_last_edit_peer(key) : std::nullopt;
  });
  return peer ? *peer : std::nullopt;
}

support::Result<SevoValue, SevoError> MapHandler::get_deep_value_with_id() const {
  if (!is_attached()) return support::fail(SevoError::misuse_detached_container("get_deep_value_with_id"));
  return basic().get_deep_value_with_id();
}

SevoValue MapHandler::get_value() const {
  if (is_attached()) return basic().get_value();
  std::lock_guard<std::mutex> lock(record().mutex);
  ValueMap map;
  for (const auto& [k, v] : record().value) map.emplace(k, v.to_value());
  return SevoValue(std::move(map));
}

SevoValue MapHandler::get_deep_value() const {
  if (is_attached()) return basic().get_deep_value();
  std::lock_guard<std::mutex> lock(record().mutex);
  ValueMap map;
  for (const auto& [k, v] : record().value) map.emplace(k, to_deep_value(v));
  return SevoValue(std::move(map));
}

// ---- edits ----

support::Result<void, SevoError> MapHandler::insert(std::string_view key, SevoValue value) const {
  if (!is_attached()) {
    auto ok = ensure_no_regular_container_value(value);
    if (!ok) return ok;
    std::lock_guard<std::mutex> lock(record().mutex);
    record().value.insert_or_assign(std::string(key), ValueOrHandler(std::move(value)));
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return insert_with_txn(txn, key, std::move(value)); });
}

support::Result<void, SevoError> MapHandler::insert_always(std::string_view key, SevoValue value) const {
  if (!is_attached()) return insert(key, std::move(value));
  return run_in_txn(*basic().doc(),
                    [&](Transaction& txn) { return insert_steps(txn, key, std::move(value), false); });
}

support::Result<void, SevoError> MapHandler::insert_with_txn(Transaction& txn, std::string_view key,
                                                             SevoValue value) const {
  return insert_steps(txn, key, std::move(value), true);
}

support::Result<void, SevoError> MapHandler::insert_steps(Transaction& txn, std::string_view key, SevoValue value,
                                                          bool skip_equal) const {
  auto ok = ensure_no_regular_container_value(value);
  if (!ok) return ok;
  if (skip_equal) {
    auto current = get(key);
    if (current && *current == value) return {};
  }
  if (!is_attached()) return support::fail(misuse_inner_state());
  InternalString k(key);
  return txn.apply_local_op(basic().idx(), RawOpContent{MapSet{k, value}},
                            EventHint{EventHint::Map{k, value}}, *basic().doc());
}

support::Result<void, SevoError> MapHandler::delete_(std::string_view key) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    record().value.erase(std::string(key));
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return delete_with_txn(txn, key); });
}

support::Result<void, SevoError> MapHandler::delete_with_txn(Transaction& txn, std::string_view key) const {
  if (!is_attached()) return support::fail(misuse_inner_state());
  InternalString k(key);
  return txn.apply_local_op(basic().idx(), RawOpContent{MapSet{k, std::nullopt}},
                            EventHint{EventHint::Map{k, std::nullopt}}, *basic().doc());
}

support::Result<void, SevoError> MapHandler::clear() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    record().value.clear();
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return clear_with_txn(txn); });
}

support::Result<void, SevoError> MapHandler::clear_with_txn(Transaction& txn) const {
  if (!is_attached()) return support::fail(misuse_inner_state());
  // Deleted keys keep their entry in the state and are deleted again, so
  // that a concurrent set of such a key loses to the clear as well.
  auto keys = basic().with_state([](State& s) {
    std::vector<InternalString> out;
    if (const MapState* map = s.as<MapState>()) {
      map->entries().for_each([&](const InternalString& k, const auto&) { out.push_back(k); });
    }
    return out;
  });
  if (!keys) return support::propagate(std::move(keys));
  for (const InternalString& k : *keys) {
    auto r = delete_with_txn(txn, k.as_str());
    if (!r) return r;
  }
  return {};
}

support::Result<Handler, SevoError> MapHandler::insert_container(std::string_view key, const Handler& child) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    if (detached_holds(child, shared_record().get())) {
      return support::fail(SevoError::arg_err("Cannot insert a container into itself"));
    }
    record().value.insert_or_assign(std::string(key), value_or_handler(child));
    return child;
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return insert_container_with_txn(txn, key, child); });
}

support::Result<Handler, SevoError> MapHandler::insert_container_with_txn(Transaction& txn, std::string_view key,
                                                                          const Handler& child) const {
  if (!is_attached()) return support::fail(misuse_inner_state());
  auto own = ensure_not_copied_into_itself(basic(), child);
  if (!own) return support::propagate(std::move(own));
  ContainerID new_id = ContainerID::normal(txn.peer(), txn.next_counter(), child.c_type());
  InternalString k(key);
  auto r = txn.apply_local_op(basic().idx(), RawOpContent{MapSet{k, SevoValue(new_id)}},
                              EventHint{EventHint::Map{k, SevoValue(new_id)}}, *basic().doc());
  if (!r) return support::propagate(std::move(r));
  return child.attach(txn, basic(), new_id);
}

// ---- mergeable children ----

support::Result<Handler, SevoError> MapHandler::ensure_mergeable(std::string_view key, ContainerType kind) const {
  if (!is_attached()) return support::fail(SevoError::misuse_detached_container("ensure_mergeable_container"));
  auto raw = basic().doc()->with_state(
      [&](DocState& state) { return state.store().get_map_value(basic().idx(), key); });
  if (raw && !raw->is_null() && !parse_mergeable_marker(basic().id(), key, *raw)) {
    return support::fail(SevoError::arg_err("Cannot create a mergeable " + kind.to_string() + " at key " +
                                            quoted(key) + ": the key already holds a non-mergeable value"));
  }
  ContainerID child = ContainerID::new_mergeable(basic().id(), key, kind);
  SevoValue marker = mergeable_marker(basic().id(), key, kind);
  if (!raw || *raw != marker) {
    auto r = insert(key, marker);
    if (!r) return support::propagate(std::move(r));
  }
  Handler h = Handler::new_attached(child, basic().doc());
  if (h.c_type() != kind) {
    return support::fail(
        SevoError::arg_err("Expected value type " + kind.to_string() + " but found " + h.c_type().to_string()));
  }
  return h;
}

namespace {
template <class T>
support::Result<T, SevoError> narrow(support::Result<Handler, SevoError> r) {
  if (!r) return support::propagate(std::move(r));
  return *r->as<T>();
}
}  // namespace

support::Result<MapHandler, SevoError> MapHandler::ensure_mergeable_map(std::string_view key) const {
  return narrow<MapHandler>(ensure_mergeable(key, ContainerType::Map));
}
support::Result<ListHandler, SevoError> MapHandler::ensure_mergeable_list(std::string_view key) const {
  return narrow<ListHandler>(ensure_mergeable(key, ContainerType::List));
}
support::Result<TextHandler, SevoError> MapHandler::ensure_mergeable_text(std::string_view key) const {
  return narrow<TextHandler>(ensure_mergeable(key, ContainerType::Text));
}
support::Result<TreeHandler, SevoError> MapHandler::ensure_mergeable_tree(std::string_view key) const {
  return narrow<TreeHandler>(ensure_mergeable(key, ContainerType::Tree));
}
support::Result<CounterHandler, SevoError> MapHandler::ensure_mergeable_counter(std::string_view key) const {
  return narrow<CounterHandler>(ensure_mergeable(key, ContainerType::Counter));
}
support::Result<MovableListHandler, SevoError> MapHandler::ensure_mergeable_movable_list(std::string_view key) const {
  return narrow<MovableListHandler>(ensure_mergeable(key, ContainerType::MovableList));
}

// ---- attach ----

support::Result<MapHandler, SevoError> MapHandler::attach(Transaction& txn, const BasicHandler& parent,
                                                          const ContainerID& new_id) const {
  std::shared_ptr<DocInner> doc = is_attached() ? basic().doc() : parent.doc();
  MapHandler target{BasicHandler(new_id, doc)};
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    for (const auto& [k, item] : record().value) {
      if (const Handler* child = as_handler(item)) {
        auto r = target.insert_container_with_txn(txn, k, *child);
        if (!r) return support::propagate(std::move(r));
      } else {
        auto r = target.insert_with_txn(txn, k, *item.value());
        if (!r) return support::propagate(std::move(r));
      }
    }
    record().attached = target.basic();
    return target;
  }
  SevoValue value = get_value();
  if (const auto* map = value.as_map()) {
    for (const auto& [k, v] : map->get()) {
      if (const ContainerID* child = v.as_container()) {
        auto r = target.insert_container_with_txn(txn, k, Handler::new_attached(*child, doc));
        if (!r) return support::propagate(std::move(r));
      } else {
        auto r = target.insert_with_txn(txn, k, v);
        if (!r) return support::propagate(std::move(r));
      }
    }
  }
  return target;
}

std::optional<MapHandler> MapHandler::get_attached() const {
  auto basic = attached_form();
  if (!basic) return std::nullopt;
  return MapHandler(std::move(*basic));
}

}  // namespace sevo
