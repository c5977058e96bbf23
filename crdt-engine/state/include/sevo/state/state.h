#pragma once
// State: the current value of one container, as a tagged variant over the
// seven kinds. Every known kind is held in its own heap block; a container of
// a kind this build does not know keeps the body of its stored bytes unread
// and writes it back unchanged, so a newer peer's data survives a round trip.
#include <memory>
#include <variant>

#include "sevo/changes/configure.h"
#include "sevo/containers/counter_state.h"
#include "sevo/containers/list_state.h"
#include "sevo/containers/map_state.h"
#include "sevo/containers/movable_list_state.h"
#include "sevo/containers/tree_state.h"
#include "sevo/richtext/richtext_state.h"
#include "support/bytes.h"

namespace sevo {

// A container of an unknown kind: its index and the body (value part and
// state part) it was stored with. Its value is Null.
struct UnknownKindState {
  UnknownState state;
  support::Bytes body;
};

// The place of a kind among the state variants: List, MovableList, Map,
// Text, Tree, Counter, then every unknown kind. This is neither the kind's
// type code nor its declared order (both stored in bytes); the three
// numberings differ and each has its own mapping.
size_t state_variant_index(ContainerType kind);

class State {
 public:
  using Variant = std::variant<std::unique_ptr<ListState>, std::unique_ptr<MovableListState>,
                               std::unique_ptr<MapState>, std::unique_ptr<RichtextState>,
                               std::unique_ptr<TreeState>, std::unique_ptr<CounterState>, UnknownKindState>;

  explicit State(Variant v) : v_(std::move(v)) {}

  // The empty state of the kind the index's type bits name.
  static State create(ContainerIdx idx, const Configure& config, PeerID peer);

  ContainerState& base();
  const ContainerState& base() const;
  ContainerIdx idx() const { return base().container_idx(); }
  bool is_unknown() const { return std::holds_alternative<UnknownKindState>(v_); }
  // The variant held: state_variant_index of the container's kind.
  size_t variant_index() const { return v_.index(); }

  // The container's value; Null for an unknown kind.
  SevoValue get_value() const;
  // The kind's emptiness test; a counter and an unknown kind are never empty.
  bool is_empty() const;
  // Applies a diff of checkout or import; the kind's own errors pass through.
  // A counter adds its increment. A container of an unknown kind never gets
  // a diff (its ops are not diffed); one that does is refused instead of
  // stopping the program.
  support::Result<void, SevoError> apply_diff(StateDiff diff, const ApplyContext& ctx);
  // An independent copy for another document with that configuration.
  State fork(const Configure& config) const;
  // Appends the body: value part, then state part.
  void encode_body(support::Bytes& out) const;

  template <class T>
  T* as() {
    auto* p = std::get_if<std::unique_ptr<T>>(&v_);
    return p ? p->get() : nullptr;
  }
  template <class T>
  const T* as() const {
    auto* p = std::get_if<std::unique_ptr<T>>(&v_);
    return p ? p->get() : nullptr;
  }
  const UnknownKindState* as_unknown() const { return std::get_if<UnknownKindState>(&v_); }

 private:
  Variant v_;
};

}  // namespace sevo
