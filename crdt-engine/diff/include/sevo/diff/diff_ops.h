#pragma once
// Rebasing a diff over a concurrent diff of the same container; folding a
// later diff into an earlier one lives with the event types.
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <variant>
#include <vector>

#include "sevo/event/diff.h"
#include "sevo/event/diff_compose.h"
#include "sevo/event/text_diff.h"

namespace sevo {

// Rewrites `self` so that it applies after `other`, a concurrent diff of the
// same container made from the same start. `left_prior`: `self` inserts
// first at a common point, and its map and tree writes survive. Diffs of
// different kinds are left as they are.
void diff_transform(Diff& self, const Diff& other, bool left_prior);

// The sequence form of the rebase, for list and text ropes.
template <DeltaRopeValue V, DeltaAttr A>
DeltaRope<V, A> transform_rope(const DeltaRope<V, A>& a, const DeltaRope<V, A>& b, bool left_prior) {
  using Item = DeltaRopeItem<V, A>;
  // Each item as its pieces: an insert, then a delete; or a retain.
  struct Piece {
    enum Kind { kInsert, kDelete, kRetain } kind;
    const Item* item;
    uint64_t len;
  };
  auto pieces = [](const std::vector<Item>& items) {
    std::vector<Piece> out;
    for (const Item& it : items) {
      if (it.is_retain()) {
        out.push_back({Piece::kRetain, &it, it.as_retain().len});
        continue;
      }
      if (it.data_len() != 0) out.push_back({Piece::kInsert, &it, it.data_len()});
      if (it.as_replace().delete_ != 0) out.push_back({Piece::kDelete, &it, it.as_replace().delete_});
    }
    return out;
  };
  const std::vector<Item> a_items = a.items();
  const std::vector<Item> b_items = b.items();
  std::vector<Piece> pa = pieces(a_items);
  std::vector<Piece> pb = pieces(b_items);
  DeltaRope<V, A> r;
  size_t ia = 0, ib = 0;
  constexpr uint64_t kEndless = std::numeric_limits<uint64_t>::max();
  while (ia < pa.size() || ib < pb.size()) {
    Piece* x = ia < pa.size() ? &pa[ia] : nullptr;
    Piece* y = ib < pb.size() ? &pb[ib] : nullptr;
    if (x && x->kind == Piece::kInsert && (left_prior || !y || y->kind != Piece::kInsert)) {
      r.push_insert(x->item->as_replace().value, x->item->as_replace().attr);
      ++ia;
      continue;
    }
    if (y && y->kind == Piece::kInsert) {
      r.push_retain(y->len, A{});
      ++ib;
      continue;
    }
    const uint64_t n = std::min(x ? x->len : kEndless, y ? y->len : kEndless);
    if (y && y->kind == Piece::kDelete) {
      // The units no longer exist: what `self` did to them goes.
    } else if (!x || x->kind == Piece::kRetain) {
      r.push_retain(n, x ? x->item->as_retain().attr : A{});
    } else {
      r.push_delete(n);
    }
    if (x && (x->len -= n) == 0) ++ia;
    if (y && (y->len -= n) == 0) ++ib;
  }
  // Trailing plain retains change nothing.
  std::vector<Item> items = r.items();
  while (!items.empty() && items.back().is_retain() && items.back().as_retain().attr == A{}) items.pop_back();
  DeltaRope<V, A> out;
  for (Item& it : items) out.push(std::move(it));
  return out;
}

}  // namespace sevo
