#include "sevo/state/container_store.h"

#include <map>
#include <set>

#include "state_kv.h"
#include "support/fatal.h"
#include "support/log.h"

namespace sevo {
namespace {

constexpr std::string_view kLogTarget = "sevo::state";

SevoError hierarchy_error(const ContainerID& id, std::string_view what) {
  return SevoError::decode_error("Decode container state failed: container " + id.debug() + " " + std::string(what));
}

// The parent each stored container names must be stored too, roots name
// none, other containers name one, and no chain of parents loops.
support::Result<void, SevoError> check_hierarchy(const std::map<ContainerID, std::optional<ContainerID>>& parents) {
  for (const auto& [id, parent] : parents) {
    bool plain_root = id.is_root() && !id.is_mergeable();
    if (plain_root && parent) return support::fail(hierarchy_error(id, "is a root but names a parent"));
    if (!plain_root && !parent) return support::fail(hierarchy_error(id, "names no parent"));
    if (parent && parents.count(*parent) == 0) {
      return support::fail(hierarchy_error(id, "names a parent that the state does not hold"));
    }
  }
  // Walk each chain once; `done` marks ids whose chain is known to end.
  std::set<ContainerID> done;
  for (const auto& entry : parents) {
    std::set<ContainerID> on_path;
    const ContainerID* cur = &entry.first;
    while (done.count(*cur) == 0) {
      if (!on_path.insert(*cur).second) return support::fail(hierarchy_error(entry.first, "is its own ancestor"));
      const auto& parent = parents.at(*cur);
      if (!parent) break;
      cur = &*parent;
    }
    done.insert(on_path.begin(), on_path.end());
  }
  return {};
}

}  // namespace

InnerStore::InnerStore(const SharedArena& arena, const Configure& config)
    : arena_(arena.share()), kv_(new_state_kv()), config_(config) {}

ContainerWrapper* InnerStore::slot(ContainerIdx idx) {
  size_t i = idx.to_index();
  if (i >= wrappers_.size() || !wrappers_[i]) return nullptr;
  return &*wrappers_[i];
}

std::optional<ContainerWrapper> InnerStore::read_stored(const ContainerID& id) const {
  auto bytes = kv_.get(id.to_bytes());
  if (!bytes) return std::nullopt;
  auto w = ContainerWrapper::try_new_from_bytes(*bytes);
  if (!w) {
    support::log::record(support::log::Level::kWarn, kLogTarget, "stored container bytes do not parse");
    return std::nullopt;
  }
  return std::move(*w);
}

ContainerWrapper* InnerStore::get_mut(ContainerIdx idx) {
  if (ContainerWrapper* w = slot(idx)) return w;
  if (load_stage_ == LoadStage::AllLoaded) return nullptr;
  auto id = arena_.get_container_id(idx);
  if (!id) return nullptr;
  auto w = read_stored(*id);
  if (!w) return nullptr;
  put(idx, std::move(*w));
  return slot(idx);
}

std::optional<ContainerWrapper> InnerStore::put(ContainerIdx idx, ContainerWrapper wrapper) {
  size_t i = idx.to_index();
  if (i >= wrappers_.size()) wrappers_.resize(i + 1);
  std::optional<ContainerWrapper> old = std::move(wrappers_[i]);
  wrappers_[i] = std::move(wrapper);
  return old;
}

void InnerStore::flush() {
  std::vector<support::Bytes> removed;
  std::vector<std::pair<support::Bytes, SharedBytes>> written;
  {
    auto& deleted = *config_.deleted_root_containers;
    std::lock_guard lock(deleted.first);
    for_each_wrapper([&](ContainerIdx idx, ContainerWrapper& w) {
      auto id = arena_.get_container_id(idx);
      if (!id) support::fatal("internal error: a stored container is not in the arena");
      if (id->is_root() && !deleted.second.empty() && deleted.second.count(*id) != 0 && w.is_known_empty()) {
        removed.push_back(id->to_bytes());
        w.set_flushed(true);
        return;
      }
      if (w.flushed()) return;
      written.emplace_back(id->to_bytes(), w.encode());
      w.set_flushed(true);
    });
  }
  for (const auto& key : removed) kv_.remove(key);
  if (written.empty()) return;
  std::lock_guard lock(kv_.cell()->mutex);
  for (auto& [key, value] : written) kv_.cell()->store->set(key, std::move(value));
}

namespace {

// Checks every entry of exported state bytes; answers the version they carry.
support::Result<std::optional<Frontiers>, SevoError> check_entries(const std::vector<KvEntry>& entries) {
  std::optional<Frontiers> frontiers;
  std::map<ContainerID, std::optional<ContainerID>> parents;
  for (const auto& [key, value] : entries) {
    if (key.chars() == kFrontiersKey) {
      auto f = Frontiers::decode(value.view());
      if (!f) return support::propagate(std::move(f));
      frontiers = std::move(*f);
      continue;
    }
    auto id = ContainerID::try_from_bytes(key.view());
    if (!id) return support::propagate(std::move(id));
    auto w = ContainerWrapper::try_new_from_bytes(value);
    if (!w) return support::propagate(std::move(w));
    // An unknown kind's code above 127 loses its top bit in the key form.
    bool both_unknown = w->kind().is_unknown() && id->container_type().is_unknown();
    if (w->kind() != id->container_type() && !both_unknown) {
      return support::fail(hierarchy_error(*id, "is stored with another kind"));
    }
    parents.emplace(std::move(*id), w->parent());
  }
  SUPPORT_TRY(check_hierarchy(parents));
  return frontiers;
}

}  // namespace

support::Result<std::optional<Frontiers>, SevoError> InnerStore::decode(SharedBytes bytes) {
  if (!kv_.is_empty()) support::fatal("internal error: state bytes decoded into a store that holds some");
  KvWrapper incoming = new_state_kv();
  SUPPORT_TRY(incoming.import_all(std::move(bytes)));
  auto frontiers = check_entries(incoming.entries());
  if (!frontiers) return frontiers;

  incoming.remove(support::as_bytes(kFrontiersKey));
  kv_ = std::move(incoming);
  KvWrapper resolver_kv = kv_.share();
  arena_.set_parent_lookup([resolver_kv = std::make_shared<KvWrapper>(std::move(resolver_kv))](
                               const ContainerID& id) -> std::optional<ContainerID> {
    auto stored = resolver_kv->get(id.to_bytes());
    if (!stored) return std::nullopt;
    auto parent = ContainerWrapper::decode_parent(stored->view());
    return parent ? *parent : std::nullopt;
  });
  wrappers_.clear();
  load_stage_ = LoadStage::KvOnly;
  return frontiers;
}

support::Result<void, SevoError> InnerStore::decode_layered(SharedBytes shallow_root, SharedBytes state) {
  if (!kv_.is_empty()) support::fatal("internal error: state bytes decoded into a store that holds some");
  KvWrapper incoming = new_state_kv();
  SUPPORT_TRY(incoming.import_all(std::move(shallow_root)));
  SUPPORT_TRY(incoming.import_all(std::move(state)));
  incoming.remove(support::as_bytes(kFrontiersKey));
  std::vector<KvEntry> entries = incoming.entries();
  SUPPORT_TRY(check_entries(entries));

  std::vector<std::optional<ContainerWrapper>> wrappers;
  for (auto& [key, value] : entries) {
    ContainerID id = ContainerID::from_bytes(key.view());
    auto w = ContainerWrapper::try_new_from_bytes(value);  // checked above
    ContainerIdx idx = arena_.register_container(id);
    std::optional<ContainerIdx> parent;
    if (w->parent()) parent = arena_.register_container(*w->parent());
    if (w->parent() || id.is_root()) arena_.set_parent(idx, parent);
    if (idx.to_index() >= wrappers.size()) wrappers.resize(idx.to_index() + 1);
    wrappers[idx.to_index()] = std::move(*w);
  }
  kv_ = std::move(incoming);
  wrappers_ = std::move(wrappers);
  load_stage_ = LoadStage::AllLoaded;
  return {};
}

void InnerStore::load_all() {
  if (load_stage_ == LoadStage::AllLoaded) return;
  for (auto& [key, value] : kv_.entries()) {
    auto id = ContainerID::try_from_bytes(key.view());
    if (!id) continue;
    ContainerIdx idx = arena_.register_container(*id);
    if (slot(idx) != nullptr) continue;  // the wrapper in memory may be newer
    auto w = ContainerWrapper::try_new_from_bytes(value);
    if (w) put(idx, std::move(*w));
  }
  load_stage_ = LoadStage::AllLoaded;
}

void InnerStore::register_roots() {
  if (load_stage_ != LoadStage::KvOnly) return;
  for (auto& [key, value] : kv_.entries()) {
    if (key.empty() || (key[0] & 0x80) == 0) continue;
    auto id = ContainerID::try_from_bytes(key.view());
    if (id && id->is_root()) arena_.register_container(*id);
  }
  load_stage_ = LoadStage::RootsRegistered;
}

ContainerStore::ContainerStore(const SharedArena& arena, const Configure& config, SharedPeer peer)
    : store_(arena, config), arena_(arena.share()), config_(config), peer_(std::move(peer)) {}

support::Result<State*, SevoError> ContainerStore::get_or_create_mut(ContainerIdx idx) {
  ContainerWrapper* w = store_.get_mut(idx);
  if (w == nullptr) {
    store_.put(idx, ContainerWrapper(create_state(idx), arena_));
    w = store_.slot(idx);
  }
  return w->get_state_mut(context(idx));
}

void ContainerStore::ensure_container(const ContainerID& id) {
  ContainerIdx idx = arena_.register_container(id);
  if (store_.get_mut(idx) != nullptr) return;
  store_.put(idx, ContainerWrapper(create_state(idx), arena_));
}

bool ContainerStore::contains_id(const ContainerID& id) {
  if (auto idx = arena_.id_to_idx(id); idx && store_.slot(*idx) != nullptr) return true;
  if (store_.load_stage() == LoadStage::AllLoaded) return false;
  return store_.kv().contains_key(id.to_bytes());
}

support::Result<const State*, SevoError> ContainerStore::get_container(ContainerIdx idx) {
  ContainerWrapper* w = store_.get_mut(idx);
  if (w == nullptr) return static_cast<const State*>(nullptr);
  return w->get_state(context(idx));
}

support::Result<State*, SevoError> ContainerStore::get_container_mut(ContainerIdx idx) {
  ContainerWrapper* w = store_.get_mut(idx);
  if (w == nullptr) return static_cast<State*>(nullptr);
  return w->get_state_mut(context(idx));
}

std::optional<SevoValue> ContainerStore::get_value(ContainerIdx idx) {
  if (ContainerWrapper* w = store_.slot(idx)) {
    auto v = w->peek_value(context(idx));
    return v ? std::optional<SevoValue>(std::move(*v)) : std::nullopt;
  }
  if (store_.load_stage() == LoadStage::AllLoaded) return std::nullopt;
  auto id = arena_.get_container_id(idx);
  if (!id) return std::nullopt;
  auto temp = store_.read_stored(*id);
  if (!temp) return std::nullopt;
  auto v = temp->try_get_value(context(idx));
  return v ? std::optional<SevoValue>(std::move(*v)) : std::nullopt;
}

std::optional<SevoValue> ContainerStore::get_map_value(ContainerIdx idx, std::string_view key) {
  if (ContainerWrapper* w = store_.slot(idx)) return w->map_get(context(idx), key);
  if (store_.load_stage() == LoadStage::AllLoaded) return std::nullopt;
  auto id = arena_.get_container_id(idx);
  if (!id) return std::nullopt;
  auto temp = store_.read_stored(*id);
  if (!temp) return std::nullopt;
  auto v = temp->map_get(context(idx), key);
  if (temp->is_value_decoded()) store_.put(idx, std::move(*temp));
  return v;
}

std::set<SharedBytes> stored_keys(const KvWrapper& kv) {
  std::set<SharedBytes> keys;
  for (KvEntry& entry : kv.entries()) keys.insert(std::move(entry.first));
  return keys;
}

}  // namespace sevo
