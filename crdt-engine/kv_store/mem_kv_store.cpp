#include "sevo/kv_store/mem_kv_store.h"

#include <algorithm>
#include <limits>

#include "sevo/kv_store/sstable_iter.h"
#include "support/encoding.h"

namespace sevo {
namespace {

// Merges the scans of several tables, newest first: on equal keys the
// newest table wins and the older copies are skipped.
class TableMergeIterator {
 public:
  explicit TableMergeIterator(std::vector<SsTableIter> iters) : iters_(std::move(iters)) {}

  std::optional<KvEntry> next() {
    size_t best = kNone;
    ByteView best_key;
    for (size_t i = 0; i < iters_.size();) {
      auto k = iters_[i].peek_next_key_view();
      if (!k) {
        iters_.erase(iters_.begin() + static_cast<ptrdiff_t>(i));
        if (best != kNone && best > i) --best;
        continue;
      }
      if (best == kNone || bytes_less(*k, best_key)) {
        best = i;
        best_key = *k;
      } else if (SharedBytes::bytes_equal(*k, best_key)) {
        iters_[i].next();  // an older copy of the chosen key
        continue;          // look at this source again: its new key may matter
      }
      ++i;
    }
    if (best == kNone) return std::nullopt;
    return iters_[best].take_next();
  }

  std::optional<KvEntry> next_back() {
    size_t best = kNone;
    ByteView best_key;
    for (size_t i = 0; i < iters_.size();) {
      auto k = iters_[i].peek_back_key_view();
      if (!k) {
        iters_.erase(iters_.begin() + static_cast<ptrdiff_t>(i));
        if (best != kNone && best > i) --best;
        continue;
      }
      if (best == kNone || bytes_less(best_key, *k)) {
        best = i;
        best_key = *k;
      } else if (SharedBytes::bytes_equal(*k, best_key)) {
        iters_[i].next_back();
        continue;
      }
      ++i;
    }
    if (best == kNone) return std::nullopt;
    return iters_[best].take_back();
  }

 private:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<SsTableIter> iters_;
};

// Merges a memtable range with the tables below it; the memtable wins on
// equal keys. Each source keeps one looked-ahead entry per end; when one
// end of a source runs dry it takes the other end's looked-ahead entry, so
// scans consumed from both ends see every entry exactly once.
class StoreMergeIterator final : public KvScan {
 public:
  StoreMergeIterator(MemTable::const_iterator lo, MemTable::const_iterator hi, TableMergeIterator tables,
                     bool skip_tombstones)
      : lo_(lo), hi_(hi), tables_(std::move(tables)), skip_tombstones_(skip_tombstones) {}

  std::optional<KvEntry> next() override {
    for (;;) {
      if (!front_tab_) {
        front_tab_ = tables_.next();
        if (!front_tab_) front_tab_ = std::exchange(back_tab_, std::nullopt);
      }
      if (!front_mem_) {
        if (lo_ != hi_) {
          front_mem_ = *lo_++;
        } else {
          front_mem_ = std::exchange(back_mem_, std::nullopt);
        }
      }
      std::optional<KvEntry> out;
      if (front_mem_ && front_tab_) {
        auto c = SharedBytes::compare_bytes(front_mem_->first, front_tab_->first);
        if (c == 0) front_tab_.reset();
        out = c <= 0 ? std::exchange(front_mem_, std::nullopt) : std::exchange(front_tab_, std::nullopt);
      } else if (front_mem_) {
        out = std::exchange(front_mem_, std::nullopt);
      } else if (front_tab_) {
        out = std::exchange(front_tab_, std::nullopt);
      } else {
        return std::nullopt;
      }
      if (skip_tombstones_ && out->second.empty()) continue;
      return out;
    }
  }

  std::optional<KvEntry> next_back() override {
    for (;;) {
      if (!back_tab_) {
        back_tab_ = tables_.next_back();
        if (!back_tab_) back_tab_ = std::exchange(front_tab_, std::nullopt);
      }
      if (!back_mem_) {
        if (lo_ != hi_) {
          back_mem_ = *--hi_;
        } else {
          back_mem_ = std::exchange(front_mem_, std::nullopt);
        }
      }
      std::optional<KvEntry> out;
      if (back_mem_ && back_tab_) {
        auto c = SharedBytes::compare_bytes(back_mem_->first, back_tab_->first);
        if (c == 0) back_tab_.reset();
        out = c >= 0 ? std::exchange(back_mem_, std::nullopt) : std::exchange(back_tab_, std::nullopt);
      } else if (back_mem_) {
        out = std::exchange(back_mem_, std::nullopt);
      } else if (back_tab_) {
        out = std::exchange(back_tab_, std::nullopt);
      } else {
        return std::nullopt;
      }
      if (skip_tombstones_ && out->second.empty()) continue;
      return out;
    }
  }

 private:
  MemTable::const_iterator lo_, hi_;
  TableMergeIterator tables_;
  bool skip_tombstones_;
  std::optional<KvEntry> front_mem_, front_tab_, back_mem_, back_tab_;
};

size_t saturating_add(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

}  // namespace

std::string MemKvStore::debug_string() const {
  std::string s = "MemKvStore { mem_table: {";
  bool first = true;
  for (const auto& [k, v] : mem_table_) {
    s += (first ? "" : ", ") + support::to_hex(k) + ": " + support::to_hex(v);
    first = false;
  }
  s += "}, ss_table: [";
  for (size_t i = 0; i < ss_table_.size(); ++i) {
    s += (i ? ", " : "") + std::string("SsTable { bytes: ") + std::to_string(ss_table_[i]->export_all().size()) +
         ", blocks: " + std::to_string(ss_table_[i]->block_count()) + " }";
  }
  s += "], block_size: " + std::to_string(options_.block_size) +
       ", compression_type: " + std::to_string(static_cast<int>(options_.compression_type)) +
       ", should_encode_none: " + (options_.should_encode_none ? "true" : "false") + " }";
  return s;
}

std::optional<SharedBytes> MemKvStore::get(ByteView key) {
  if (auto it = mem_table_.find(key); it != mem_table_.end()) {
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  for (auto t = ss_table_.rbegin(); t != ss_table_.rend(); ++t) {
    if (auto v = (*t)->get(key)) {
      if (v->empty()) return std::nullopt;
      return v;
    }
  }
  return std::nullopt;
}

void MemKvStore::set(ByteView key, SharedBytes value) {
  if (key.empty()) return;
  mem_table_.insert_or_assign(SharedBytes::copy_of(key), std::move(value));
}

bool MemKvStore::compare_and_swap(ByteView key, const std::optional<SharedBytes>& expected, SharedBytes value) {
  if (key.empty()) return false;
  auto current = get(key);
  bool match = current.has_value() == expected.has_value() && (!current || *current == *expected);
  if (match) set(key, std::move(value));
  return match;
}

std::optional<SharedBytes> MemKvStore::remove(ByteView key) {
  auto old = get(key);
  set(key, SharedBytes());
  return old;
}

bool MemKvStore::contains_key(ByteView key) {
  if (key.empty()) return false;
  if (auto it = mem_table_.find(key); it != mem_table_.end()) return !it->second.empty();
  for (auto t = ss_table_.rbegin(); t != ss_table_.rend(); ++t) {
    if (auto v = (*t)->get(key)) return !v->empty();
  }
  return false;
}

std::unique_ptr<KvScan> MemKvStore::scan(const Bound& start, const Bound& end) {
  auto [lo, hi] = map_range(mem_table_, start, end);
  std::vector<SsTableIter> iters;
  for (auto t = ss_table_.rbegin(); t != ss_table_.rend(); ++t) iters.push_back(SsTableIter::new_scan(*t, start, end));
  return std::make_unique<StoreMergeIterator>(lo, hi, TableMergeIterator(std::move(iters)), true);
}

size_t MemKvStore::len() {
  auto it = scan(Bound::unbounded(), Bound::unbounded());
  size_t n = 0;
  while (it->next()) ++n;
  return n;
}

size_t MemKvStore::size() {
  size_t n = 0;
  for (const auto& [k, v] : mem_table_) n += k.size() + v.size();
  for (const auto& t : ss_table_) n += t->export_all().size();
  return n;
}

SharedBytes MemKvStore::export_all() {
  if (mem_table_.empty() && ss_table_.size() == 1) return ss_table_.front()->export_all();
  if (ss_table_.size() == 1) return export_with_encoded_block();
  return export_merged();
}

SharedBytes MemKvStore::finish_export(SsTableBuilder&& builder) {
  if (builder.is_empty()) return SharedBytes();
  mem_table_.clear();
  auto table = std::make_shared<const SsTable>(std::move(builder).build());
  ss_table_.assign(1, table);
  return table->export_all();
}

SharedBytes MemKvStore::export_merged() {
  SsTableBuilder builder(options_.block_size, options_.compression_type, options_.should_encode_none);
  std::vector<SsTableIter> iters;
  for (auto t = ss_table_.rbegin(); t != ss_table_.rend(); ++t) iters.push_back(SsTableIter::whole(*t));
  StoreMergeIterator it(mem_table_.begin(), mem_table_.end(), TableMergeIterator(std::move(iters)), false);
  while (auto kv = it.next()) builder.add(kv->first, kv->second);
  return finish_export(std::move(builder));
}

// Merges the memtable into the one table, carrying over whole the blocks no
// memtable key falls into (copied as stored when big enough).
SharedBytes MemKvStore::export_with_encoded_block() {
  const SsTable& table = *ss_table_.front();
  SsTableBuilder builder(options_.block_size, options_.compression_type, options_.should_encode_none);
  size_t t = table.export_all().size();
  size_t m = 0;
  for (const auto& [k, v] : mem_table_) m = saturating_add(m, saturating_add(k.size() + v.size(), 8));
  size_t want = saturating_add(saturating_add(t, std::min(std::max(t / 4, options_.block_size), m)),
                               options_.block_size);
  builder.reserve(std::max<size_t>(5, want));

  const size_t n = table.block_count();
  size_t bi = 0;
  auto block_at = [&](size_t i) {
    auto b = table.read_block(i);
    return b ? *b : empty_block();
  };
  auto mem = mem_table_.begin();
  while (mem != mem_table_.end()) {
    const auto& [k, v] = *mem;
    while (bi < n && bytes_less(table.meta()[bi].effective_last_key(), k)) builder.add_block(block_at(bi++));
    if (bi == n || bytes_less(k, table.meta()[bi].first_key)) {
      builder.add(k, v);
      ++mem;
      continue;
    }
    BlockIter it(block_at(bi));
    for (;;) {
      auto bk = it.peek_next_curr_key_view();
      if (!bk) break;
      if (mem == mem_table_.end()) {
        while (auto kv = it.take_next()) builder.add(kv->first, kv->second);
        break;
      }
      auto c = SharedBytes::compare_bytes(*bk, mem->first);
      if (c < 0) {
        auto kv = it.take_next();
        builder.add(kv->first, kv->second);
      } else if (c == 0) {
        builder.add(mem->first, mem->second);
        it.next();
        ++mem;
      } else {
        builder.add(mem->first, mem->second);
        ++mem;
      }
    }
    ++bi;
  }
  while (bi < n) builder.add_block(block_at(bi++));
  return finish_export(std::move(builder));
}

support::Result<void, SevoError> MemKvStore::import_all(SharedBytes bytes) {
  if (bytes.empty()) return {};
  auto table = SsTable::import_all(std::move(bytes), false);
  if (!table) return support::fail(std::move(table.error()));
  ss_table_.push_back(std::make_shared<const SsTable>(std::move(*table)));
  return {};
}

support::Result<void, SevoError> MemKvStore::import_all_unchecked(SharedBytes bytes) {
  if (bytes.empty()) return {};
  auto table = SsTable::import_all_unchecked(std::move(bytes));
  if (!table) return support::fail(std::move(table.error()));
  ss_table_.push_back(std::make_shared<const SsTable>(std::move(*table)));
  return {};
}

SharedKvStore MemKvStore::clone_store() {
  auto copy = std::make_unique<MemKvStore>(options_);
  copy->mem_table_ = mem_table_;
  for (const auto& t : ss_table_) copy->ss_table_.push_back(std::make_shared<const SsTable>(*t));
  return make_shared_store(std::move(copy));
}

}  // namespace sevo
