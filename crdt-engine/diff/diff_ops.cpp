#include "sevo/diff/diff_ops.h"

#include <algorithm>
#include <unordered_map>

namespace sevo {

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
