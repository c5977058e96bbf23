#include "sevo/event/diff_compose.h"

#include <cmath>
#include <limits>

#include "sevo/event/text_diff.h"

namespace sevo {

bool diff_is_empty(const Diff& diff) {
  return std::visit(
      [](const auto& d) -> bool {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, ListDiff>) return d.is_empty();
        else if constexpr (std::is_same_v<T, std::shared_ptr<TextDiff>>) return !d || d->delta.is_empty();
        else if constexpr (std::is_same_v<T, ResolvedMapDelta>) return d.updated.empty();
        else if constexpr (std::is_same_v<T, TreeDiff>) return d.diff.empty();
        else if constexpr (std::is_same_v<T, CounterDiff>) return std::fabs(d.increment) < std::numeric_limits<double>::epsilon();
        else return true;
      },
      diff.variant());
}

bool diff_compose(Diff& earlier, const Diff& later) {
  auto& e = earlier.variant();
  const auto& l = later.variant();
  if (e.index() != l.index() || earlier.is_unknown()) return false;
  if (auto* list = std::get_if<ListDiff>(&e)) {
    list->compose(std::get<ListDiff>(l));
  } else if (auto* text = std::get_if<std::shared_ptr<TextDiff>>(&e)) {
    const auto& later_text = std::get<std::shared_ptr<TextDiff>>(l);
    if (!*text || !later_text) return false;
    // The earlier diff may be shared with another event: compose into a copy.
    auto composed = std::make_shared<TextDiff>(**text);
    composed->delta.compose(later_text->delta);
    *text = std::move(composed);
  } else if (auto* map = std::get_if<ResolvedMapDelta>(&e)) {
    for (const auto& [key, value] : std::get<ResolvedMapDelta>(l).updated) {
      auto [it, added] = map->updated.try_emplace(key, value);
      if (!added && lamport_order(value.idlp) > lamport_order(it->second.idlp)) it->second = value;
    }
  } else if (auto* tree = std::get_if<TreeDiff>(&e)) {
    const auto& more = std::get<TreeDiff>(l).diff;
    tree->diff.insert(tree->diff.end(), more.begin(), more.end());
  } else if (auto* counter = std::get_if<CounterDiff>(&e)) {
    counter->increment += std::get<CounterDiff>(l).increment;
  }
  return true;
}

}  // namespace sevo
