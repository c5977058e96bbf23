#include "sevo/change_store/tree_child_cache.h"

namespace sevo {

std::string TreeParent::debug() const {
  switch (kind_) {
    case Kind::kNode: return "Node(" + id_.debug() + ")";
    case Kind::kRoot: return "Root";
    case Kind::kDeleted: return "Deleted";
    case Kind::kUnexist: break;
  }
  return "Unexist";
}

const TreeParentToChildrenCache::Children* TreeParentToChildrenCache::children(const TreeParent& parent) const {
  auto it = map_.find(parent);
  return it == map_.end() ? nullptr : &it->second;
}

support::Result<void, SevoError> TreeParentToChildrenCache::move_child(TreeID target, const TreeParent& old_parent,
                                                                       const TreeParent& new_parent) {
  if (old_parent.kind() != TreeParent::Kind::kUnexist) {
    auto it = map_.find(old_parent);
    bool removed = it != map_.end() && it->second.erase(target) > 0;
    for (auto other = map_.begin(); !removed && other != map_.end(); ++other) {
      removed = other->second.erase(target) > 0;
    }
    if (!removed) {
      return support::fail(SevoError::unknown(format_internal_error_message(
          "target " + target.debug() + " should be present in TreeParentToChildrenCache before moving from " +
          old_parent.debug() + " to " + new_parent.debug())));
    }
  }
  map_[new_parent].insert(target);
  return {};
}

}  // namespace sevo
