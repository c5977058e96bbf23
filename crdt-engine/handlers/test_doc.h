#pragma once
// A document record for handler tests and a view of its open transaction.
#include <memory>

#include "sevo/handlers/handler.h"

namespace sevo::testing {

struct TestDoc {
  explicit TestDoc(PeerID peer = 1) : doc(new_doc_inner(peer)) {}

  MapHandler map(std::string_view name) const {
    return *Handler::new_attached(ContainerID::root(name, ContainerType::Map), doc).as<MapHandler>();
  }
  ListHandler list(std::string_view name) const {
    return *Handler::new_attached(ContainerID::root(name, ContainerType::List), doc).as<ListHandler>();
  }
  MovableListHandler movable_list(std::string_view name) const {
    return *Handler::new_attached(ContainerID::root(name, ContainerType::MovableList), doc).as<MovableListHandler>();
  }
  TextHandler text(std::string_view name) const {
    return *Handler::new_attached(ContainerID::root(name, ContainerType::Text), doc).as<TextHandler>();
  }
  TreeHandler tree(std::string_view name) const {
    return *Handler::new_attached(ContainerID::root(name, ContainerType::Tree), doc).as<TreeHandler>();
  }
  CounterHandler counter(std::string_view name) const {
    return *Handler::new_attached(ContainerID::root(name, ContainerType::Counter), doc).as<CounterHandler>();
  }

  // Atoms recorded so far by the open transaction (0 when none is open).
  Counter recorded() const {
    auto lock = doc->lock_txn();
    auto& txn = doc->txn_slot(lock);
    return txn ? txn->next_counter() - txn->start_counter() : 0;
  }
  // The hints the open transaction holds for a container.
  std::vector<EventHint> hints(ContainerIdx idx) const {
    auto lock = doc->lock_txn();
    auto& txn = doc->txn_slot(lock);
    if (!txn) return {};
    auto it = txn->event_hints().find(idx);
    return it == txn->event_hints().end() ? std::vector<EventHint>{} : it->second;
  }
  // Runs f(Transaction&) in the open transaction.
  template <class F>
  auto in_txn(F&& f) const {
    return run_in_txn(*doc, std::forward<F>(f));
  }

  std::shared_ptr<DocInner> doc;
};

}  // namespace sevo::testing
