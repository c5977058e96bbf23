#pragma once
// The sorted byte-keyed store interface of the engine, and the shared,
// lock-guarded handles stores live behind.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sevo/common/error.h"
#include "sevo/kv_store/bound.h"
#include "sevo/kv_store/shared_bytes.h"
#include "support/result.h"

namespace sevo {

using KvEntry = std::pair<SharedBytes, SharedBytes>;

// Owned double-ended iterator over (key, value) pairs, ascending from the
// front, descending from the back; every pair is yielded once over both ends.
// It reads the store it came from: consume it before releasing the lock.
class KvScan {
 public:
  virtual ~KvScan() = default;
  virtual std::optional<KvEntry> next() = 0;
  virtual std::optional<KvEntry> next_back() = 0;
};

struct KvStoreCell;
using SharedKvStore = std::shared_ptr<KvStoreCell>;

// A sorted map from byte keys to byte values. Implementations do not lock;
// a shared store sits behind the mutex of its KvStoreCell.
class KvStore {
 public:
  virtual ~KvStore() = default;
  virtual std::string debug_string() const = 0;
  virtual std::optional<SharedBytes> get(ByteView key) = 0;
  virtual void set(ByteView key, SharedBytes value) = 0;
  // Stores `value` when the current value equals `expected` (both absent counts as equal).
  virtual bool compare_and_swap(ByteView key, const std::optional<SharedBytes>& expected, SharedBytes value) = 0;
  // Returns the value the key had.
  virtual std::optional<SharedBytes> remove(ByteView key) = 0;
  virtual bool contains_key(ByteView key) = 0;
  virtual std::unique_ptr<KvScan> scan(const Bound& start, const Bound& end) = 0;
  virtual size_t len() = 0;
  virtual bool is_empty() = 0;
  virtual size_t size() = 0;
  // The whole content in the store's file format (the store may compact itself).
  virtual SharedBytes export_all() = 0;
  // On failure the error's display text is returned and the store is unchanged.
  virtual support::Result<void, SevoError> import_all(SharedBytes bytes) = 0;
  virtual support::Result<void, SevoError> import_all_unchecked(SharedBytes bytes) = 0;
  // A deep copy behind a new lock.
  virtual SharedKvStore clone_store() = 0;
};

struct KvStoreCell {
  explicit KvStoreCell(std::unique_ptr<KvStore> s) : store(std::move(s)) {}
  std::mutex mutex;
  std::unique_ptr<KvStore> store;  // guarded by mutex
};

inline SharedKvStore make_shared_store(std::unique_ptr<KvStore> store) {
  return std::make_shared<KvStoreCell>(std::move(store));
}

// Handle on a shared store: each call takes the store's lock for the
// duration of one operation. share() hands out another handle on the same
// store, clone() an independent deep copy; plain copies are not allowed.
// The key under which a store of container states keeps the encoded
// frontiers of the state it holds.
inline constexpr std::string_view kFrontiersKey = "fr";

class KvWrapper {
 public:
  explicit KvWrapper(SharedKvStore store) : cell_(std::move(store)) {}
  KvWrapper(const KvWrapper&) = delete;
  KvWrapper& operator=(const KvWrapper&) = delete;
  KvWrapper(KvWrapper&&) noexcept = default;
  KvWrapper& operator=(KvWrapper&&) noexcept = default;
  KvWrapper share() const { return KvWrapper(cell_); }

  std::optional<SharedBytes> get(ByteView key) const;
  void set(ByteView key, SharedBytes value) const;
  std::optional<SharedBytes> remove(ByteView key) const;
  bool is_empty() const;
  bool contains_key(ByteView key) const;
  SharedBytes export_all() const;
  support::Result<void, SevoError> import_all(SharedBytes bytes) const;
  // Every (key, value) pair, collected while the lock is held.
  std::vector<KvEntry> entries() const;
  KvWrapper clone() const;
  // Stores the encoded frontiers of the state the store holds under "fr".
  void set_frontiers(SharedBytes value) const;
  // Removes every key whose value equals byte for byte the other store's
  // value for it; when both handles share one store, removes every key.
  void remove_unchanged(const KvWrapper& other) const;
  // Removes every key not in `keep`.
  void keep_only_keys(const std::set<SharedBytes>& keep) const;

  const SharedKvStore& cell() const { return cell_; }

 private:
  SharedKvStore cell_;
};

}  // namespace sevo
