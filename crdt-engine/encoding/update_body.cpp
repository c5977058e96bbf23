#include "sevo/encoding/update_body.h"

#include <algorithm>
#include <limits>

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

namespace {

ChangeStore fresh_store(const OpLog& oplog) {
  return ChangeStore::new_mem(oplog.arena().share(), oplog.configure().merge_interval_in_s);
}

}  // namespace

void write_updates_since(const OpLog& oplog, const VersionVector& from, support::Bytes& out) {
  ChangeStore exported = fresh_store(oplog);
  const ImVersionVector& shallow = oplog.dag().shallow_since_vv();
  for (const auto& [peer, end] : oplog.dag().vv()) {
    Counter start = std::max({from.get_or_zero(peer), Counter{0}, shallow.get_or_zero(peer)});
    if (start >= end) continue;
    oplog.change_store().copy_range_into(exported, peer, start, end);
  }
  exported.export_blocks(out);
}

void write_updates_in_spans(const OpLog& oplog, const std::vector<IdSpan>& spans, support::Bytes& out) {
  ChangeStore exported = fresh_store(oplog);
  for (const IdSpan& span : spans) {
    int64_t start = span.counter.start;
    int64_t end = span.counter.end;
    if (end < start) {
      int64_t reversed_start = end + 1;
      end = start + 1;
      start = reversed_start;
    }
    if (end <= 0 || start >= end) continue;
    start = std::max<int64_t>(start, 0);
    end = std::min<int64_t>(end, std::numeric_limits<Counter>::max());
    oplog.change_store().copy_range_into(exported, span.peer, static_cast<Counter>(start),
                                         static_cast<Counter>(end));
  }
  exported.export_blocks(out);
}

}  // namespace sevo
