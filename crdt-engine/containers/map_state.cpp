#include "sevo/containers/map_state.h"

#include <algorithm>

#include "sevo/common/mergeable_marker.h"
#include "sevo/common/utf8.h"
#include "snapshot_columns.h"
#include "support/fatal.h"
#include "support/varint.h"

namespace sevo {

// ---- MapEntries ----

const MapValue* MapEntries::get(std::string_view key) const {
  if (large_) {
    auto it = large_->find(InternalString(key));
    return it == large_->end() ? nullptr : &it->second;
  }
  auto it = std::lower_bound(small_.begin(), small_.end(), key,
                             [](const auto& e, std::string_view k) { return e.first.as_str() < k; });
  return it != small_.end() && it->first.as_str() == key ? &it->second : nullptr;
}

std::optional<MapValue> MapEntries::insert(const InternalString& key, MapValue value) {
  if (large_) {
    auto [it, inserted] = large_->try_emplace(key, value);
    if (inserted) return std::nullopt;
    return std::exchange(it->second, std::move(value));
  }
  auto it = std::lower_bound(small_.begin(), small_.end(), key.as_str(),
                             [](const auto& e, std::string_view k) { return e.first.as_str() < k; });
  if (it != small_.end() && it->first == key) return std::exchange(it->second, std::move(value));
  if (small_.size() >= kSmallMax) {
    large_ = std::make_unique<Large>();
    for (auto& [k, v] : small_) large_->emplace(std::move(k), std::move(v));
    small_.clear();
    large_->emplace(key, std::move(value));
    return std::nullopt;
  }
  small_.insert(it, {key, std::move(value)});
  return std::nullopt;
}

std::optional<MapValue> MapEntries::remove(std::string_view key) {
  std::optional<MapValue> old;
  if (large_) {
    auto it = large_->find(InternalString(key));
    if (it == large_->end()) return std::nullopt;
    old = std::move(it->second);
    large_->erase(it);
    if (large_->size() <= kSmallMax) {
      for (auto& [k, v] : *large_) small_.emplace_back(k, std::move(v));
      large_.reset();
    }
    return old;
  }
  auto it = std::lower_bound(small_.begin(), small_.end(), key,
                             [](const auto& e, std::string_view k) { return e.first.as_str() < k; });
  if (it == small_.end() || it->first.as_str() != key) return std::nullopt;
  old = std::move(it->second);
  small_.erase(it);
  return old;
}

// ---- MapState ----

void MapState::child_insert(const ContainerID& id, const InternalString& key) {
  if (child_large_) {
    (*child_large_)[id] = key;
    return;
  }
  for (auto& [cid, k] : child_small_) {
    if (cid == id) {
      k = key;
      return;
    }
  }
  if (child_small_.size() >= 4) {
    child_large_ = std::make_unique<std::unordered_map<ContainerID, InternalString>>();
    for (auto& [cid, k] : child_small_) child_large_->emplace(cid, k);
    child_small_.clear();
    child_large_->emplace(id, key);
    return;
  }
  child_small_.emplace_back(id, key);
}

void MapState::child_remove(const ContainerID& id) {
  if (child_large_) {
    child_large_->erase(id);
    if (child_large_->size() < 5) {
      for (auto& [cid, k] : *child_large_) child_small_.emplace_back(cid, k);
      child_large_.reset();
    }
    return;
  }
  auto it = std::find_if(child_small_.begin(), child_small_.end(), [&](const auto& e) { return e.first == id; });
  if (it != child_small_.end()) child_small_.erase(it);
}

const InternalString* MapState::child_key(const ContainerID& id) const {
  if (child_large_) {
    auto it = child_large_->find(id);
    return it == child_large_->end() ? nullptr : &it->second;
  }
  for (const auto& [cid, k] : child_small_)
    if (cid == id) return &k;
  return nullptr;
}

std::optional<MapValue> MapState::insert(const InternalString& key, MapValue value) {
  bool now_present = value.value.has_value();
  if (now_present && value.value->is_container()) child_insert(*value.value->as_container(), key);
  std::optional<MapValue> old = entries_.insert(key, std::move(value));
  bool was_present = old && old->value.has_value();
  if (was_present && old->value->is_container()) {
    // The replaced child leaves the index unless the new value is that same child.
    const MapValue* now = entries_.get(key);
    if (!(now->value && *now->value == *old->value)) child_remove(*old->value->as_container());
  }
  if (now_present && !was_present) ++present_count_;
  if (!now_present && was_present) --present_count_;
  return old;
}

void MapState::remove(std::string_view key) {
  std::optional<MapValue> old = entries_.remove(key);
  if (old && old->value) {
    --present_count_;
    if (old->value->is_container()) child_remove(*old->value->as_container());
  }
}

const SevoValue* MapState::get(std::string_view key) const {
  const MapValue* v = entries_.get(key);
  return v && v->value ? &*v->value : nullptr;
}

std::optional<PeerID> MapState::get_last_edit_peer(std::string_view key) const {
  const MapValue* v = entries_.get(key);
  if (!v) return std::nullopt;
  return v->peer;
}

support::Result<LocalOpEffect, SevoError> MapState::apply_local_op(const RawOp& raw, const Op&) {
  const MapSet* set = std::get_if<MapSet>(&raw.content.v);
  if (!set) unreachable();
  LocalOpEffect effect;
  std::optional<MapValue> old = insert(set->key, MapValue{set->value, raw.id.lamport, raw.id.peer});
  if (old && old->value && old->value->is_container()) effect.removed_children.push_back(*old->value->as_container());
  return effect;
}

template <class Emit>
void MapState::apply_entries(MapDelta& delta, DiffApplyMode mode, Emit&& emit) {
  for (auto& [key, entry] : delta) {
    if (!entry) {
      support::check(mode == DiffApplyMode::Checkout, "assertion failed: mode == DiffApplyMode::Checkout");
      remove(key);
      emit(key, nullptr);
      continue;
    }
    if (mode == DiffApplyMode::Import || mode == DiffApplyMode::ImportGreaterUpdates) {
      const MapValue* e = entries_.get(key);
      if (e && e->wins_over(*entry)) continue;
    }
    insert(key, *entry);
    emit(key, &*entry);
  }
}

Diff MapState::apply_diff_and_convert(StateDiff diff, const ApplyContext& ctx) {
  MapDelta* delta = diff.as_map();
  if (!delta) unreachable();
  auto doc = ctx.upgrade();
  std::optional<ContainerID> own = doc->arena().get_container_id(idx_);
  if (!own) unreachable();
  ResolvedMapDelta out;
  apply_entries(*delta, ctx.mode, [&](const InternalString& key, const MapValue* r) {
    if (!r) {
      out.updated[key] = ResolvedMapValue{std::nullopt, IdLp{0, UINT32_MAX}};
      return;
    }
    std::optional<ValueOrHandler> v;
    if (r->value) v = doc->to_value_or_handler(translate_mergeable_marker_value(*own, key.as_str(), *r->value));
    out.updated[key] = ResolvedMapValue{std::move(v), r->idlp()};
  });
  return Diff(std::move(out));
}

support::Result<void, SevoError> MapState::apply_diff(StateDiff diff, const ApplyContext& ctx) {
  MapDelta* delta = diff.as_map();
  if (!delta) unreachable();
  apply_entries(*delta, ctx.mode, [](const InternalString&, const MapValue*) {});
  return {};
}

support::Result<void, SevoError> MapState::validate_diff_in_mode(const StateDiff& diff, DiffApplyMode mode) const {
  const MapDelta* delta = diff.as_map();
  if (delta == nullptr || mode == DiffApplyMode::Checkout) return {};
  for (const auto& [key, entry] : *delta) {
    if (!entry) {
      return support::fail(SevoError::unknown("map diff removes the key \"" + std::string(key.as_str()) +
                                              "\" outside a checkout"));
    }
  }
  return {};
}

Diff MapState::to_diff(DocContext& doc) const {
  std::optional<ContainerID> own = doc.arena().get_container_id(idx_);
  if (!own) unreachable();
  ResolvedMapDelta out;
  entries_.for_each([&](const InternalString& key, const MapValue& r) {
    std::optional<ValueOrHandler> v;
    if (r.value) v = doc.to_value_or_handler(translate_mergeable_marker_value(*own, key.as_str(), *r.value));
    out.updated[key] = ResolvedMapValue{std::move(v), r.idlp()};
  });
  return Diff(std::move(out));
}

SevoValue MapState::get_value() const {
  ValueMap m;
  m.reserve(present_count_);
  entries_.for_each([&](const InternalString& key, const MapValue& r) {
    if (r.value) m.emplace(std::string(key.as_str()), *r.value);
  });
  return SevoValue(std::move(m));
}

std::optional<Index> MapState::get_child_index(const ContainerID& child) const {
  const InternalString* k = child_key(child);
  if (!k) return std::nullopt;
  return Index::key(*k);
}

std::vector<ContainerID> MapState::get_child_containers() const {
  std::vector<ContainerID> out;
  entries_.for_each([&](const InternalString&, const MapValue& r) {
    if (r.value && r.value->is_container()) out.push_back(*r.value->as_container());
  });
  return out;
}

bool MapState::contains_child(const ContainerID& child) const { return child_key(child) != nullptr; }

std::unique_ptr<ContainerState> MapState::fork(const Configure&) const {
  auto s = std::make_unique<MapState>(idx_);
  s->entries_ = entries_;
  s->child_small_ = child_small_;
  if (child_large_) s->child_large_ = std::make_unique<std::unordered_map<ContainerID, InternalString>>(*child_large_);
  s->present_count_ = present_count_;
  return s;
}

// ---- snapshot ----

namespace {

constexpr std::string_view kStateContext = "Decode map state failed";

void write_str(support::Bytes& out, std::string_view s) {
  support::write_uleb(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

void MapState::encode_snapshot(support::Bytes& out) const {
  // Values in key order, so that equal states give equal bytes.
  support::write_uleb(out, present_count_);
  std::vector<std::string_view> deleted;
  PeerRegister peers;
  entries_.for_each([&](const InternalString& key, const MapValue& r) {
    if (r.value) {
      write_str(out, key.as_str());
      r.value->write_compact(out);
    } else {
      deleted.push_back(key.as_str());
    }
    peers.register_peer(r.peer);
  });
  support::write_uleb(out, deleted.size());
  for (std::string_view k : deleted) write_str(out, k);
  peers.write(out);
  entries_.for_each([&](const InternalString&, const MapValue& r) {
    support::write_uleb(out, peers.register_peer(r.peer));
    support::write_uleb(out, r.lamp);
  });
}

namespace {

// A string as the value section writes it; none on any fault.
std::optional<std::string_view> read_str(support::ByteReader& in) {
  auto n = in.uleb();
  if (!n || *n > in.remaining()) return std::nullopt;
  auto b = in.take(static_cast<size_t>(*n));
  if (!b) return std::nullopt;
  std::string_view s = support::as_chars(*b);
  if (!is_valid_utf8(s)) return std::nullopt;
  return s;
}

}  // namespace

support::Result<std::pair<SevoValue, support::ByteView>, SevoError> MapState::decode_value(support::ByteView bytes) {
  auto fail = [] { return support::fail(SevoError::decode_error("Decode map value failed")); };
  support::ByteReader in(bytes);
  auto n = in.uleb();
  if (!n) return fail();
  ValueMap m;
  for (uint64_t i = 0; i < *n; ++i) {
    auto key = read_str(in);
    if (!key) return fail();
    auto v = SevoValue::read_compact(in);
    if (!v) return fail();
    m.insert_or_assign(std::string(*key), std::move(*v));
  }
  return std::pair<SevoValue, support::ByteView>(SevoValue(std::move(m)), in.rest());
}

support::Result<MapState, SevoError> MapState::decode_snapshot_fast(ContainerIdx idx, const SevoValue& value,
                                                                    support::ByteView rest) {
  using snapshot::decode_failure;
  const SevoMapValue* values = value.as_map();
  if (!values) unreachable();
  support::ByteReader in(rest);
  std::map<InternalString, bool> keys;  // key -> deleted
  auto m = in.uleb();
  if (!m) return support::fail(SevoError::decode_error("Decode map keys_with_none_value failed"));
  for (uint64_t i = 0; i < *m; ++i) {
    auto k = read_str(in);
    if (!k) return support::fail(SevoError::decode_error("Decode map keys_with_none_value failed"));
    keys[InternalString(*k)] = true;
  }
  auto peers = decode_peer_table(kStateContext, in);
  if (!peers) return support::fail(peers.error());
  for (const auto& [k, _] : values->get()) keys.try_emplace(InternalString(k), false);
  MapState state(idx);
  for (const auto& [key, deleted] : keys) {
    auto peer_idx = in.uleb();
    if (!peer_idx) return support::fail(decode_failure(kStateContext, ": invalid integer"));
    auto lamport = in.uleb();
    if (!lamport) return support::fail(decode_failure(kStateContext, ": invalid integer"));
    if (*lamport > UINT32_MAX) return support::fail(decode_failure(kStateContext, ": lamport overflow"));
    auto peer = decode_peer(kStateContext, *peers, *peer_idx);
    if (!peer) return support::fail(peer.error());
    MapValue r{std::nullopt, static_cast<Lamport>(*lamport), *peer};
    if (!deleted) r.value = values->get().find(key.as_str())->second;
    state.insert(key, std::move(r));
  }
  if (!in.at_end()) return support::fail(SevoError::decode_error(std::string(kStateContext)));
  return state;
}

// ---- diff calculator ----

void MapDiffCalculator::start_tracking(DiffApplyMode mode) {
  changed_.clear();
  mode_ = mode;
}

void MapDiffCalculator::apply_change(const RichOp& op) {
  if (mode_ == DiffApplyMode::Checkout) return;
  const MapSet* set = op.op->content.as_map();
  if (!set) support::fatal("called `Option::unwrap()` on a `None` value");
  MapValue candidate{set->value, op.lamport_start(), op.peer};
  auto it = changed_.find(set->key);
  if (it != changed_.end()) {
    if (it->second.wins_over(candidate)) return;
    it->second = std::move(candidate);
    return;
  }
  changed_.emplace(set->key, std::move(candidate));
}

MapDelta MapDiffCalculator::take_changed() {
  MapDelta out;
  for (auto& [k, v] : changed_) out.emplace(k, std::move(v));
  changed_.clear();
  mode_ = DiffApplyMode::Checkout;
  return out;
}

MapDelta MapDiffCalculator::diff_between(const std::unordered_map<InternalString, MapValue>& from,
                                         std::unordered_map<InternalString, MapValue> to) {
  MapDelta out;
  for (const auto& [key, old] : from) {
    auto it = to.find(key);
    if (it == to.end()) {
      out.emplace(key, std::nullopt);
      continue;
    }
    MapValue now = std::move(it->second);
    to.erase(it);
    // Only an identical register is left out. Equal values written by
    // different ops still travel, so that every replica ends with the same
    // register (the same last editor and the same snapshot bytes).
    if (old == now) continue;
    out.emplace(key, std::move(now));
  }
  for (auto& [key, now] : to) out.emplace(key, std::move(now));
  return out;
}

void MapDiffCalculator::finish_this_round() {
  changed_.clear();
  mode_ = DiffApplyMode::Checkout;
}

}  // namespace sevo
