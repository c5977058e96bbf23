#include "sevo/state/state.h"

#include "support/fatal.h"

namespace sevo {

size_t state_variant_index(ContainerType kind) {
  switch (kind.kind()) {
    case ContainerType::Kind::List: return 0;
    case ContainerType::Kind::MovableList: return 1;
    case ContainerType::Kind::Map: return 2;
    case ContainerType::Kind::Text: return 3;
    case ContainerType::Kind::Tree: return 4;
    case ContainerType::Kind::Counter: return 5;
    case ContainerType::Kind::Unknown: break;
  }
  return 6;
}

State State::create(ContainerIdx idx, const Configure& config, PeerID peer) {
  if (idx.is_unknown()) return State(UnknownKindState{UnknownState(idx), {}});
  switch (idx.get_type().kind()) {
    case ContainerType::Kind::Map: return State(std::make_unique<MapState>(idx));
    case ContainerType::Kind::List: return State(std::make_unique<ListState>(idx));
    case ContainerType::Kind::Text:
      return State(std::make_unique<RichtextState>(idx, config.text_style_config));
    case ContainerType::Kind::Tree: return State(std::make_unique<TreeState>(idx, peer));
    case ContainerType::Kind::MovableList: return State(std::make_unique<MovableListState>(idx));
    case ContainerType::Kind::Counter: return State(std::make_unique<CounterState>(idx));
    case ContainerType::Kind::Unknown: break;
  }
  return State(UnknownKindState{UnknownState(idx), {}});
}

ContainerState& State::base() {
  return std::visit(
      [](auto& s) -> ContainerState& {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, UnknownKindState>) {
          return s.state;
        } else {
          return *s;
        }
      },
      v_);
}

const ContainerState& State::base() const { return const_cast<State*>(this)->base(); }

SevoValue State::get_value() const {
  if (is_unknown()) return SevoValue();
  return base().get_value();
}

bool State::is_empty() const {
  if (is_unknown()) return false;
  return base().is_state_empty();
}

support::Result<void, SevoError> State::apply_diff(StateDiff diff, const ApplyContext& ctx) {
  if (is_unknown()) return support::fail(SevoError::unknown("internal error: a diff for a container of another kind"));
  return base().apply_diff(std::move(diff), ctx);
}

State State::fork(const Configure& config) const {
  return std::visit(
      [&](const auto& s) -> State {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, UnknownKindState>) {
          return State(UnknownKindState{UnknownState(s.state.container_idx()), s.body});
        } else {
          using Kind = typename T::element_type;
          std::unique_ptr<ContainerState> copy = s->fork(config);
          auto* typed = dynamic_cast<Kind*>(copy.get());
          if (typed == nullptr) support::fatal("internal error: a forked state changed its kind");
          copy.release();
          return State(std::unique_ptr<Kind>(typed));
        }
      },
      v_);
}

void State::encode_body(support::Bytes& out) const {
  if (const auto* u = as_unknown()) {
    out.insert(out.end(), u->body.begin(), u->body.end());
    return;
  }
  base().encode_snapshot(out);
}

}  // namespace sevo
