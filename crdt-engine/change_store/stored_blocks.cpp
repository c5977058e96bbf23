#include "sevo/change_store/stored_blocks.h"

#include "sevo/change_store/block_header.h"

namespace sevo {
namespace {

constexpr size_t kBlockKeyLen = 12;

Bound key_bound(ID id, bool included) {
  Bytes k = id.to_bytes();
  return included ? Bound::included(ByteView(k)) : Bound::excluded(ByteView(k));
}

}  // namespace

std::optional<StoredBlock> stored_block_at_or_before(KvStore& kv, PeerID peer, Counter counter) {
  auto scan = kv.scan(Bound::unbounded(), key_bound(ID{peer, counter}, true));
  while (auto kv_pair = scan->next_back()) {
    if (kv_pair->first.size() != kBlockKeyLen) continue;
    ID id = ID::from_bytes(kv_pair->first);
    if (id.peer != peer) return std::nullopt;
    return StoredBlock{id, std::move(kv_pair->second)};
  }
  return std::nullopt;
}

std::optional<StoredBlock> stored_block_by_lamport(KvStore& kv, PeerID peer, Counter counter_end, Lamport lamport) {
  auto scan = kv.scan(key_bound(ID{peer, 0}, true), key_bound(ID{peer, counter_end}, false));
  while (auto kv_pair = scan->next_back()) {
    if (kv_pair->first.size() != kBlockKeyLen) continue;
    auto ranges = read_block_ranges(kv_pair->second);
    if (!ranges) continue;  // unreadable: the previous block may still answer
    if (ranges->lamport_start <= lamport) return StoredBlock{ID::from_bytes(kv_pair->first), std::move(kv_pair->second)};
  }
  return std::nullopt;
}

}  // namespace sevo
