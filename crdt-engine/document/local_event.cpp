#include "sevo/document/local_event.h"

#include <deque>

#include "sevo/common/mergeable_marker.h"
#include "sevo/event/text_diff.h"
#include "sevo/event/tree_diff.h"
#include "sevo/handlers/handler.h"
#include "support/fatal.h"

namespace sevo {
namespace {

// The atoms a hint covers in its container's ops.
size_t hint_len(const EventHint& hint) {
  return std::visit(
      [](const auto& h) -> size_t {
        using T = std::decay_t<decltype(h)>;
        if constexpr (std::is_same_v<T, EventHint::InsertText>) return h.unicode_len;
        else if constexpr (std::is_same_v<T, EventHint::DeleteText>) return h.span.atom_len();
        else if constexpr (std::is_same_v<T, EventHint::InsertList>) return h.len;
        else if constexpr (std::is_same_v<T, EventHint::DeleteList>) return h.span.atom_len();
        else return 1;
      },
      hint.v);
}

// The first atom a span of `len` at `pos` covers (a backward span of
// negative length ends at its position).
uint64_t span_start(const DeleteSpan& span) {
  if (span.signed_len >= 0) return static_cast<uint64_t>(span.pos);
  return static_cast<uint64_t>(span.pos + span.signed_len + 1);
}

ValueOrHandler child_item(const std::shared_ptr<DocInner>& doc, SevoValue value) {
  return value_to_value_or_handler(doc, std::move(value));
}

// A list delta that retains `pos` and inserts `items`.
ListDiff list_insert(uint64_t pos, const std::vector<ValueOrHandler>& items) {
  ListDiff d;
  if (pos > 0) d.push_retain(pos);
  for (size_t i = 0; i < items.size(); i += kListDeltaRun) {
    size_t n = std::min(kListDeltaRun, items.size() - i);
    d.push_insert(ListDiffRun(std::span<const ValueOrHandler>(items.data() + i, n)));
  }
  return d;
}

ListDiff list_delete(uint64_t pos, uint64_t len) {
  ListDiff d;
  if (pos > 0) d.push_retain(pos);
  d.push_delete(len);
  return d;
}

struct Builder {
  const std::shared_ptr<DocInner>& doc;
  ContainerIdx idx;
  const Change& change;
  std::deque<Op> ops;  // the container's ops not yet taken by a hint

  // The next `len` atoms of the container's ops.
  std::vector<Op> take(size_t len) {
    std::vector<Op> out;
    while (len > 0) {
      support::check(!ops.empty(), "internal error: entered unreachable code: Missing hint for op");
      Op& front = ops.front();
      size_t n = front.atom_len();
      if (n <= len) {
        len -= n;
        out.push_back(std::move(front));
        ops.pop_front();
      } else {
        out.push_back(front.slice(0, len));
        front = front.slice(len, n);
        len = 0;
      }
    }
    return out;
  }

  Diff build(const EventHint& hint) {
    std::vector<Op> covered = take(hint_len(hint));
    return std::visit(
        [&](const auto& h) -> Diff {
          using T = std::decay_t<decltype(h)>;
          if constexpr (std::is_same_v<T, EventHint::InsertText>) {
            std::string text;
            for (const Op& op : covered) {
              const auto* list = op.content.as_list();
              const auto* ins = list ? std::get_if<InnerListInsertText>(&list->v) : nullptr;
              support::check(ins != nullptr, "Op/hint length mismatch");
              text += ins->slice.as_str();
            }
            TextMeta meta;
            for (const auto& [k, v] : h.styles) meta.set(k, v);
            auto d = std::make_shared<TextDiff>();
            if (h.pos > 0) d->delta.push_retain(h.pos);
            d->delta.push_insert(StringSlice(std::string_view(text)), std::move(meta));
            return d;
          } else if constexpr (std::is_same_v<T, EventHint::DeleteText>) {
            auto d = std::make_shared<TextDiff>();
            uint64_t start = span_start(h.span);
            if (start > 0) d->delta.push_retain(start);
            d->delta.push_delete(h.span.atom_len());
            return d;
          } else if constexpr (std::is_same_v<T, EventHint::Mark>) {
            auto d = std::make_shared<TextDiff>();
            if (h.start > 0) d->delta.push_retain(h.start);
            TextMeta meta;
            meta.set(std::string(h.key.as_str()), h.value);
            d->delta.push_retain(h.end - h.start, std::move(meta));
            return d;
          } else if constexpr (std::is_same_v<T, EventHint::InsertList>) {
            std::vector<ValueOrHandler> items;
            for (const Op& op : covered) {
              const auto* list = op.content.as_list();
              const auto* ins = list ? std::get_if<InnerListInsert>(&list->v) : nullptr;
              support::check(ins != nullptr, "Op/hint length mismatch");
              for (SevoValue& v : doc->arena().values_in_range(ins->slice.start, ins->slice.end)) {
                items.push_back(child_item(doc, std::move(v)));
              }
            }
            return list_insert(h.pos, items);
          } else if constexpr (std::is_same_v<T, EventHint::DeleteList>) {
            return list_delete(span_start(h.span), h.span.atom_len());
          } else if constexpr (std::is_same_v<T, EventHint::SetList>) {
            ListDiff d = list_delete(h.index, 1);
            ListDiff ins = list_insert(h.index, {child_item(doc, h.value)});
            d.compose(ins);
            return d;
          } else if constexpr (std::is_same_v<T, EventHint::Move>) {
            ListDiff d = list_delete(h.from, 1);
            ListDiff ins = list_insert(h.to, {child_item(doc, h.value)});
            d.compose(ins);
            return d;
          } else if constexpr (std::is_same_v<T, EventHint::Map>) {
            ResolvedMapDelta d;
            const Op& op = covered.front();
            IdLp idlp{change.id.peer, change.lamport + static_cast<Lamport>(op.counter - change.id.counter)};
            std::optional<ValueOrHandler> value;
            if (h.value) {
              auto id = doc->arena().get_container_id(idx);
              SevoValue v = id ? translate_mergeable_marker_value(*id, h.key.as_str(), *h.value) : *h.value;
              value = child_item(doc, std::move(v));
            }
            d.updated.emplace(h.key, ResolvedMapValue{std::move(value), idlp});
            return d;
          } else if constexpr (std::is_same_v<T, EventHint::Tree>) {
            const TreeOpData& op = *h.op;
            TreeDiff d;
            TreeParentId old_parent = tree_parent_from_op(h.old_parent);
            switch (op.kind) {
              case TreeOpData::Kind::kCreate:
                d.diff.push_back(TreeDiffItem{
                    op.target, TreeEventAction::create(tree_parent_from_op(op.parent), h.index,
                                                       FractionalIndex::from_bytes(op.position))});
                break;
              case TreeOpData::Kind::kMove:
                d.diff.push_back(TreeDiffItem{
                    op.target, TreeEventAction::move(tree_parent_from_op(op.parent), h.index,
                                                     FractionalIndex::from_bytes(op.position), old_parent,
                                                     h.old_index)});
                break;
              case TreeOpData::Kind::kDelete:
                d.diff.push_back(TreeDiffItem{op.target, TreeEventAction::del(old_parent, h.old_index)});
                break;
            }
            return d;
          } else if constexpr (std::is_same_v<T, EventHint::Counter>) {
            return CounterDiff{h.amount};
          } else {
            // MarkEnd and opaque hints carry no event of their own.
            return Diff(Diff::Unknown{});
          }
        },
        hint.v);
  }
};

bool carries_event(const EventHint& hint) {
  return !std::holds_alternative<EventHint::MarkEnd>(hint.v) && !std::holds_alternative<EventHint::Other>(hint.v);
}

}  // namespace

std::vector<CalcContainerDiff> local_event_diffs(const std::shared_ptr<DocInner>& doc, const Change& change,
                                                 const std::unordered_map<ContainerIdx, std::vector<EventHint>>& hints) {
  std::unordered_map<ContainerIdx, std::deque<Op>> by_container;
  std::vector<ContainerIdx> order;
  for (const Op& op : change.ops) {
    auto [it, fresh] = by_container.try_emplace(op.container);
    if (fresh) order.push_back(op.container);
    it->second.push_back(op);
  }
  std::vector<CalcContainerDiff> out;
  for (ContainerIdx idx : order) {
    auto h = hints.find(idx);
    if (h == hints.end()) continue;
    Builder builder{doc, idx, change, std::move(by_container[idx])};
    for (const EventHint& hint : h->second) {
      Diff diff = builder.build(hint);
      if (carries_event(hint)) out.emplace_back(idx, std::move(diff));
    }
    support::check(builder.ops.empty(), "Op/hint length mismatch");
  }
  return out;
}

}  // namespace sevo
