#include <mutex>

#include "sevo/kv_store/kv_store.h"

namespace sevo {

std::optional<SharedBytes> KvWrapper::get(ByteView key) const {
  std::lock_guard lock(cell_->mutex);
  return cell_->store->get(key);
}

void KvWrapper::set(ByteView key, SharedBytes value) const {
  std::lock_guard lock(cell_->mutex);
  cell_->store->set(key, std::move(value));
}

std::optional<SharedBytes> KvWrapper::remove(ByteView key) const {
  std::lock_guard lock(cell_->mutex);
  return cell_->store->remove(key);
}

bool KvWrapper::is_empty() const {
  std::lock_guard lock(cell_->mutex);
  return cell_->store->is_empty();
}

bool KvWrapper::contains_key(ByteView key) const {
  std::lock_guard lock(cell_->mutex);
  return cell_->store->contains_key(key);
}

SharedBytes KvWrapper::export_all() const {
  std::lock_guard lock(cell_->mutex);
  return cell_->store->export_all();
}

support::Result<void, SevoError> KvWrapper::import_all(SharedBytes bytes) const {
  std::lock_guard lock(cell_->mutex);
  return cell_->store->import_all(std::move(bytes));
}

std::vector<KvEntry> KvWrapper::entries() const {
  std::lock_guard lock(cell_->mutex);
  std::vector<KvEntry> out;
  auto it = cell_->store->scan(Bound::unbounded(), Bound::unbounded());
  while (auto kv = it->next()) out.push_back(std::move(*kv));
  return out;
}

KvWrapper KvWrapper::clone() const {
  std::lock_guard lock(cell_->mutex);
  return KvWrapper(cell_->store->clone_store());
}

void KvWrapper::set_frontiers(SharedBytes value) const {
  set(support::as_bytes(kFrontiersKey), std::move(value));
}

void KvWrapper::remove_unchanged(const KvWrapper& other) const {
  auto drop = [](KvStore& store, const std::vector<SharedBytes>& keys) {
    for (const auto& k : keys) store.remove(k);
  };
  auto keys_of = [](KvStore& store) {
    std::vector<SharedBytes> keys;
    auto it = store.scan(Bound::unbounded(), Bound::unbounded());
    while (auto kv = it->next()) keys.push_back(std::move(kv->first));
    return keys;
  };
  if (cell_ == other.cell_) {
    std::lock_guard lock(cell_->mutex);
    drop(*cell_->store, keys_of(*cell_->store));
    return;
  }
  std::scoped_lock lock(cell_->mutex, other.cell_->mutex);
  std::vector<SharedBytes> equal;
  auto it = cell_->store->scan(Bound::unbounded(), Bound::unbounded());
  while (auto kv = it->next()) {
    auto theirs = other.cell_->store->get(kv->first);
    if (theirs && *theirs == kv->second) equal.push_back(std::move(kv->first));
  }
  it.reset();
  drop(*cell_->store, equal);
}

void KvWrapper::keep_only_keys(const std::set<SharedBytes>& keep) const {
  std::lock_guard lock(cell_->mutex);
  std::vector<SharedBytes> drop;
  auto it = cell_->store->scan(Bound::unbounded(), Bound::unbounded());
  while (auto kv = it->next()) {
    if (!keep.count(kv->first)) drop.push_back(std::move(kv->first));
  }
  it.reset();
  for (const auto& k : drop) cell_->store->remove(k);
}

}  // namespace sevo
