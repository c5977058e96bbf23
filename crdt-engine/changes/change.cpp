#include "sevo/changes/change.h"

#include <algorithm>
#include <limits>

#include "sevo/changes/utf8_walk.h"
#include "support/fatal.h"

namespace sevo {
namespace {

void check_single_atom_slice(size_t from, size_t to) {
  support::check(from == 0 && to == 1, "assertion failed: from == 0 && to == 1");
}

}  // namespace

// ---- DeleteSpan ----

bool DeleteSpan::is_mergable(const DeleteSpan& next) const {
  int64_t p1 = pos, l1 = signed_len, p2 = next.pos, l2 = next.signed_len;
  bool single1 = atom_len() == 1, single2 = next.atom_len() == 1;
  if (single1 && single2) return p1 == p2 || p1 == p2 + 1;
  if (single1) return l2 <= 0 ? p1 == p2 + 1 : p1 == p2;
  if (single2) return p1 + std::min<int64_t>(l1, 0) == p2;
  if ((l1 > 0) != (l2 > 0)) return false;
  return l1 > 0 ? p1 == p2 : p1 + l1 == p2;
}

void DeleteSpan::merge(const DeleteSpan& next) {
  support::check(is_mergable(next), "DeleteSpan::merge of spans that do not join");
  bool single1 = atom_len() == 1, single2 = next.atom_len() == 1;
  if (single1 && single2) {
    signed_len = pos == next.pos ? 2 : -2;
  } else if (single1) {
    signed_len = next.signed_len > 0 ? 1 + next.signed_len : -1 + next.signed_len;
  } else if (single2) {
    signed_len = signed_len > 0 ? signed_len + 1 : signed_len - 1;
  } else {
    signed_len += next.signed_len;
  }
}

DeleteSpan DeleteSpan::slice(size_t from, size_t to) const {
  int64_t n = static_cast<int64_t>(to - from);
  if (signed_len > 0) return DeleteSpan{pos, n};
  return DeleteSpan{pos - static_cast<int64_t>(from), -n};
}

// Element ids of a deletion run grow with position: in a forward run the
// atom at offset k removes element id_start + k, in a backward run (which
// deletes at pos, pos - 1, ...) it removes id_start + |len| - 1 - k, so
// id_start always names the element at the lowest position. Peers store runs
// in this form, and the tracker cuts partly applied runs by it, so merging
// and slicing must keep every atom naming the element it removed.
namespace {

Counter sat_counter(int64_t c) {
  return static_cast<Counter>(std::clamp<int64_t>(c, std::numeric_limits<Counter>::min(),
                                                  std::numeric_limits<Counter>::max()));
}

IdFull shift_start(IdFull id, int64_t n) {
  return IdFull{id.peer, static_cast<Lamport>(int64_t{id.lamport} + n), sat_counter(int64_t{id.counter} + n)};
}

}  // namespace

bool DeleteSpanWithId::is_mergable(const DeleteSpanWithId& next) const {
  if (id_start.peer != next.id_start.peer || !span.is_mergable(next.span)) return false;
  const int64_t c = id_start.counter, d = next.id_start.counter;
  const int64_t s = span.signed_len, t = next.span.signed_len;
  const bool single_a = span.atom_len() == 1, single_b = next.span.atom_len() == 1;
  // The direction of the joined run: a single atom takes it from the other
  // run, two single atoms from their positions.
  const bool forward = single_a ? (single_b ? next.span.pos == span.pos : t > 0) : s > 0;
  if (forward) return d == sat_counter(c + static_cast<int64_t>(span.atom_len()));
  return c == sat_counter(d + static_cast<int64_t>(next.span.atom_len()));
}

void DeleteSpanWithId::merge(const DeleteSpanWithId& next) {
  if (next.id_start.counter < id_start.counter) id_start = IdFull{id_start.peer, next.id_start.lamport, next.id_start.counter};
  span.merge(next.span);
}

DeleteSpanWithId DeleteSpanWithId::slice(size_t from, size_t to) const {
  const int64_t skip = span.signed_len > 0 ? static_cast<int64_t>(from)
                                           : static_cast<int64_t>(span.atom_len()) - static_cast<int64_t>(to);
  return DeleteSpanWithId{shift_start(id_start, skip), span.slice(from, to)};
}

// ---- InnerListOp ----

size_t InnerListOp::atom_len() const {
  if (const auto* ins = std::get_if<Insert>(&v)) return ins->slice.content_len();
  if (const auto* txt = std::get_if<InsertText>(&v)) return txt->unicode_len;
  if (const auto* del = std::get_if<DeleteSpanWithId>(&v)) return del->atom_len();
  return 1;
}

bool InnerListOp::is_mergable(const InnerListOp& next) const {
  if (const auto* a = std::get_if<Insert>(&v)) {
    const auto* b = std::get_if<Insert>(&next.v);
    if (!b || a->pos + a->slice.content_len() != b->pos) return false;
    return a->slice.end == b->slice.start || (a->slice.is_placeholder() && b->slice.is_placeholder());
  }
  if (const auto* a = std::get_if<InsertText>(&v)) {
    const auto* b = std::get_if<InsertText>(&next.v);
    return b && a->unicode_start + a->unicode_len == b->unicode_start && a->slice.is_mergable(b->slice) &&
           a->pos + a->unicode_len == b->pos;
  }
  if (const auto* a = std::get_if<DeleteSpanWithId>(&v)) {
    const auto* b = std::get_if<DeleteSpanWithId>(&next.v);
    return b && a->is_mergable(*b);
  }
  return false;
}

void InnerListOp::merge(const InnerListOp& next) {
  support::check(is_mergable(next), "InnerListOp::merge of ops that do not join");
  if (auto* a = std::get_if<Insert>(&v)) {
    const auto& b = std::get<Insert>(next.v);
    if (a->slice.end == b.slice.start && !a->slice.is_placeholder()) {
      a->slice.end = b.slice.end;
    } else {
      a->slice.end += static_cast<uint32_t>(b.slice.content_len());
    }
  } else if (auto* t = std::get_if<InsertText>(&v)) {
    const auto& b = std::get<InsertText>(next.v);
    t->slice.merge(b.slice);
    t->unicode_len += b.unicode_len;
  } else {
    std::get<DeleteSpanWithId>(v).merge(std::get<DeleteSpanWithId>(next.v));
  }
}

InnerListOp InnerListOp::slice(size_t from, size_t to) const {
  if (const auto* ins = std::get_if<Insert>(&v)) {
    SliceRange r = ins->slice;
    if (r.is_placeholder()) {
      r.end = r.start + static_cast<uint32_t>(to - from);
    } else {
      r = SliceRange{r.start + static_cast<uint32_t>(from), r.start + static_cast<uint32_t>(to)};
    }
    return InnerListOp{Insert{r, ins->pos + from}};
  }
  if (const auto* txt = std::get_if<InsertText>(&v)) {
    std::string_view text = txt->slice.as_str();
    size_t b0 = utf8_skip_scalars(text, from);
    size_t b1 = b0 + utf8_skip_scalars(text.substr(b0), to - from);
    return InnerListOp{InsertText{txt->slice.slice(b0, b1), txt->unicode_start + static_cast<uint32_t>(from),
                                  static_cast<uint32_t>(to - from), txt->pos + static_cast<uint32_t>(from)}};
  }
  if (const auto* del = std::get_if<DeleteSpanWithId>(&v)) return InnerListOp{del->slice(from, to)};
  check_single_atom_slice(from, to);
  return *this;
}

// ---- InnerContent ----

size_t InnerContent::atom_len() const {
  if (const auto* list = as_list()) return list->atom_len();
  return 1;
}

size_t InnerContent::estimate_storage_size(ContainerType type) const {
  if (const auto* list = as_list()) {
    return std::visit(
        [&](const auto& op) -> size_t {
          using T = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<T, InnerListOp::Insert>) {
            auto k = type.kind();
            if (k == ContainerType::Kind::List || k == ContainerType::Kind::MovableList) {
              return 4 * op.slice.content_len();
            }
            support::check(k == ContainerType::Kind::Text, "an insert into a container that holds no list");
            return op.slice.content_len();
          } else if constexpr (std::is_same_v<T, InnerListOp::InsertText>) {
            return op.slice.content_len();
          } else if constexpr (std::is_same_v<T, DeleteSpanWithId> || std::is_same_v<T, InnerListOp::Move>) {
            return 8;
          } else if constexpr (std::is_same_v<T, InnerListOp::Set>) {
            return 7;
          } else if constexpr (std::is_same_v<T, InnerListOp::StyleStart>) {
            return 10;
          } else {
            return 1;
          }
        },
        list->v);
  }
  if (as_map()) return 3;
  if (as_tree()) return 8;
  const auto& future = std::get<FutureContent>(v);
  return std::holds_alternative<double>(future.v) ? 4 : 6;
}

bool InnerContent::is_mergable(const InnerContent& next) const {
  const auto* a = as_list();
  const auto* b = next.as_list();
  return a && b && a->is_mergable(*b);
}

void InnerContent::merge(const InnerContent& next) {
  auto* a = std::get_if<InnerListOp>(&v);
  const auto* b = next.as_list();
  if (!a || !b) support::fatal("internal error: entered unreachable code");
  a->merge(*b);
}

InnerContent InnerContent::slice(size_t from, size_t to) const {
  if (const auto* list = as_list()) return InnerContent{list->slice(from, to)};
  check_single_atom_slice(from, to);
  return *this;
}

bool operator==(const InnerContent& a, const InnerContent& b) {
  if (a.v.index() != b.v.index()) return false;
  if (const auto* ta = a.as_tree()) {
    const TreeOp& tb = *b.as_tree();
    return *ta == tb || (*ta && tb && **ta == *tb);
  }
  return a.v == b.v;
}

// ---- Op ----

bool Op::is_mergable(const Op& next) const {
  if (counter + static_cast<Counter>(atom_len()) != next.counter) return false;
  if (container != next.container) return false;
  return content.is_mergable(next.content);
}

void Op::merge(const Op& next) { content.merge(next.content); }

Op Op::slice(size_t from, size_t to) const {
  if (to <= from) support::fatal(std::to_string(to) + " should be greater than " + std::to_string(from));
  support::check(to <= atom_len(), "Op::slice beyond the op's length");
  Op out;
  out.counter = counter + static_cast<Counter>(from);
  out.container = container;
  out.content = content.slice(from, to);
  return out;
}

// ---- Change ----

size_t Change::atom_len() const {
  if (ops.empty()) return 0;
  const Op& last = ops.back();
  return static_cast<size_t>(last.counter - id.counter) + last.atom_len();
}

bool Change::push_op(Op op) {
  if (!ops.empty() && ops.back().is_mergable(op)) {
    ops.back().merge(op);
    return true;
  }
  ops.push_back(std::move(op));
  return false;
}

bool Change::can_merge_right(const Change& right, int64_t merge_interval) const {
  if (right.id.peer != id.peer || right.id.counter != ctr_end()) return false;
  auto dep = right.deps.as_single();
  if (!dep || dep->peer != id.peer) return false;
  if (static_cast<__int128>(right.timestamp) - timestamp > merge_interval) return false;
  if (!commit_msg || !right.commit_msg) return !commit_msg && !right.commit_msg;
  return *commit_msg == *right.commit_msg;
}

Change Change::slice(size_t from, size_t to) const {
  support::check(from < to && to <= atom_len(), "Change::slice out of range");
  Change out;
  out.id = ID{id.peer, id.counter + static_cast<Counter>(from)};
  out.lamport = lamport + static_cast<Lamport>(from);
  out.deps = from == 0 ? deps : Frontiers(ID{id.peer, id.counter + static_cast<Counter>(from) - 1});
  out.timestamp = timestamp;
  out.commit_msg = commit_msg;
  Counter lo = id.counter + static_cast<Counter>(from), hi = id.counter + static_cast<Counter>(to);
  for (const Op& op : ops) {
    Counter s = std::max(lo, op.counter), e = std::min(hi, op.end_counter());
    if (s >= e) continue;
    if (s == op.counter && e == op.end_counter()) {
      out.ops.push_back(op);
    } else {
      out.ops.push_back(op.slice(static_cast<size_t>(s - op.counter), static_cast<size_t>(e - op.counter)));
    }
  }
  return out;
}

bool operator==(const Change& a, const Change& b) {
  bool msg_eq = a.commit_msg == b.commit_msg || (a.commit_msg && b.commit_msg && *a.commit_msg == *b.commit_msg);
  return a.id == b.id && a.lamport == b.lamport && a.deps == b.deps && a.timestamp == b.timestamp && msg_eq &&
         a.ops == b.ops;
}

// ---- exchange form ----

ListSlice ListSlice::from_borrowed_str(std::string_view text) {
  return ListSlice{RawStr{std::string(text), utf8_count_scalars(text)}};
}

size_t ListSlice::atom_len() const {
  if (const auto* values = std::get_if<std::vector<SevoValue>>(&v)) return values->size();
  return std::get<RawStr>(v).unicode_len;
}

ListSlice ListSlice::slice(size_t from, size_t to) const {
  if (const auto* values = std::get_if<std::vector<SevoValue>>(&v)) {
    return ListSlice{std::vector<SevoValue>(values->begin() + static_cast<ptrdiff_t>(from),
                                            values->begin() + static_cast<ptrdiff_t>(to))};
  }
  std::string_view text = std::get<RawStr>(v).str;
  size_t b0 = utf8_skip_scalars(text, from);
  size_t b1 = b0 + utf8_skip_scalars(text.substr(b0), to - from);
  return ListSlice{RawStr{std::string(text.substr(b0, b1 - b0)), static_cast<uint32_t>(to - from)}};
}

size_t RawOpContent::atom_len() const {
  if (const auto* list = std::get_if<ListOp>(&v)) {
    if (const auto* ins = std::get_if<ListOp::Insert>(&list->v)) return ins->slice.atom_len();
    if (const auto* del = std::get_if<DeleteSpanWithId>(&list->v)) return del->atom_len();
  }
  return 1;
}

bool RawOpContent::is_mergable(const RawOpContent& next) const {
  const auto* a = std::get_if<ListOp>(&v);
  const auto* b = std::get_if<ListOp>(&next.v);
  return a && b && a->is_mergable(*b);
}

void RawOpContent::merge(const RawOpContent& next) {
  auto* a = std::get_if<ListOp>(&v);
  const auto* b = std::get_if<ListOp>(&next.v);
  if (!a || !b) support::fatal("internal error: entered unreachable code");
  a->merge(*b);
}

bool ListOp::is_mergable(const ListOp& next) const {
  const auto* a = std::get_if<DeleteSpanWithId>(&v);
  const auto* b = std::get_if<DeleteSpanWithId>(&next.v);
  return a && b && a->is_mergable(*b);
}

void ListOp::merge(const ListOp& next) {
  if (!is_mergable(next)) support::fatal("internal error: entered unreachable code");
  std::get<DeleteSpanWithId>(v).merge(std::get<DeleteSpanWithId>(next.v));
}

ListOp ListOp::slice(size_t from, size_t to) const {
  if (const auto* ins = std::get_if<Insert>(&v)) return ListOp{Insert{ins->slice.slice(from, to), ins->pos + from}};
  if (const auto* del = std::get_if<DeleteSpanWithId>(&v)) return ListOp{del->slice(from, to)};
  check_single_atom_slice(from, to);
  return *this;
}

// ---- RichOp ----

namespace {
size_t clamp_to(int64_t x, size_t len) {
  if (x < 0) return 0;
  return std::min(static_cast<size_t>(x), len);
}
RichOp rich_base(const Change& change, const Op& op) {
  RichOp r;
  r.op = &op;
  r.peer = change.id.peer;
  r.lamport = change.lamport + static_cast<Lamport>(op.counter - change.id.counter);
  r.timestamp = change.timestamp;
  return r;
}
}  // namespace

RichOp RichOp::new_by_change(const Change& change, const Op& op) {
  RichOp r = rich_base(change, op);
  r.start = 0;
  r.end = op.atom_len();
  return r;
}

std::optional<RichOp> RichOp::new_by_cnt_range(const Change& change, Counter start, Counter end, const Op& op) {
  RichOp r = rich_base(change, op);
  size_t len = op.atom_len();
  r.start = clamp_to(static_cast<int64_t>(start) - op.counter, len);
  r.end = clamp_to(static_cast<int64_t>(end) - op.counter, len);
  if (r.start >= r.end) return std::nullopt;
  return r;
}

RichOp RichOp::new_by_slice_on_change(const Change& change, size_t from, size_t to, const Op& op) {
  RichOp r = rich_base(change, op);
  size_t len = op.atom_len();
  int64_t d = op.counter - change.id.counter;
  r.start = clamp_to(static_cast<int64_t>(from) - d, len);
  r.end = clamp_to(static_cast<int64_t>(to) - d, len);
  return r;
}

Op RichOp::get_op() const {
  if (start == 0 && end == op->atom_len()) return *op;
  return op->slice(start, end);
}

}  // namespace sevo
