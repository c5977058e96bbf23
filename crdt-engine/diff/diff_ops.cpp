#include "sevo/diff/diff_ops.h"

#include <algorithm>
#include <unordered_map>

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

void diff_transform(Diff& self, const Diff& other, bool left_prior) {
  auto& s = self.variant();
  const auto& o = other.variant();
  if (s.index() != o.index()) return;
  if (auto* list = std::get_if<ListDiff>(&s)) {
    *list = transform_rope(*list, std::get<ListDiff>(o), left_prior);
  } else if (auto* text = std::get_if<std::shared_ptr<TextDiff>>(&s)) {
    const auto& other_text = std::get<std::shared_ptr<TextDiff>>(o);
    if (!*text || !other_text) return;
    auto rebased = std::make_shared<TextDiff>();
    rebased->delta = transform_rope((*text)->delta, other_text->delta, left_prior);
    *text = std::move(rebased);
  } else if (auto* map = std::get_if<ResolvedMapDelta>(&s)) {
    if (left_prior) return;
    for (const auto& [key, value] : std::get<ResolvedMapDelta>(o).updated) map->updated.erase(key);
  } else if (auto* tree = std::get_if<TreeDiff>(&s)) {
    const auto& theirs = std::get<TreeDiff>(o).diff;
    if (left_prior || tree->diff.empty() || theirs.empty()) return;
    // Keep the last action of each node, then drop the nodes the other touches.
    std::unordered_set<TreeID> seen;
    std::vector<TreeDiffItem> kept;
    for (auto it = tree->diff.rbegin(); it != tree->diff.rend(); ++it) {
      if (seen.insert(it->target).second) kept.push_back(*it);
    }
    std::reverse(kept.begin(), kept.end());
    std::unordered_set<TreeID> touched;
    for (const TreeDiffItem& item : theirs) touched.insert(item.target);
    std::erase_if(kept, [&](const TreeDiffItem& item) { return touched.count(item.target) != 0; });
    tree->diff = std::move(kept);
  }
}

}  // namespace sevo
