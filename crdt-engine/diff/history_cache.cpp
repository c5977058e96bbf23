#include "sevo/diff/history_cache.h"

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
