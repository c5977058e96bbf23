#include "sevo/encoding/update_body.h"

#include <algorithm>

#include "sevo/change_store/block_codec.h"
#include "sevo/change_store/change_store.h"
#include "sevo/change_store/changes_block.h"
#include "sevo/encoding/export_blob.h"

namespace sevo {

void sort_by_lamport(std::vector<Change>& changes) {
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.lamport < b.lamport; });
}

support::Result<std::vector<Change>, SevoError> decode_updates(const VersionVector& known,
                                                               const SharedArena& arena,
                                                               const SharedBytes& body) {
  auto blocks = split_update_blocks(body.view());
  if (!blocks) return support::propagate(std::move(blocks));
  std::vector<Change> out;
  for (support::ByteView view : *blocks) {
    size_t from = static_cast<size_t>(view.data() - body.data());
    auto changes = decode_block(ChangesBlockBytes(body.slice(from, from + view.size())), arena);
    if (!changes) return support::propagate(std::move(changes));
    if (changes->empty()) continue;
    Counter seen = known.get_or_zero(changes->front().id.peer);
    for (Change& change : *changes) {
      if (trim_change_to_counter(change, seen)) out.push_back(std::move(change));
    }
  }
  sort_by_lamport(out);
  return out;
}

support::Result<std::vector<Change>, SevoError> decode_updates(const OpLog& oplog,
                                                               const SharedBytes& body) {
  return decode_updates(oplog.dag().vv(), oplog.arena(), body);
}

}  // namespace sevo
