#include "sevo/document/containers.h"


namespace sevo {

namespace {
template <class Typed, class H>
support::Result<Typed, SevoError> typed(support::Result<H, SevoError> r) {
  if (!r) return support::propagate(std::move(r));
  return Typed(std::move(*r));
}
}  // namespace

std::optional<ValueOrContainer> SevoMap::get(std::string_view key) const {
  auto item = MapHandler::get_(key);
  if (!item) return std::nullopt;
  return to_value_or_container(*item);
}

void SevoMap::for_each(const std::function<void(std::string_view, const ValueOrContainer&)>& visit) const {
  // Keys first, values one by one: a visitor may read the document again.
  for (const InternalString& key : keys()) {
    auto item = MapHandler::get_(key.as_str());
    if (item) visit(key.as_str(), to_value_or_container(*item));
  }
}

support::Result<SevoMap, SevoError> SevoMap::ensure_mergeable_map(std::string_view key) const {
  return typed<SevoMap>(MapHandler::ensure_mergeable_map(key));
}

support::Result<SevoText, SevoError> SevoMap::ensure_mergeable_text(std::string_view key) const {
  return typed<SevoText>(MapHandler::ensure_mergeable_text(key));
}

support::Result<SevoMap, SevoError> SevoTree::get_meta(TreeID node) const {
  return typed<SevoMap>(TreeHandler::get_meta(node));
}

std::vector<TreeNodeRecord> SevoTree::get_nodes(bool with_deleted) const {
  std::vector<TreeNodeRecord> out = get_nodes_under(TreeParentId::root());
  if (with_deleted) {
    std::vector<TreeNodeRecord> gone = get_nodes_under(TreeParentId::deleted());
    out.insert(out.end(), gone.begin(), gone.end());
  }
  return out;
}

Container to_container(const Handler& handler) {
  return std::visit(
      [](const auto& h) -> Container {
        using H = std::decay_t<decltype(h)>;
        if constexpr (std::is_same_v<H, TextHandler>) return SevoText(h);
        if constexpr (std::is_same_v<H, MapHandler>) return SevoMap(h);
        if constexpr (std::is_same_v<H, ListHandler>) return SevoList(h);
        if constexpr (std::is_same_v<H, MovableListHandler>) return SevoMovableList(h);
        if constexpr (std::is_same_v<H, TreeHandler>) return SevoTree(h);
        if constexpr (std::is_same_v<H, CounterHandler>) return SevoCounter(h);
        if constexpr (std::is_same_v<H, UnknownHandler>) return SevoUnknown(h);
      },
      handler.variant());
}

ContainerID container_id(const Container& container) {
  return std::visit([](const auto& c) { return c.id(); }, container);
}

SevoValue ValueOrContainer::get_deep_value() const {
  if (const SevoValue* v = value()) return *v;
  return std::visit(
      [](const auto& c) -> SevoValue {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, SevoUnknown>) {
          return SevoValue();
        } else if constexpr (std::is_same_v<C, SevoTree>) {
          return c.get_value();
        } else {
          return c.get_deep_value();
        }
      },
      *container());
}

ValueOrContainer to_value_or_container(const ValueOrHandler& item) {
  if (const Handler* h = as_handler(item)) return to_container(*h);
  return *item.value();
}

}  // namespace sevo
