#pragma once
// The history of map keys, indexed so that the latest write of every key
// that a version contains is found by walking backwards once per key.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "sevo/changes/change.h"
#include "sevo/common/error.h"
#include "sevo/event/map_delta.h"
#include "sevo/oplog/oplog.h"
#include "sevo/versions/version_vector.h"
#include "support/result.h"

namespace sevo {

class MapHistoryCache {
 public:
  // Records one op of a map container; any other content is refused.
  support::Result<std::monostate, SevoError> insert(const RichOp& op);
  // Every map op of the op log's stored changes.
  support::Result<std::monostate, SevoError> build_from(const OpLog& oplog);
  // Seeds a key's register from a state the history starts at; such an
  // entry counts as part of every version.
  void insert_stored(ContainerIdx container, const InternalString& key, MapValue value, Counter counter);

  // Key -> latest register among the container's ops that `vv` contains.
  // Keys without such an op are absent; a deletion gives an absent value.
  support::Result<std::unordered_map<InternalString, MapValue>, SevoError> latest_at_vv(ContainerIdx container,
                                                                                      const VersionVector& vv,
                                                                                      const OpLog& oplog) const;

  size_t len() const { return entries_.size(); }

 private:
  struct Entry {
    uint32_t container = 0;
    uint32_t key = 0;
    Lamport lamport = 0;
    PeerID peer = 0;
    Counter counter = 0;
    std::shared_ptr<const std::optional<SevoValue>> stored;
    auto order() const { return std::tuple(container, key, lamport, peer); }
    friend bool operator<(const Entry& a, const Entry& b) { return a.order() < b.order(); }
  };
  uint32_t key_position(const InternalString& key);

  std::vector<InternalString> keys_;
  std::unordered_map<InternalString, uint32_t> key_index_;
  std::set<Entry> entries_;
};

}  // namespace sevo
