#include "sevo/diff/seq_calc.h"

#include <algorithm>
#include <climits>
#include <string>

#include "sevo/diff/diff_calc.h"

namespace sevo {
namespace {

using richtext::CrdtRopeDelta;
using richtext::RichtextChunk;
using richtext::RichtextStateChunk;
using richtext::Tracker;
using Ok = std::monostate;

auto internal(std::string what) { return support::fail(SevoError::unknown(std::move(what))); }

bool needs_retreat(const VersionVector& from, const VersionVector& to) {
  bool any = false;
  from.sub_iter(to, [&](const IdSpan&) { any = true; });
  return any;
}

VersionVector merged(const VersionVector& a, const VersionVector& b) {
  VersionVector m = a;
  m.merge(b);
  return m;
}

IdFull id_of(const RichOp& rich, const Op& cut) { return IdFull{rich.peer, rich.lamport_start(), cut.counter}; }

// Joins what the list's items allow: neighbouring retains, deletes, and
// inserts of consecutive arena values with consecutive ids.
void push_item(std::vector<SeqDiffItem>& out, SeqDiffItem item) {
  if (item.kind != SeqDiffItem::Kind::Insert && item.len == 0) return;
  if (!out.empty()) {
    SeqDiffItem& last = out.back();
    if (last.kind == item.kind && item.kind != SeqDiffItem::Kind::Insert) {
      last.len += item.len;
      return;
    }
    if (last.kind == SeqDiffItem::Kind::Insert && item.kind == SeqDiffItem::Kind::Insert && !last.value &&
        !item.value && !last.elem && !item.elem && last.range.end == item.range.start &&
        !last.range.is_placeholder() && last.id.peer == item.id.peer &&
        int64_t{last.id.counter} + static_cast<int64_t>(last.range.content_len()) == item.id.counter &&
        int64_t{last.id.lamport} + static_cast<int64_t>(last.range.content_len()) == int64_t{item.id.lamport}) {
      last.range.end = item.range.end;
      return;
    }
  }
  out.push_back(std::move(item));
}

void announce_values(const OpLog& oplog, SliceRange range, const OnNewContainer& on_new) {
  if (!on_new || range.is_placeholder()) return;
  for (uint32_t i = range.start; i < range.end; ++i) {
    std::optional<SevoValue> v = oplog.arena().value_at(i);
    if (v && v->is_container()) on_new(*v->as_container());
  }
}

support::Result<Ok, SevoError> apply_list_op(Tracker& tracker, const RichOp& rich) {
  const Op cut = rich.get_op();
  const InnerListOp* list = cut.content.as_list();
  if (list == nullptr) return internal("a sequence container holds an op that is not a list op");
  if (const auto* ins = std::get_if<InnerListOp::Insert>(&list->v)) {
    if (ins->slice.start >= RichtextChunk::kMoveAnchor || ins->slice.end >= RichtextChunk::kMoveAnchor) {
      return internal("a list insert names values outside the arena");
    }
    tracker.insert(id_of(rich, cut), ins->pos, RichtextChunk::text(ins->slice.start, ins->slice.end));
    return Ok{};
  }
  if (const auto* del = std::get_if<DeleteSpanWithId>(&list->v)) {
    const int64_t len = del->span.signed_len;
    const int64_t start = len > 0 ? del->span.pos : del->span.pos + len + 1;
    if (start < 0) return internal("a list delete starts before the first element");
    tracker.delete_op(ID{rich.peer, cut.counter}, del->id_start.id(), static_cast<uint64_t>(start),
                      del->span.atom_len(), len < 0);
    return Ok{};
  }
  return internal("a list container holds an op that is not an insert or a delete");
}

// The values behind placeholder content and move positions: read from the
// ops that made them.
support::Result<Ok, SevoError> handle_unknown(const OpLog& oplog, PeerID peer, Counter start, uint32_t len,
                                              const OnNewContainer& on_new, std::vector<SeqDiffItem>& out) {
  if (peer == richtext::kPlaceholderPeer) return internal("content from before tracking began reached a diff");
  const Counter end = static_cast<Counter>(std::min<int64_t>(int64_t{start} + len, INT32_MAX));
  auto changes = changes_in_span(oplog, IdSpan{peer, CounterSpan{start, end}});
  if (!changes) return support::fail(changes.error());
  for (const StoredChange& change : *changes) {
    for (const Op& op : change->ops) {
      std::optional<RichOp> rich = RichOp::new_by_cnt_range(*change, start, end, op);
      if (!rich) continue;
      const Op cut = rich->get_op();
      const InnerListOp* list = cut.content.as_list();
      if (list == nullptr) return internal("a sequence container holds an op that is not a list op");
      if (const auto* ins = std::get_if<InnerListOp::Insert>(&list->v)) {
        if (!ins->slice.is_placeholder() && ins->slice.end > oplog.arena().value_count()) {
          return internal("a list insert names values outside the arena");
        }
        announce_values(oplog, ins->slice, on_new);
        SeqDiffItem item;
        item.kind = SeqDiffItem::Kind::Insert;
        item.range = ins->slice;
        item.id = id_of(*rich, cut);
        push_item(out, std::move(item));
      } else if (const auto* mv = std::get_if<ListMove>(&list->v)) {
        SeqDiffItem item;
        item.kind = SeqDiffItem::Kind::Insert;
        item.value = SevoValue();
        item.id = id_of(*rich, cut);
        item.elem = mv->elem_id;
        push_item(out, std::move(item));
      }
    }
  }
  return Ok{};
}

ListRaw to_list_raw(std::vector<SeqDiffItem> items) {
  ListRaw out;
  out.reserve(items.size());
  for (SeqDiffItem& i : items) {
    switch (i.kind) {
      case SeqDiffItem::Kind::Retain: out.push_back(ListRawItem::retain(i.len)); break;
      case SeqDiffItem::Kind::Delete: out.push_back(ListRawItem::del(i.len)); break;
      case SeqDiffItem::Kind::Insert:
        out.push_back(i.value ? ListRawItem::insert_value(std::move(*i.value), i.id) : ListRawItem::insert_range(i.range, i.id));
        break;
    }
  }
  return out;
}

}  // namespace

// ---- op walk ----

support::Result<Ok, SevoError> replay_container_ops(
    ContainerIdx container, const OpLog& oplog, const VersionVector& vv,
    const std::function<support::Result<Ok, SevoError>(const VersionVector&, const RichOp&)>& visit) {
  auto frontiers = oplog.dag().try_vv_to_frontiers(vv);
  if (!frontiers) return support::fail(frontiers.error());
  CausalFromLca walk = oplog.iter_causally_from_lca(VersionVector{}, Frontiers{}, vv, *frontiers);
  while (std::optional<CausalItem> item = walk.iter.next()) {
    const Change& change = *item->change;
    const Counter start = item->range.start;
    const Counter end = item->range.end;
    auto first = std::upper_bound(change.ops.begin(), change.ops.end(), start,
                                  [](Counter v, const Op& op) { return v < op.counter; });
    if (first != change.ops.begin()) --first;
    VersionVector at = *item->vv;
    for (auto op = first; op != change.ops.end() && op->counter < end; ++op) {
      if (op->container != container || op->end_counter() <= start) continue;
      std::optional<RichOp> rich = RichOp::new_by_cnt_range(change, start, end, *op);
      if (!rich) continue;
      const Counter c = rich->id_start().counter;
      if (c > 0) at.insert(change.id.peer, std::max(at.get_or_zero(change.id.peer), c));
      auto r = visit(at, *rich);
      if (!r) return r;
    }
  }
  return Ok{};
}

// ---- list ----

ListDiffCalculator::ListDiffCalculator() : tracker_(std::make_unique<Tracker>()) {}

void ListDiffCalculator::start_tracking(const VersionVector& vv) {
  rebuild = false;
  const bool covered = vv.includes_vv(start_) && tracker_->applied_vv().includes_vv(vv);
  if (!covered) {
    tracker_ = std::make_unique<Tracker>();
    start_ = vv;
  }
  tracker_->checkout(vv);
}

bool ListDiffCalculator::cannot_place(const VersionVector* vv) {
  // The placeholder stands for the content at the start version; an op
  // made without seeing all of it cannot be placed against it, so the
  // calculation falls back to a tracker of the whole history.
  if (vv != nullptr && !vv->includes_vv(start_)) rebuild = true;
  return rebuild;
}

support::Result<Ok, SevoError> ListDiffCalculator::apply_change(const RichOp& op, const VersionVector* vv) {
  if (cannot_place(vv)) return Ok{};
  if (vv != nullptr) tracker_->checkout(*vv);
  return apply_list_op(*tracker_, op);
}

support::Result<std::unique_ptr<Tracker>, SevoError> ListDiffCalculator::build_full_tracker(ContainerIdx idx,
                                                                                          const OpLog& oplog,
                                                                                          const VersionVector& vv) {
  auto tracker = std::make_unique<Tracker>();
  auto r = replay_container_ops(idx, oplog, vv, [&](const VersionVector& at, const RichOp& op) {
    tracker->checkout(at);
    return apply_list_op(*tracker, op);
  });
  if (!r) return support::fail(r.error());
  return tracker;
}

support::Result<std::unique_ptr<Tracker>, SevoError> build_full_richtext_tracker(ContainerIdx idx, const OpLog& oplog,
                                                                                  const VersionVector& vv) {
  auto tracker = std::make_unique<Tracker>();
  std::vector<StyleEntry> styles;
  auto r = replay_container_ops(idx, oplog, vv, [&](const VersionVector& at, const RichOp& op) {
    tracker->checkout(at);
    return apply_richtext_op(oplog, *tracker, styles, op);
  });
  if (!r) return support::fail(r.error());
  return tracker;
}

support::Result<std::vector<SeqDiffItem>, SevoError> ListDiffCalculator::items_between(
    const OpLog& oplog, const VersionVector& from, const VersionVector& to, const OnNewContainer& on_new) {
  std::vector<SeqDiffItem> out;
  for (const CrdtRopeDelta& d : tracker_->diff(from, to)) {
    switch (d.kind) {
      case CrdtRopeDelta::Kind::Retain: push_item(out, SeqDiffItem{SeqDiffItem::Kind::Retain, d.len, {}, {}, {}, {}}); break;
      case CrdtRopeDelta::Kind::Delete: push_item(out, SeqDiffItem{SeqDiffItem::Kind::Delete, d.len, {}, {}, {}, {}}); break;
      case CrdtRopeDelta::Kind::Insert: {
        const RichtextChunk& c = d.chunk;
        if (c.start == RichtextChunk::kStyleStart || c.start == RichtextChunk::kStyleEnd) {
          return internal("a list tracker holds a style anchor");
        }
        if (c.start == RichtextChunk::kMoveAnchor || c.is_unknown()) {
          auto r = handle_unknown(oplog, d.id.peer, d.id.counter, c.len(), on_new, out);
          if (!r) return support::fail(r.error());
          break;
        }
        if (c.end > oplog.arena().value_count()) return internal("a list insert names values outside the arena");
        announce_values(oplog, SliceRange{c.start, c.end}, on_new);
        if (!d.lamport) return internal("inserted list values have no Lamport number");
        SeqDiffItem item;
        item.kind = SeqDiffItem::Kind::Insert;
        item.range = SliceRange{c.start, c.end};
        item.id = IdFull{d.id.peer, *d.lamport, d.id.counter};
        push_item(out, std::move(item));
        break;
      }
    }
  }
  return out;
}

support::Result<ListRaw, SevoError> ListDiffCalculator::calculate_diff(ContainerIdx idx, const OpLog& oplog,
                                                                      const DiffCalcVersionInfo& info,
                                                                      const OnNewContainer& on_new) {
  if (needs_retreat(info.before, info.after) || !(info.lca == info.before) || rebuild) {
    auto fresh = build_full_tracker(idx, oplog, merged(info.before, info.after));
    if (!fresh) return support::fail(fresh.error());
    replace_tracker(std::move(*fresh));
  }
  auto items = items_between(oplog, info.before, info.after, on_new);
  if (!items) return support::fail(items.error());
  return to_list_raw(std::move(*items));
}

// ---- rich text ----

richtext::StyleOpRef StyleEntry::to_style_op() const {
  richtext::StyleOp op;
  op.lamport = id.lamport;
  op.peer = id.peer;
  op.cnt = id.counter;
  op.key = key;
  op.value = value;
  op.info = richtext::TextStyleInfoFlag{info};
  return std::make_shared<const richtext::StyleOp>(std::move(op));
}

namespace {

// The style-start op that a style end closes: the op just before it.
support::Result<StyleEntry, SevoError> find_style_start(const OpLog& oplog, ID end_op) {
  const ID start{end_op.peer, end_op.counter - 1};
  auto found = start.counter < 0 ? std::nullopt : oplog.get_op_containing(start);
  if (!found) return internal("Unhandled checkout case");
  const Change& change = *found->first;
  const Op& op = change.ops[found->second];
  const InnerListOp* list = op.content.as_list();
  const auto* s = list ? std::get_if<ListStyleStart>(&list->v) : nullptr;
  if (s == nullptr) return internal("the op before a style end is not a style start");
  const Lamport lamport = change.lamport + static_cast<Lamport>(start.counter - change.id.counter);
  return StyleEntry{s->key, s->value, s->info, s->end, IdFull{start.peer, lamport, start.counter}};
}

support::Result<RichtextStateChunk, SevoError> text_chunk(const OpLog& oplog, uint32_t start, uint32_t end, IdFull id) {
  if (start > end || end > oplog.arena().str_len_unicode()) return internal("inserted text lies outside the arena");
  std::optional<RichtextStateChunk> chunk =
      RichtextStateChunk::try_new(oplog.arena().slice_str_by_unicode(start, end), id);
  if (!chunk) return internal("inserted text is not valid UTF-8");
  return std::move(*chunk);
}

}  // namespace

support::Result<Ok, SevoError> apply_richtext_op(const OpLog& oplog, Tracker& tracker, std::vector<StyleEntry>& styles,
                                                 const RichOp& rich) {
  const Op cut = rich.get_op();
  const InnerListOp* list = cut.content.as_list();
  if (list == nullptr) return internal("a text container holds an op that is not a text op");
  const IdFull id = id_of(rich, cut);
  if (const auto* ins = std::get_if<InnerListOp::InsertText>(&list->v)) {
    const uint64_t end = uint64_t{ins->unicode_start} + ins->unicode_len;
    if (end >= RichtextChunk::kMoveAnchor) return internal("inserted text lies outside the arena");
    tracker.insert(id, ins->pos, RichtextChunk::text(ins->unicode_start, static_cast<uint32_t>(end)));
    return Ok{};
  }
  if (const auto* s = std::get_if<ListStyleStart>(&list->v)) {
    styles.push_back(StyleEntry{s->key, s->value, s->info, s->end, id});
    tracker.insert(id, s->start, RichtextChunk::style_anchor(static_cast<uint32_t>(styles.size() - 1),
                                                             richtext::AnchorType::Start));
    return Ok{};
  }
  if (std::holds_alternative<ListStyleEnd>(list->v)) {
    std::optional<size_t> index;
    for (size_t i = styles.size(); i-- > 0;) {
      if (styles[i].id.peer == id.peer && int64_t{styles[i].id.counter} == int64_t{id.counter} - 1) {
        index = i;
        break;
      }
    }
    if (!index) {
      auto found = find_style_start(oplog, id.id());
      if (!found) return support::fail(found.error());
      styles.push_back(std::move(*found));
      index = styles.size() - 1;
    }
    const uint64_t visible = static_cast<uint64_t>(tracker.rope().root_cache().len);
    const uint64_t at = std::min<uint64_t>(uint64_t{styles[*index].end} + 1, visible);
    tracker.insert(id, at, RichtextChunk::style_anchor(static_cast<uint32_t>(*index), richtext::AnchorType::End));
    return Ok{};
  }
  if (std::holds_alternative<DeleteSpanWithId>(list->v)) return apply_list_op(tracker, rich);
  return internal("a text container holds a list insert, move or set");
}

RichtextDiffCalculator::RichtextDiffCalculator() : tracking_(Tracking{{}, std::make_unique<Tracker>(), {}}) {}

support::Result<Ok, SevoError> RichtextDiffCalculator::start_tracking(const VersionVector& vv, DiffApplyMode mode) {
  if (mode == DiffApplyMode::Linear) {
    tracking_.reset();
    linear_.emplace();
    return Ok{};
  }
  if (!tracking_) return internal("a text calculator in the linear mode cannot track again");
  rebuild = false;
  Tracking& t = *tracking_;
  if (!(vv.includes_vv(t.start) && t.tracker->applied_vv().includes_vv(vv))) {
    t.tracker = std::make_unique<Tracker>();
    t.styles.clear();
    t.start = vv;
  }
  t.tracker->checkout(vv);
  return Ok{};
}

support::Result<Ok, SevoError> RichtextDiffCalculator::apply_change(const OpLog& oplog, const RichOp& op,
                                                                    const VersionVector* vv) {
  if (linear_) return apply_linear(oplog, op);
  // As for lists: an op concurrent with the start version forces a rebuild.
  if (vv != nullptr && !vv->includes_vv(tracking_->start)) rebuild = true;
  if (rebuild) return Ok{};
  if (vv != nullptr) tracking_->tracker->checkout(*vv);
  return apply_richtext_op(oplog, *tracking_->tracker, tracking_->styles, op);
}

support::Result<Ok, SevoError> RichtextDiffCalculator::apply_linear(const OpLog& oplog, const RichOp& rich) {
  const Op cut = rich.get_op();
  const InnerListOp* list = cut.content.as_list();
  if (list == nullptr) return internal("a text container holds an op that is not a text op");
  const IdFull id = id_of(rich, cut);
  auto& delta = linear_->delta.delta;
  if (const auto* ins = std::get_if<InnerListOp::InsertText>(&list->v)) {
    std::optional<RichtextStateChunk> chunk = RichtextStateChunk::try_new(ins->slice, id);
    if (!chunk) return internal("inserted text is not valid UTF-8");
    delta.insert_value(ins->pos, std::move(*chunk));
  } else if (const auto* del = std::get_if<DeleteSpanWithId>(&list->v)) {
    const int64_t len = del->span.signed_len;
    const int64_t start = len > 0 ? del->span.pos : del->span.pos + len + 1;
    if (start < 0) return internal("a text delete starts before the first element");
    uint64_t pos = static_cast<uint64_t>(start);
    delta.compose_replace(RichtextStateChunk::new_empty(), RichtextNoAttr{}, del->span.atom_len(), pos);
  } else if (const auto* s = std::get_if<ListStyleStart>(&list->v)) {
    StyleEntry entry{s->key, s->value, s->info, s->end, id};
    linear_->pending_style = entry.to_style_op();
    linear_->pending_end = s->end;
    delta.insert_value(s->start, RichtextStateChunk::anchor(linear_->pending_style, richtext::AnchorType::Start));
  } else if (std::holds_alternative<ListStyleEnd>(list->v)) {
    richtext::StyleOpRef style = std::move(linear_->pending_style);
    uint32_t end = linear_->pending_end;
    linear_->pending_style = nullptr;
    if (!style) {
      auto found = find_style_start(oplog, id.id());
      if (!found) return support::fail(found.error());
      style = found->to_style_op();
      end = found->end;
    }
    if (style->peer != id.peer || int64_t{style->cnt} != int64_t{id.counter} - 1) {
      return internal("a style end does not follow its style start");
    }
    delta.insert_value(uint64_t{end} + 1, RichtextStateChunk::anchor(style, richtext::AnchorType::End));
  } else {
    return internal("a text container holds a list insert, move or set");
  }
  return Ok{};
}

void RichtextDiffCalculator::finish_this_round() {
  if (linear_) {
    linear_->delta = RichtextStateDiff{};
    linear_->pending_style = nullptr;
  }
}

support::Result<std::pair<RichtextStateDiff, DiffApplyMode>, SevoError> RichtextDiffCalculator::calculate_diff(
    ContainerIdx idx, const OpLog& oplog, const DiffCalcVersionInfo& info) {
  using Out = std::pair<RichtextStateDiff, DiffApplyMode>;
  if (linear_) {
    Out out{std::move(linear_->delta), DiffApplyMode::Linear};
    linear_->delta = RichtextStateDiff{};
    return out;
  }
  Tracking& t = *tracking_;
  if (needs_retreat(info.before, info.after) || !(info.lca == info.before) || rebuild) {
    Tracking fresh{{}, std::make_unique<Tracker>(), t.start};
    auto r = replay_container_ops(idx, oplog, merged(info.before, info.after),
                                  [&](const VersionVector& at, const RichOp& op) {
                                    fresh.tracker->checkout(at);
                                    return apply_richtext_op(oplog, *fresh.tracker, fresh.styles, op);
                                  });
    if (!r) return support::fail(r.error());
    t.tracker = std::move(fresh.tracker);
    t.styles = std::move(fresh.styles);
    t.start.clear();
  }
  RichtextStateDiff out;
  auto& delta = out.delta;
  for (const CrdtRopeDelta& d : t.tracker->diff(info.before, info.after)) {
    switch (d.kind) {
      case CrdtRopeDelta::Kind::Retain:
        if (d.len > 0) delta.push_retain(d.len);
        break;
      case CrdtRopeDelta::Kind::Delete:
        if (d.len > 0) delta.push_delete(d.len);
        break;
      case CrdtRopeDelta::Kind::Insert: {
        const RichtextChunk& c = d.chunk;
        if (c.start == RichtextChunk::kStyleStart || c.start == RichtextChunk::kStyleEnd) {
          if (c.end >= t.styles.size()) return internal("a style anchor names no known style");
          const auto type = c.start == RichtextChunk::kStyleStart ? richtext::AnchorType::Start : richtext::AnchorType::End;
          delta.push_insert(RichtextStateChunk::anchor(t.styles[c.end].to_style_op(), type));
        } else if (c.start == RichtextChunk::kMoveAnchor) {
          return internal("a text tracker holds a move anchor");
        } else if (c.is_unknown()) {
          return internal("content from before tracking began reached a text diff");
        } else {
          if (!d.lamport) return internal("inserted text has no Lamport number");
          auto chunk = text_chunk(oplog, c.start, c.end, IdFull{d.id.peer, *d.lamport, d.id.counter});
          if (!chunk) return support::fail(chunk.error());
          delta.push_insert(std::move(*chunk));
        }
        break;
      }
    }
  }
  return Out{std::move(out), DiffApplyMode::Checkout};
}

// ---- movable list ----

namespace {

support::Result<Ok, SevoError> apply_movable_list_op(Tracker& tracker, std::unordered_map<ID, IdLp>& pos_to_elem,
                                                     const OpLog& oplog, DiffHistoryCache& cache, const RichOp& rich) {
  const Op cut = rich.get_op();
  const InnerListOp* list = cut.content.as_list();
  if (list == nullptr) return internal("a movable list holds an op that is not a list op");
  if (std::holds_alternative<ListSet>(list->v)) return Ok{};
  const auto* mv = std::get_if<ListMove>(&list->v);
  if (mv == nullptr) return apply_list_op(tracker, rich);
  const IdFull id = id_of(rich, cut);
  pos_to_elem[id.id()] = mv->elem_id;
  if (tracker.current_vv().includes_id(id.id())) return Ok{};
  auto index = cache.checkout_index(oplog);
  if (!index) return support::fail(index.error());
  auto source = movable_list_last_pos((*index)->movable_list, mv->elem_id, tracker.current_vv(), UINT32_MAX, oplog,
                                      &(*index)->movable_list_seeded);
  if (!source) return support::fail(source.error());
  if (!*source) return internal("moved element should have a visible source position");
  tracker.move_op(id, (*source)->id(), mv->from, mv->to);
  return Ok{};
}

}  // namespace

void MovableListCalculator::start_tracking(const VersionVector& vv, DiffApplyMode mode) {
  list_.start_tracking(vv);
  elements_.start_tracking(mode);
}

support::Result<Ok, SevoError> MovableListCalculator::apply_change(const OpLog& oplog, DiffHistoryCache& cache,
                                                                  const RichOp& op, const VersionVector* vv) {
  const Op cut = op.get_op();
  const InnerListOp* list = cut.content.as_list();
  if (list == nullptr || std::holds_alternative<InnerListOp::InsertText>(list->v) ||
      std::holds_alternative<ListStyleStart>(list->v) || std::holds_alternative<ListStyleEnd>(list->v)) {
    return internal("a movable list holds an op that is not a movable-list op");
  }
  std::vector<SevoValue> values;
  if (const auto* ins = std::get_if<InnerListOp::Insert>(&list->v)) {
    if (ins->slice.is_placeholder()) return internal("a movable-list insert without its values");
    if (ins->slice.end > oplog.arena().value_count()) return internal("a list insert names values outside the arena");
    values = oplog.arena().values_in_range(ins->slice.start, ins->slice.end);
  }
  elements_.apply_change(op, values);
  if (list_.cannot_place(vv)) return Ok{};
  if (vv != nullptr) list_.tracker().checkout(*vv);
  return apply_movable_list_op(list_.tracker(), pos_to_elem_, oplog, cache, op);
}

support::Result<Ok, SevoError> MovableListCalculator::rebuild_full_tracker(ContainerIdx idx, const OpLog& oplog,
                                                                          DiffHistoryCache& cache,
                                                                          const VersionVector& vv) {
  auto tracker = std::make_unique<Tracker>();
  std::unordered_map<ID, IdLp> positions;
  auto r = replay_container_ops(idx, oplog, vv, [&](const VersionVector& at, const RichOp& op) {
    tracker->checkout(at);
    return apply_movable_list_op(*tracker, positions, oplog, cache, op);
  });
  if (!r) return r;
  list_.replace_tracker(std::move(tracker));
  pos_to_elem_ = std::move(positions);
  return Ok{};
}

support::Result<std::pair<MovableListInnerDelta, DiffApplyMode>, SevoError> MovableListCalculator::calculate_diff(
    ContainerIdx idx, const OpLog& oplog, DiffHistoryCache& cache, const DiffCalcVersionInfo& info,
    const OnNewContainer& on_new_container) {
  const VersionVector& from = info.before;
  const VersionVector& to = info.after;
  if (needs_retreat(from, to) || !(info.lca == from) || list_.rebuild || !list_.start().empty()) {
    // A move names its source by id, which a placeholder does not carry:
    // movable lists are only diffed on a tracker of the whole history.
    auto r = rebuild_full_tracker(idx, oplog, cache, merged(from, to));
    if (!r) return support::fail(r.error());
  }
  auto items = list_.items_between(oplog, from, to, OnNewContainer{});
  if (!items) return support::fail(items.error());

  const DiffApplyMode mode = elements_.mode();
  const bool checkout = mode == DiffApplyMode::Checkout || mode == DiffApplyMode::Import;
  MovableListInnerDelta out;
  if (checkout) {
    for (const auto& [elem, unused] : elements_.elements()) out.elements.emplace(elem, ElementDelta{});
  } else {
    out.elements = elements_.take_elements();
  }
  for (SeqDiffItem& item : *items) {
    switch (item.kind) {
      case SeqDiffItem::Kind::Retain:
        out.list.push_back(MovableListDeltaItem{MovableListDeltaItem::Kind::Retain, item.len, {}});
        break;
      case SeqDiffItem::Kind::Delete:
        out.list.push_back(MovableListDeltaItem{MovableListDeltaItem::Kind::Delete, item.len, {}});
        break;
      case SeqDiffItem::Kind::Insert: {
        MovableListDeltaItem ins{MovableListDeltaItem::Kind::Insert, 0, {}};
        const size_t n = item.insert_len();
        for (size_t i = 0; i < n; ++i) {
          const IdFull pos{item.id.peer, item.id.lamport + static_cast<Lamport>(i),
                           item.id.counter + static_cast<Counter>(i)};
          ins.ids.push_back(pos);
          IdLp elem = pos.idlp();
          if (auto shown = pos_to_elem_.find(pos.id()); shown != pos_to_elem_.end()) {
            elem = shown->second;
          } else if (item.elem) {
            elem = *item.elem;
          }
          if (checkout) out.elements[elem] = ElementDelta{};
        }
        out.list.push_back(std::move(ins));
        break;
      }
    }
  }
  auto index = cache.checkout_index(oplog);
  if (!index) return support::fail(index.error());
  const MovableListHistoryCache& history = (*index)->movable_list;
  const SeededElements* seeded = &(*index)->movable_list_seeded;
  if (!checkout) {
    // The ops of the walk alone do not decide an element: a move carries no
    // value, a set no place, and the element may be one the state at the
    // source lacks (deleted there while a concurrent op touched it), whose
    // winning set lies before the walk. So every touched element gets its
    // place and value at the target, which no register of the source beats.
    for (auto it = out.elements.begin(); it != out.elements.end();) {
      const IdLp elem = it->first;
      ElementDelta& d = it->second;
      auto pos = movable_list_last_pos(history, elem, to, UINT32_MAX, oplog, seeded);
      if (!pos) return support::fail(pos.error());
      if (!*pos) {
        it = out.elements.erase(it);
        continue;
      }
      auto value = movable_list_last_value(history, elem, to, UINT32_MAX, oplog, seeded);
      if (!value) return support::fail(value.error());
      if (!*value) return internal("an element of the target version has no value");
      d.pos = (*pos)->idlp();
      if (!d.value_id || !(d.value == (*value)->value)) d.value_updated = true;
      d.value = (*value)->value;
      d.value_id = IdLp{(*value)->peer, (*value)->lamport};
      ++it;
    }
    return std::pair{std::move(out), mode};
  }
  for (auto it = out.elements.begin(); it != out.elements.end();) {
    const IdLp elem = it->first;
    auto pos_to = movable_list_last_pos(history, elem, to, UINT32_MAX, oplog, seeded);
    if (!pos_to) return support::fail(pos_to.error());
    if (!*pos_to) {
      it = out.elements.erase(it);
      continue;
    }
    auto value_to = movable_list_last_value(history, elem, to, UINT32_MAX, oplog, seeded);
    if (!value_to) return support::fail(value_to.error());
    if (!*value_to) return internal("an element of the target version has no value");
    auto pos_from = movable_list_last_pos(history, elem, from, UINT32_MAX, oplog, seeded);
    if (!pos_from) return support::fail(pos_from.error());
    auto value_from = movable_list_last_value(history, elem, from, UINT32_MAX, oplog, seeded);
    if (!value_from) return support::fail(value_from.error());
    ElementDelta d;
    d.pos = (*pos_to)->idlp();
    d.value = (*value_to)->value;
    d.value_id = IdLp{(*value_to)->peer, (*value_to)->lamport};
    if (!*pos_from && !*value_from) {
      if (d.value.is_container() && on_new_container) on_new_container(*d.value.as_container());
      d.value_updated = true;
    } else {
      if (!*value_from) return internal("an element of the source version has no value");
      d.value_updated = !((*value_from)->value == d.value);
    }
    it->second = std::move(d);
    ++it;
  }
  return std::pair{std::move(out), mode};
}

}  // namespace sevo
