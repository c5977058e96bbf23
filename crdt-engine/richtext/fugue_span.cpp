#include "sevo/richtext/fugue_span.h"

#include "support/fatal.h"

namespace sevo::richtext {

RichtextChunk RichtextChunk::slice(uint32_t from, uint32_t to) const {
  if (is_text()) {
    if (from > to || to > end - start) {
      support::fatal("range: " + std::to_string(from) + ".." + std::to_string(to) + ", self: " + debug());
    }
    return {start + from, start + to};
  }
  if (is_unknown()) {
    support::check(from <= to && to - from <= end, "Unknown chunk slice beyond its count");
    return unknown(to - from);
  }
  support::check(from == 0 && to == 1, "assertion `left == right` failed: anchor slice");
  return *this;
}

std::string RichtextChunk::debug() const {
  if (is_text()) return "Text(" + std::to_string(start) + ".." + std::to_string(end) + ")";
  if (is_unknown()) return "Unknown(" + std::to_string(end) + ")";
  if (start == kMoveAnchor) return "MoveAnchor";
  return std::string("StyleAnchor { id: ") + std::to_string(end) +
         ", anchor_type: " + (start == kStyleStart ? "Start" : "End") + " }";
}

FugueSpan FugueSpan::slice(uint32_t from, uint32_t to) const {
  FugueSpan s = *this;
  s.id.counter = static_cast<Counter>(id.counter + static_cast<Counter>(from));
  s.id.lamport = id.lamport + from;
  if (real_id) s.real_id = ID{real_id->peer, static_cast<Counter>(real_id->counter + static_cast<Counter>(from))};
  if (from > 0) s.origin_left = id_at(from - 1);
  s.content = content.slice(from, to);
  return s;
}

bool RopeTraits::can_merge(const Elem& l, const Elem& r) {
  uint32_t n = l.len();
  if (l.id.peer != r.id.peer || !(l.status == r.status) || l.diff_status != r.diff_status) return false;
  if (int64_t{l.id.counter} + n != r.id.counter || uint64_t{l.id.lamport} + n != r.id.lamport) return false;
  if (!r.origin_left || *r.origin_left != l.id_at(n - 1)) return false;
  if (l.origin_right != r.origin_right || !RichtextChunk::can_merge(l.content, r.content)) return false;
  if (!l.real_id && !r.real_id) return true;
  return l.real_id && r.real_id && r.real_id->peer == l.real_id->peer &&
         int64_t{l.real_id->counter} + n == r.real_id->counter;
}

void RopeTraits::merge_right(Elem& l, const Elem& r) {
  if (l.content.is_text() && r.content.is_text()) l.content.end = r.content.end;
  else if (l.content.is_unknown() && r.content.is_unknown()) l.content.end += r.content.end;
  else support::fatal("internal error: entered unreachable code");
}

void RopeTraits::merge_left(Elem& r, const Elem& l) {
  if (r.content.is_text() && l.content.is_text()) r.content.start = l.content.start;
  else if (r.content.is_unknown() && l.content.is_unknown()) r.content.end += l.content.end;
  else support::fatal("internal error: entered unreachable code");
  r.id = l.id;
  r.real_id = l.real_id;
  r.origin_left = l.origin_left;
}

}  // namespace sevo::richtext
