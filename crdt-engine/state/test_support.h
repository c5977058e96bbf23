#pragma once
// A document state with its arena, history and document context, built by
// hand for the state's tests.
#include <gtest/gtest.h>

#include "sevo/state/doc_state.h"

namespace sevo::testing {

class Handler : public ChildHandler {
 public:
  explicit Handler(ContainerID id) : id_(std::move(id)) {}
  const ContainerID& id() const override { return id_; }

 private:
  ContainerID id_;
};

// What the states ask of their document while diffs apply.
class Context : public DocContext {
 public:
  Context(const SharedArena& arena, DocState& state) : arena_(arena.share()), state_(state) {}
  const SharedArena& arena() const override { return arena_; }
  std::shared_ptr<const ChildHandler> attached_handler(const ContainerID& id) override {
    arena_.register_container(id);
    return std::make_shared<Handler>(id);
  }
  SevoValue container_deep_value(ContainerIdx idx) override { return state_.get_container_deep_value(idx); }

 private:
  SharedArena arena_;
  DocState& state_;
};

// One document's state with its arena and history, built by hand.
struct Doc {
  SharedArena arena;
  Configure config;
  OpLog oplog{arena.share(), config};
  std::shared_ptr<DocContext> context;
  DocState state;

  Doc() : state(arena, config, std::make_shared<std::atomic<uint64_t>>(7), {}) {
    context = std::make_shared<Context>(arena, state);
    state.set_doc(context);
  }

  ContainerIdx add(const ContainerID& id, std::optional<ContainerIdx> parent = std::nullopt) {
    ContainerIdx idx = arena.register_container(id);
    if (parent) arena.set_parent(idx, *parent);
    return idx;
  }
  template <class T>
  T& get(ContainerIdx idx) {
    auto s = state.store().get_or_create_mut(idx);
    EXPECT_TRUE(s);
    T* typed = (*s)->as<T>();
    EXPECT_NE(typed, nullptr);
    return *typed;
  }
  void set(ContainerIdx map, std::string_view key, SevoValue value, Lamport lamport = 1) {
    get<MapState>(map).insert(InternalString(key), MapValue{std::move(value), lamport, 1});
  }
  // How many containers hold a wrapper, and how many of those decoded their value or state.
  std::pair<size_t, size_t> loaded() {
    size_t wrappers = 0, decoded = 0;
    state.store().inner().for_each_wrapper([&](ContainerIdx, ContainerWrapper& w) {
      ++wrappers;
      decoded += w.is_value_decoded() ? 1 : 0;
    });
    return {wrappers, decoded};
  }
};

inline ContainerID normal(Counter c, ContainerType t) { return ContainerID::normal(1, c, t); }
inline ContainerID root(std::string_view name, ContainerType t) { return ContainerID::root(name, t); }

}  // namespace sevo::testing
