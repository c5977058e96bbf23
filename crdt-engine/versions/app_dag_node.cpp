#include "sevo/versions/app_dag_node.h"

#include "support/fatal.h"

namespace sevo {

AppDagNodeInner::AppDagNodeInner(const AppDagNodeInner& other)
    : DagNode(other), has_succ(other.has_succ), vv_(other.vv_cache()) {}

std::shared_ptr<const ImVersionVector> AppDagNodeInner::vv_cache() const { return vv_.load(); }

void AppDagNodeInner::fill_vv_cache(ImVersionVector vv) const {
  std::shared_ptr<const ImVersionVector> empty;
  vv_.compare_exchange_strong(empty, std::make_shared<const ImVersionVector>(std::move(vv)));
}

AppDagNodeInner AppDagNodeInner::slice(size_t from, size_t to) const {
  Counter c = cnt + static_cast<Counter>(from);
  AppDagNodeInner out(peer, c, lamport + static_cast<Lamport>(from),
                      from == 0 ? deps : Frontiers(ID{peer, c - 1}), to - from, to == len ? has_succ : true);
  if (auto cache = vv_cache()) {
    ImVersionVector v = *cache;
    if (from != 0) v.insert(peer, c);
    out.vv_.store(std::make_shared<const ImVersionVector>(std::move(v)));
  }
  return out;
}

bool AppDagNodeInner::is_mergable(const AppDagNodeInner& next) const {
  auto d = next.deps.as_single();
  return !has_succ && peer == next.peer && end_counter() == next.cnt && d && d->peer == peer &&
         lamport + static_cast<Lamport>(len) == next.lamport;
}

void AppDagNodeInner::merge(const AppDagNodeInner& next) {
  support::check(next.deps.as_single() == std::optional<ID>(last_id()), "merged node must depend on the last id");
  len += next.len;
  has_succ = next.has_succ;
}

AppDagNodeInner& make_mut(AppDagNode& node) {
  if (node.use_count() > 1) node = std::make_shared<const AppDagNodeInner>(*node);
  // Nodes are always created non-const through make_shared; only the handle is const.
  return const_cast<AppDagNodeInner&>(*node);
}

}  // namespace sevo
