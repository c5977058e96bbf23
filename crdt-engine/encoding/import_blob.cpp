#include "sevo/encoding/import_blob.h"

#include <atomic>
#include <memory>

#include "sevo/change_store/change_store.h"
#include "sevo/encoding/update_body.h"

namespace sevo {

support::Result<std::vector<Change>, SevoError> decode_oplog(const OpLog& oplog, const ParsedBlob& blob) {
  switch (blob.mode) {
    case EncodeMode::OutdatedRle:
    case EncodeMode::OutdatedSnapshot:
      return support::fail(SevoError::import_unsupported_encoding_mode());
    case EncodeMode::FastUpdates:
      return decode_updates(oplog, SharedBytes::copy_of(blob.body));
    case EncodeMode::FastSnapshot: break;
    case EncodeMode::Auto:
      return support::fail(SevoError::decode_error("Invalid import mode `Auto` in encoded blob"));
  }
  auto section = snapshot_oplog_section(blob.body);
  if (!section) return support::propagate(std::move(section));
  ChangeStore store = ChangeStore::new_mem(oplog.arena().share(), std::make_shared<std::atomic<int64_t>>(0));
  if (auto loaded = store.decode_all(*section); !loaded) return support::propagate(std::move(loaded));
  const VersionVector& known = oplog.dag().vv();
  std::vector<Change> out;
  store.visit_all_changes([&](const Change& change) { append_change_beyond(change, known, out); });
  sort_by_lamport(out);
  return out;
}

}  // namespace sevo
