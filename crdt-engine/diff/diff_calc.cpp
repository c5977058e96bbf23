#include "sevo/diff/diff_calc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "sevo/diff/tree_calc.h"

namespace sevo {
namespace {

DiffApplyMode to_mode(DiffStrategy s) {
  switch (s) {
    case DiffStrategy::kCheckout: return DiffApplyMode::Checkout;
    case DiffStrategy::kImport: return DiffApplyMode::Import;
    case DiffStrategy::kImportGreaterUpdates: return DiffApplyMode::ImportGreaterUpdates;
    case DiffStrategy::kLinear: return DiffApplyMode::Linear;
  }
  return DiffApplyMode::Checkout;
}

bool is_empty_diff(const StateDiff& d) {
  if (const MapDelta* m = d.as_map()) return m->empty();
  if (const CounterDiff* c = d.as_counter()) return std::fabs(c->increment) < std::numeric_limits<double>::epsilon();
  if (const TreeDelta* t = d.as_tree()) return t->empty();
  if (const ListRaw* l = d.as_list()) {
    return std::all_of(l->begin(), l->end(), [](const ListRawItem& i) { return i.kind == ListRawItem::Kind::Retain; });
  }
  if (const MovableListInnerDelta* ml = d.as_movable_list()) {
    return ml->elements.empty() && std::all_of(ml->list.begin(), ml->list.end(), [](const MovableListDeltaItem& i) {
             return i.kind == MovableListDeltaItem::Kind::Retain;
           });
  }
  return false;
}

auto internal(std::string what) { return support::fail(SevoError::unknown(std::move(what))); }

}  // namespace

support::Result<ContainerDiffCalculator, SevoError> ContainerDiffCalculator::for_container(ContainerIdx idx) {
  if (idx.is_unknown()) return ContainerDiffCalculator(UnknownDiffCalculator{});
  const ContainerType t = idx.get_type();
  if (t == ContainerType::Map) return ContainerDiffCalculator(MapDiffCalculator{});
  if (t == ContainerType::Counter) return ContainerDiffCalculator(CounterDiffCalculator{});
  if (t == ContainerType::List) return ContainerDiffCalculator(ListDiffCalculator{});
  if (t == ContainerType::Text) return ContainerDiffCalculator(RichtextDiffCalculator{});
  if (t == ContainerType::MovableList) return ContainerDiffCalculator(MovableListCalculator{});
  if (t == ContainerType::Tree) return ContainerDiffCalculator(TreeCalculator{});
  return support::fail(SevoError::not_implemented("diff calculation of " + t.to_string() + " containers"));
}

support::Result<std::monostate, SevoError> ContainerDiffCalculator::start_tracking(const VersionVector& lca,
                                                                                  DiffApplyMode mode) {
  if (auto* m = std::get_if<MapDiffCalculator>(&v_)) m->start_tracking(mode);
  if (auto* l = std::get_if<ListDiffCalculator>(&v_)) l->start_tracking(lca);
  if (auto* r = std::get_if<RichtextDiffCalculator>(&v_)) return r->start_tracking(lca, mode);
  if (auto* ml = std::get_if<MovableListCalculator>(&v_)) ml->start_tracking(lca, mode);
  if (auto* t = std::get_if<TreeCalculator>(&v_)) {
    // Concurrent moves can make cycles that only the (Lamport, peer) order
    // resolves; items sorted without that check would build another tree.
    // So merges of concurrent histories go through the move cache too.
    t->recorder.start_tracking(mode == DiffApplyMode::ImportGreaterUpdates ? DiffApplyMode::Import : mode);
  }
  return std::monostate{};
}

support::Result<std::monostate, SevoError> ContainerDiffCalculator::apply_change(const OpLog& oplog,
                                                                                DiffHistoryCache& cache,
                                                                                const RichOp& op,
                                                                                const VersionVector* vv) {
  if (auto* l = std::get_if<ListDiffCalculator>(&v_)) return l->apply_change(op, vv);
  if (auto* r = std::get_if<RichtextDiffCalculator>(&v_)) return r->apply_change(oplog, op, vv);
  if (auto* ml = std::get_if<MovableListCalculator>(&v_)) return ml->apply_change(oplog, cache, op, vv);
  if (auto* t = std::get_if<TreeCalculator>(&v_)) {
    const TreeOp* tree = op.op->content.as_tree();
    if (tree == nullptr || !*tree) return internal("a tree container holds an op that is not a tree op");
    t->recorder.apply_change(op);
    return std::monostate{};
  }
  if (auto* m = std::get_if<MapDiffCalculator>(&v_)) {
    if (op.op->content.as_map() == nullptr) return internal("a map container holds an op that is not a map op");
    m->apply_change(op);
  } else if (auto* c = std::get_if<CounterDiffCalculator>(&v_)) {
    const auto* future = std::get_if<FutureContent>(&op.op->content.v);
    if (future == nullptr || !std::holds_alternative<double>(future->v)) {
      return internal("a counter container holds an op that is not an increment");
    }
    c->apply_change(op);
  }
  return std::monostate{};
}

void ContainerDiffCalculator::finish_this_round() {
  if (auto* m = std::get_if<MapDiffCalculator>(&v_)) m->finish_this_round();
  if (auto* r = std::get_if<RichtextDiffCalculator>(&v_)) r->finish_this_round();
  if (auto* t = std::get_if<TreeCalculator>(&v_)) t->recorder.finish_this_round();
}

support::Result<std::pair<std::optional<StateDiff>, DiffApplyMode>, SevoError> ContainerDiffCalculator::calculate_diff(
    ContainerIdx idx, const OpLog& oplog, DiffHistoryCache& cache, const DiffCalcVersionInfo& info,
    const OnNewContainer& on_new_container) {
  using Out = std::pair<std::optional<StateDiff>, DiffApplyMode>;
  if (auto* l = std::get_if<ListDiffCalculator>(&v_)) {
    auto d = l->calculate_diff(idx, oplog, info, on_new_container);
    if (!d) return support::fail(d.error());
    return Out{StateDiff(std::move(*d)), DiffApplyMode::Checkout};
  }
  if (auto* r = std::get_if<RichtextDiffCalculator>(&v_)) {
    auto d = r->calculate_diff(idx, oplog, info);
    if (!d) return support::fail(d.error());
    return Out{StateDiff(std::make_shared<RichtextStateDiff>(std::move(d->first))), d->second};
  }
  if (auto* ml = std::get_if<MovableListCalculator>(&v_)) {
    auto d = ml->calculate_diff(idx, oplog, cache, info, on_new_container);
    if (!d) return support::fail(d.error());
    return Out{StateDiff(std::move(d->first)), d->second};
  }
  if (auto* t = std::get_if<TreeCalculator>(&v_)) {
    switch (t->recorder.mode()) {
      case TreeDiffCalculator::Mode::Linear: return Out{StateDiff(t->recorder.take_pending()), DiffApplyMode::Linear};
      case TreeDiffCalculator::Mode::GreaterUpdates: {
        TreeDelta items = t->recorder.take_pending();
        std::stable_sort(items.begin(), items.end(), [](const TreeChangeItem& a, const TreeChangeItem& b) {
          return std::pair(a.effective_op.lamport, a.effective_op.peer) <
                 std::pair(b.effective_op.lamport, b.effective_op.peer);
        });
        return Out{StateDiff(std::move(items)), DiffApplyMode::ImportGreaterUpdates};
      }
      case TreeDiffCalculator::Mode::None: break;
    }
    auto history = cache.tree(oplog, idx);
    if (!history) return support::fail(history.error());
    auto items = tree_checkout_diff(oplog, **history, info.before, info.after);
    if (!items) return support::fail(items.error());
    for (const TreeChangeItem& item : *items) {
      if (item.action.kind == TreeChangeAction::Kind::Create) {
        on_new_container(ContainerID::normal(item.target.peer, item.target.counter, ContainerType::Map));
      }
    }
    return Out{StateDiff(std::move(*items)), DiffApplyMode::Checkout};
  }
  if (auto* m = std::get_if<MapDiffCalculator>(&v_)) {
    MapDelta delta;
    DiffApplyMode mode = m->mode();
    if (mode == DiffApplyMode::ImportGreaterUpdates || mode == DiffApplyMode::Linear) {
      delta = m->take_changed();
    } else {
      mode = DiffApplyMode::Checkout;
      auto index = cache.checkout_index(oplog);
      if (!index) return support::fail(index.error());
      const MapHistoryCache& history = (*index)->map;
      auto at_after = history.latest_at_vv(idx, info.after, oplog);
      if (!at_after) return support::fail(at_after.error());
      auto at_before = history.latest_at_vv(idx, info.before, oplog);
      if (!at_before) return support::fail(at_before.error());
      for (auto& [key, value] : *at_after) {
        auto old = at_before->find(key);
        if (old != at_before->end() && old->second.value == value.value) continue;
        delta.emplace(key, std::move(value));
      }
      for (const auto& [key, value] : *at_before) {
        if (at_after->count(key) == 0) delta.emplace(key, std::nullopt);
      }
    }
    for (const auto& [key, value] : delta) {
      if (value && value->value && value->value->is_container()) on_new_container(*value->value->as_container());
    }
    return Out{StateDiff(std::move(delta)), mode};
  }
  if (auto* c = std::get_if<CounterDiffCalculator>(&v_)) {
    double sum = 0;
    auto add_span = [&](const IdSpan& span, double sign) {
      const Counter lo = std::min(span.counter.start, span.counter.end);
      const Counter hi = std::max(span.counter.start, span.counter.end);
      for (auto it = c->ops().lower_bound(ID{span.peer, lo}); it != c->ops().end(); ++it) {
        if (it->first.peer != span.peer || it->first.counter >= hi) break;
        sum += sign * it->second;
      }
    };
    info.after.sub_iter(info.before, [&](const IdSpan& s) { add_span(s, 1); });
    info.before.sub_iter(info.after, [&](const IdSpan& s) { add_span(s, -1); });
    return Out{StateDiff(CounterDiff{sum}), DiffApplyMode::Linear};
  }
  return Out{std::nullopt, DiffApplyMode::Checkout};
}

support::Result<std::pair<uint16_t, ContainerDiffCalculator>*, SevoError> DiffCalculator::calculator_for(
    ContainerIdx idx, uint16_t depth) {
  auto it = calculators_.find(idx);
  if (it == calculators_.end()) {
    auto calc = ContainerDiffCalculator::for_container(idx);
    if (!calc) return support::fail(calc.error());
    it = calculators_.emplace(idx, std::pair{depth, std::move(*calc)}).first;
  }
  return &it->second;
}

support::Result<std::pair<std::vector<CalcContainerDiff>, DiffApplyMode>, SevoError> DiffCalculator::calc_diff_internal(
    const OpLog& oplog, DiffHistoryCache& cache, const VersionVector& before,
    const Frontiers& before_frontiers, const VersionVector& after, const Frontiers& after_frontiers,
    const std::function<bool(ContainerIdx)>& container_filter) {
  using Out = std::pair<std::vector<CalcContainerDiff>, DiffApplyMode>;
  if (before == after) return Out{{}, DiffApplyMode::Linear};
  if (retain_mode_ == RetainMode::Once && used_) {
    return internal("DiffCalculator with retain_mode Once can only be used once");
  }
  const SharedArena& arena = oplog.arena();
  CausalFromLca walk = oplog.iter_causally_from_lca(before, before_frontiers, after, after_frontiers);
  const VersionVector& lca = walk.lca_vv;
  const DiffApplyMode oplog_mode = to_mode(walk.strategy);

  // Only the ops that exactly one of the two versions has count when the
  // walk does not start at `before`.
  std::optional<std::unordered_set<ContainerIdx>> affected;
  if (!(lca == before)) {
    affected.emplace();
    std::optional<SevoError> unreadable;
    before.iter_between(after, [&](const IdSpan& span) {
      auto changes = changes_in_span(oplog, span);
      if (!changes) {
        unreadable = changes.error();
        return;
      }
      for (const StoredChange& ch : *changes) {
        for (const Op& op : ch->ops) affected->insert(op.container);
      }
    });
    if (unreadable) return support::fail(*unreadable);
  }
  const DiffApplyMode calc_mode = retain_mode_ == RetainMode::Reusable ? DiffApplyMode::Checkout : oplog_mode;

  std::unordered_set<ContainerIdx> started;
  std::vector<ContainerIdx> started_order;
  // What the walk handed over; a part of the history it could not read (a
  // block that no longer parses) would make every diff below wrong.
  VersionVector walked = lca;
  std::optional<ID> gap;
  while (std::optional<CausalItem> item = walk.iter.next()) {
    const Change& change = *item->change;
    // Each peer's ops come in counter order, so a skipped piece shows as a gap.
    const Counter known = walked.get_or_zero(change.id.peer);
    if (item->range.start > known && !gap) gap = ID{change.id.peer, known};
    walked.extend_to_include(IdSpan{change.id.peer, item->range});
    VersionVector vv = *item->vv;
    std::unordered_set<ContainerIdx> seen_in_change;
    const Counter start = item->range.start;
    const Counter end = item->range.end;
    auto first = std::upper_bound(change.ops.begin(), change.ops.end(), start,
                                  [](Counter v, const Op& op) { return v < op.counter; });
    if (first != change.ops.begin()) --first;
    for (auto op_it = first; op_it != change.ops.end() && op_it->counter < end; ++op_it) {
      const Op& op = *op_it;
      if (op.end_counter() <= start) continue;
      if (affected && affected->count(op.container) == 0) continue;
      if (container_filter && !container_filter(op.container)) continue;
      std::optional<RichOp> rich = RichOp::new_by_cnt_range(change, start, end, op);
      if (!rich) continue;
      const Counter at = rich->id_start().counter;
      if (at > 0) vv.insert(change.id.peer, std::max(vv.get_or_zero(change.id.peer), at));
      const uint16_t depth = arena.container_depth(op.container).value_or(0);
      auto entry = calculator_for(op.container, depth);
      if (!entry) return support::fail(entry.error());
      if ((*entry)->first != depth) (*entry)->first = depth;
      ContainerDiffCalculator& calc = (*entry)->second;
      if (started.insert(op.container).second) {
        started_order.push_back(op.container);
        auto started_ok = calc.start_tracking(lca, calc_mode);
        if (!started_ok) return support::fail(started_ok.error());
      }
      const bool first_of_container = seen_in_change.insert(op.container).second;
      auto applied = calc.apply_change(oplog, cache, *rich, first_of_container ? &vv : nullptr);
      if (!applied) return support::fail(applied.error());
    }
  }

  VersionVector wanted = before;
  wanted.merge(after);
  wanted.sub_iter(walked, [&](const IdSpan& s) {
    if (!gap) gap = ID{s.peer, std::max(s.counter.start, walked.get_or_zero(s.peer))};
  });
  if (gap) return internal("failed to parse change block: the history from " + gap->to_string() + " cannot be read");

  std::vector<std::pair<uint16_t, ContainerIdx>> pending;
  for (ContainerIdx idx : started_order) pending.emplace_back(calculators_.at(idx).first, idx);
  std::unordered_map<ContainerIdx, std::pair<uint16_t, CalcContainerDiff>> results;
  std::unordered_map<ContainerID, uint16_t> new_container_depths;
  std::unordered_set<ContainerID> new_containers;
  while (!pending.empty()) {
    std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<uint16_t, ContainerIdx>> round = std::move(pending);
    pending.clear();
    for (const auto& [unused_depth, idx] : round) {
      if (results.count(idx) != 0) continue;
      auto& [depth, calc] = calculators_.at(idx);
      if (depth == 0) {
        if (std::optional<uint16_t> now = arena.container_depth(idx)) {
          depth = *now;
          pending.emplace_back(depth, idx);
          continue;
        }
      }
      std::optional<ContainerID> id = arena.get_container_id(idx);
      if (!id) return internal("a container of the diff has no id");
      const bool is_new = new_containers.erase(*id) != 0;
      const uint16_t parent_depth = depth;
      OnNewContainer on_new = [&](const ContainerID& child) {
        new_containers.insert(child);
        new_container_depths[child] = (parent_depth != 0 && parent_depth < UINT16_MAX) ? parent_depth + 1 : 0;
        return arena.register_container(child);
      };
      DiffCalcVersionInfo info{before, after, before_frontiers, after_frontiers, lca};
      auto computed = calc.calculate_diff(idx, oplog, cache, info, on_new);
      calc.finish_this_round();
      if (!computed) return support::fail(computed.error());
      auto& [diff, mode] = *computed;
      if (is_new || (diff && !is_empty_diff(*diff))) {
        results.emplace(idx, std::pair{depth, CalcContainerDiff{idx, std::move(diff), is_new, mode}});
      }
    }
  }
  while (!new_containers.empty()) {
    std::unordered_set<ContainerID> taken = std::move(new_containers);
    new_containers.clear();
    for (const ContainerID& id : taken) {
      ContainerIdx idx = arena.register_container(id);
      if (results.count(idx) != 0) continue;
      auto depth = new_container_depths.find(id);
      if (depth == new_container_depths.end()) return internal("a new container has no depth");
      results.emplace(idx, std::pair{depth->second, CalcContainerDiff{idx, std::nullopt, true, DiffApplyMode::Checkout}});
      new_container_depths.erase(depth);
    }
  }
  Out out{{}, oplog_mode};
  out.first.reserve(results.size());
  for (auto& [idx, r] : results) out.first.push_back(std::move(r.second));
  return out;
}

}  // namespace sevo
