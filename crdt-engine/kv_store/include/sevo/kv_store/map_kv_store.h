#pragma once
// A key-value store over one plain sorted map: no tables, no tombstones
// (an empty value is a value, an empty key a key), and a compact
// prefix-compressed export format of its own:
//
//   first entry:  uleb key_len, key, uleb value_len, value
//   later entry:  u8 shared_prefix, uleb suffix_len, suffix, uleb value_len, value
#include <map>

#include "sevo/kv_store/kv_store.h"

namespace sevo {

class MapKvStore final : public KvStore {
 public:
  std::string debug_string() const override;
  std::optional<SharedBytes> get(ByteView key) override;
  void set(ByteView key, SharedBytes value) override;
  bool compare_and_swap(ByteView key, const std::optional<SharedBytes>& expected, SharedBytes value) override;
  std::optional<SharedBytes> remove(ByteView key) override;
  bool contains_key(ByteView key) override { return map_.count(key) != 0; }
  std::unique_ptr<KvScan> scan(const Bound& start, const Bound& end) override;
  size_t len() override { return map_.size(); }
  bool is_empty() override { return map_.empty(); }
  size_t size() override;
  SharedBytes export_all() override;
  // Inserts every entry read; entries read before a fault stay inserted.
  support::Result<void, SevoError> import_all(SharedBytes bytes) override;
  support::Result<void, SevoError> import_all_unchecked(SharedBytes bytes) override { return import_all(bytes); }
  SharedKvStore clone_store() override;

 private:
  std::map<SharedBytes, SharedBytes, BytesLess> map_;
};

}  // namespace sevo
