#pragma once
// Every container state of one document, each kept decoded in a wrapper or
// only as encoded bytes in a key-value store (key: ContainerID::to_bytes,
// value: the encoded wrapper). A container's bytes become a wrapper when the
// container is first asked for; a flush writes back only the wrappers that
// changed, so an export after a few edits re-encodes only those.
//
// Lives inside the document state and is used only under the document's
// state lock. The key-value store's lock is taken for one operation at a
// time, never while the arena's lock or the deleted-root set's lock is taken
// by this code; the parent resolver takes it when the arena calls it.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "sevo/kv_store/kv_store.h"
#include "sevo/state/container_wrapper.h"
#include "sevo/versions/frontiers.h"

namespace sevo {

enum class LoadStage : uint8_t { KvOnly = 0, RootsRegistered = 1, AllLoaded = 2 };

using SharedPeer = std::shared_ptr<std::atomic<uint64_t>>;

// Key under which exported state bytes may carry the version they show.
using ::sevo::kFrontiersKey;

class InnerStore {
 public:
  InnerStore(const SharedArena& arena, const Configure& config);
  InnerStore(const InnerStore&) = delete;
  InnerStore& operator=(const InnerStore&) = delete;
  InnerStore(InnerStore&&) noexcept = default;
  InnerStore& operator=(InnerStore&&) noexcept = default;

  // The wrapper of the index, loaded from the key-value store when needed;
  // nullptr when the container has no state or its stored header is bad.
  ContainerWrapper* get_mut(ContainerIdx idx);
  std::optional<ContainerWrapper> put(ContainerIdx idx, ContainerWrapper wrapper);
  // Writes every changed wrapper into the key-value store; deleted roots
  // whose value became empty are removed from it.
  void flush();
  // Fills an empty store from exported state bytes and answers the version
  // stored with them. Every entry is checked first: a key that is not a
  // container id, a header that does not parse, a kind that differs from
  // its id's, a parent that names no container of the bytes, and a parent
  // cycle are DecodeErrors, and a failed decode leaves the store unchanged.
  support::Result<std::optional<Frontiers>, SevoError> decode(SharedBytes bytes);
  // Loads the state at a shallow start and the current state over it into
  // this empty store, a current entry replacing the start's entry of the
  // same container; every container gets its wrapper and its parent in the
  // arena. The union is checked as decode checks one section.
  support::Result<void, SevoError> decode_layered(SharedBytes shallow_root, SharedBytes state);
  void load_all();
  void register_roots();

  const KvWrapper& kv() const { return kv_; }
  LoadStage load_stage() const { return load_stage_; }
  // Occupied slots in slot order, with the index of each.
  template <class F>
  void for_each_wrapper(F&& f) {
    for (size_t i = 0; i < wrappers_.size(); ++i) {
      if (wrappers_[i]) f(ContainerIdx::from_index_and_type(static_cast<uint32_t>(i), wrappers_[i]->kind()), *wrappers_[i]);
    }
  }
  ContainerWrapper* slot(ContainerIdx idx);
  // Builds a wrapper from the stored bytes of the id without keeping it.
  std::optional<ContainerWrapper> read_stored(const ContainerID& id) const;

 private:
  std::vector<std::optional<ContainerWrapper>> wrappers_;
  SharedArena arena_;
  KvWrapper kv_;
  Configure config_;
  LoadStage load_stage_ = LoadStage::AllLoaded;
};

// Every key of a state store (container ids in byte form, and "fr" when the
// store carries a version), in byte order; values are not read.
std::set<SharedBytes> stored_keys(const KvWrapper& kv);

// The state of a document whose history starts at a shallow start version:
// that version, the container store exported at it, and that store decoded.
struct ShallowRootStore {
  Frontiers root_frontiers;
  SharedBytes root_bytes;
  std::mutex mutex;
  InnerStore root_store;  // guarded by mutex

  ShallowRootStore(Frontiers frontiers, SharedBytes bytes, InnerStore store)
      : root_frontiers(std::move(frontiers)), root_bytes(std::move(bytes)), root_store(std::move(store)) {}
};

class ContainerStore {
 public:
  ContainerStore(const SharedArena& arena, const Configure& config, SharedPeer peer);

  DecodeContext context(ContainerIdx idx) const { return DecodeContext{idx, &config_, peer_->load()}; }
  // The empty state of the index's kind.
  State create_state(ContainerIdx idx) const { return State::create(idx, config_, peer_->load()); }

  // The state for writing, created empty when the container has none; the
  // decode error of bad stored bytes otherwise. Clears `flushed`.
  support::Result<State*, SevoError> get_or_create_mut(ContainerIdx idx);
  // Afterwards the container has a wrapper (not necessarily decoded).
  void ensure_container(const ContainerID& id);
  bool contains_id(const ContainerID& id);
  // The decoded state for reading; nullptr when the container has none.
  support::Result<const State*, SevoError> get_container(ContainerIdx idx);
  support::Result<State*, SevoError> get_container_mut(ContainerIdx idx);
  // The container's value; none when it has no state (or unreadable bytes).
  std::optional<SevoValue> get_value(ContainerIdx idx);
  std::optional<SevoValue> get_map_value(ContainerIdx idx, std::string_view key);

  InnerStore& inner() { return store_; }
  const std::shared_ptr<ShallowRootStore>& shallow_root_store() const { return shallow_root_; }
  void set_shallow_root_store(std::shared_ptr<ShallowRootStore> root) { shallow_root_ = std::move(root); }
  const SharedArena& arena() const { return arena_; }
  const Configure& config() const { return config_; }
  const SharedPeer& peer() const { return peer_; }

 private:
  InnerStore store_;
  SharedArena arena_;
  Configure config_;
  SharedPeer peer_;
  std::shared_ptr<ShallowRootStore> shallow_root_;
};

}  // namespace sevo
