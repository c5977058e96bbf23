#pragma once
// The engine's key-value store: a memtable of recent writes over a list of
// immutable sorted tables. An empty value is a tombstone. Export writes the
// whole live content as one sorted-table file and compacts the store into
// that single table; import adds a file as the newest table.
#include <map>
#include <memory>
#include <vector>

#include "sevo/kv_store/kv_store.h"
#include "sevo/kv_store/sstable.h"

namespace sevo {

using MemTable = std::map<SharedBytes, SharedBytes, BytesLess>;

class MemKvStore final : public KvStore {
 public:
  struct Options {
    size_t block_size = kDefaultBlockSize;
    CompressionType compression_type = CompressionType::kLz4;
    bool should_encode_none = false;
  };
  MemKvStore() : MemKvStore(Options{}) {}
  explicit MemKvStore(Options options) : options_(options) {}

  std::string debug_string() const override;
  std::optional<SharedBytes> get(ByteView key) override;
  void set(ByteView key, SharedBytes value) override;
  bool compare_and_swap(ByteView key, const std::optional<SharedBytes>& expected, SharedBytes value) override;
  std::optional<SharedBytes> remove(ByteView key) override;
  bool contains_key(ByteView key) override;
  std::unique_ptr<KvScan> scan(const Bound& start, const Bound& end) override;
  size_t len() override;
  bool is_empty() override { return len() == 0; }
  size_t size() override;
  SharedBytes export_all() override;
  support::Result<void, SevoError> import_all(SharedBytes bytes) override;
  support::Result<void, SevoError> import_all_unchecked(SharedBytes bytes) override;
  SharedKvStore clone_store() override;

  size_t table_count() const { return ss_table_.size(); }
  const std::vector<std::shared_ptr<const SsTable>>& tables() const { return ss_table_; }

 private:
  SharedBytes export_with_encoded_block();
  SharedBytes export_merged();
  SharedBytes finish_export(SsTableBuilder&& builder);

  std::vector<std::shared_ptr<const SsTable>> ss_table_;  // oldest first
  MemTable mem_table_;
  Options options_;
};

}  // namespace sevo
