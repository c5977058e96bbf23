#include "morva/crdt/mark_edits.h"

#include <algorithm>
#include <set>

#include "morva/crdt/block_queries.h"
#include "morva/crdt/text_units.h"
#include "support/encoding.h"
#include "support/sha256.h"

namespace morva::crdt {

namespace json = support::json;


namespace sevo_textkit_compat {

namespace {
const std::vector<BodyInlineMark>* marks_at(const std::vector<MarkSpan>& spans, uint32_t a) {
  for (const MarkSpan& s : spans) {
    if (s.startUtf16 <= a && a < span_end(s)) return &s.marks;
  }
  return nullptr;
}

std::vector<BodyInlineMark> without_kind(std::vector<BodyInlineMark> marks, std::string_view kind) {
  marks.erase(std::remove_if(marks.begin(), marks.end(), [&](const auto& m) { return mark_kind_name(m) == kind; }),
              marks.end());
  return marks;
}

// Marks stably ordered by their JSON text.
std::vector<BodyInlineMark> sorted_by_json(const std::vector<BodyInlineMark>& marks) {
  std::vector<std::pair<std::string, const BodyInlineMark*>> keyed;
  for (const auto& m : marks) keyed.emplace_back(mark_json(m), &m);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<BodyInlineMark> out;
  for (const auto& [key, m] : keyed) out.push_back(*m);
  return out;
}
}  // namespace

std::vector<MarkSpan> apply_mark_over_range(const std::vector<MarkSpan>& spans, uint32_t n, uint32_t start,
                                            uint32_t end, const BodyInlineMark& mark, bool set) {
  if (start >= end) return spans;
  std::set<uint32_t> bounds{0, n, std::min(start, n), std::min(end, n)};
  for (const MarkSpan& s : spans) {
    bounds.insert(std::min(s.startUtf16, n));
    bounds.insert(std::min(span_end(s), n));
  }
  const std::string_view kind = mark_kind_name(mark);
  std::vector<MarkSpan> emitted;
  for (auto it = bounds.begin(); std::next(it) != bounds.end(); ++it) {
    const uint32_t a = *it, b = *std::next(it);
    const auto* found = marks_at(spans, a);
    std::vector<BodyInlineMark> marks = found ? *found : std::vector<BodyInlineMark>{};
    if (a >= start && b <= end) {
      if (!set) {
        marks = without_kind(std::move(marks), kind);
      } else if (kind == "code") {
        marks = {mark};
      } else if (std::none_of(marks.begin(), marks.end(), [](const auto& m) { return mark_kind_name(m) == "code"; })) {
        marks = without_kind(std::move(marks), kind);
        marks.push_back(mark);
      }
    }
    if (!marks.empty()) emitted.push_back(MarkSpan{a, b - a, std::move(marks)});
  }
  return coalesce_mark_spans(std::move(emitted));
}

std::vector<MarkSpan> mark_spans_from(const std::vector<MarkSpan>& spans, uint32_t offset, uint32_t base) {
  std::vector<MarkSpan> out;
  for (const MarkSpan& span : spans) {
    const uint32_t s = std::max(span.startUtf16, offset);
    const uint32_t e = span_end(span);
    if (s < e) out.push_back(MarkSpan{saturating_add(s - offset, base), e - s, span.marks});
  }
  return out;
}

std::vector<MarkSpan> mark_spans_before(const std::vector<MarkSpan>& spans, uint32_t offset) {
  std::vector<MarkSpan> out;
  for (const MarkSpan& span : spans) {
    const uint32_t e = std::min(span_end(span), offset);
    if (span.startUtf16 < e) out.push_back(MarkSpan{span.startUtf16, e - span.startUtf16, span.marks});
  }
  return out;
}

std::vector<MarkSpan> splice_mark_spans(const std::vector<MarkSpan>& spans, uint32_t start, uint32_t removed,
                                        uint32_t inserted, const std::vector<BodyInlineMark>& inserted_marks) {
  const uint32_t q = saturating_add(start, removed);
  const int64_t d = int64_t{inserted} - int64_t{removed};
  std::vector<MarkSpan> emitted;
  for (const MarkSpan& span : spans) {
    const uint32_t s = span.startUtf16, e = span_end(span);
    const uint32_t head_end = std::min(e, start);
    if (s < head_end) emitted.push_back(MarkSpan{s, head_end - s, span.marks});
    const uint32_t t = std::max(s, q);
    if (t < e) {
      // Shifted starts are clamped into range so nothing wraps.
      const int64_t shifted = std::clamp<int64_t>(int64_t{t} + d, 0, kMaxUtf16);
      emitted.push_back(MarkSpan{static_cast<uint32_t>(shifted), e - t, span.marks});
    }
  }
  if (inserted > 0 && !inserted_marks.empty()) {
    emitted.push_back(MarkSpan{start, std::min(inserted, kMaxUtf16 - start), inserted_marks});
  }
  std::stable_sort(emitted.begin(), emitted.end(),
                   [](const MarkSpan& a, const MarkSpan& b) { return a.startUtf16 < b.startUtf16; });
  std::vector<MarkSpan> out;
  for (MarkSpan& span : emitted) {
    if (!out.empty()) {
      MarkSpan& kept = out.back();
      const uint64_t kept_end = uint64_t{kept.startUtf16} + kept.lengthUtf16;
      const uint64_t joined = uint64_t{kept.lengthUtf16} + span.lengthUtf16;
      if (kept_end == span.startUtf16 && joined <= kMaxUtf16 &&
          canonical_mark_set(kept.marks) == canonical_mark_set(span.marks)) {
        kept.lengthUtf16 = static_cast<uint32_t>(joined);
        continue;
      }
    }
    out.push_back(std::move(span));
  }
  return out;
}

std::vector<MarkSpan> canonical_mark_spans(uint32_t n, const std::vector<MarkSpan>& spans) {
  std::vector<MarkSpan> runs = segment_mark_spans(n, spans);
  for (MarkSpan& run : runs) run.marks = canonical_mark_set(run.marks);
  return coalesce_mark_spans(std::move(runs));
}

std::vector<P3MarkHistorySpan> mark_history_spans(std::string_view text, const std::vector<MarkSpan>& before,
                                                  const std::vector<MarkSpan>& after) {
  const uint32_t n = utf16_length(text);
  std::vector<P3MarkHistorySpan> out;
  if (n == 0) return out;
  const std::vector<MarkSpan> cut_before = segment_mark_spans(n, before);
  const std::vector<MarkSpan> cut_after = segment_mark_spans(n, after);
  std::set<uint32_t> bounds{0, n};
  for (const auto* list : {&cut_before, &cut_after}) {
    for (const MarkSpan& s : *list) {
      bounds.insert(std::min(s.startUtf16, n));
      bounds.insert(std::min(span_end(s), n));
    }
  }
  for (auto it = bounds.begin(); std::next(it) != bounds.end(); ++it) {
    const uint32_t a = *it, b = *std::next(it);
    const auto* was = marks_at(cut_before, a);
    const auto* now = marks_at(cut_after, a);
    std::vector<BodyInlineMark> restore = canonical_mark_set(was ? *was : std::vector<BodyInlineMark>{});
    std::vector<BodyInlineMark> expected = canonical_mark_set(now ? *now : std::vector<BodyInlineMark>{});
    if (restore == expected) continue;
    std::string piece = utf16_substring(text, a, b - a);
    if (!out.empty()) {
      P3MarkHistorySpan& last = out.back();
      if (saturating_add(last.startUtf16, last.lengthUtf16) == a && last.expectedMarks == expected &&
          last.restoreMarks == restore) {
        last.lengthUtf16 = saturating_add(last.lengthUtf16, b - a);
        last.expectedText += piece;
        continue;
      }
    }
    out.push_back(P3MarkHistorySpan{a, b - a, std::move(piece), std::move(expected), std::move(restore)});
  }
  return out;
}

CompatResult<std::string> comment_anchor_marks_fingerprint(const std::vector<MarkSpan>& spans, uint32_t start,
                                                           uint32_t length,
                                                           const std::optional<std::string>& thread_id) {
  if (uint64_t{start} + length > kMaxUtf16) {
    return support::fail(SevoTextKitCompatError::invalid_rich_edit("comment anchor UTF-16 range overflow"));
  }
  const uint32_t end = start + length;
  std::vector<const MarkSpan*> ordered;
  for (const MarkSpan& s : spans) ordered.push_back(&s);
  std::stable_sort(ordered.begin(), ordered.end(), [](const MarkSpan* a, const MarkSpan* b) {
    return a->startUtf16 != b->startUtf16 ? a->startUtf16 < b->startUtf16 : a->lengthUtf16 < b->lengthUtf16;
  });
  std::vector<MarkSpan> relative;
  for (const MarkSpan* span : ordered) {
    const uint32_t s = std::max(span->startUtf16, start);
    const uint32_t e = std::min(span_end(*span), end);
    if (s >= e) continue;
    std::vector<BodyInlineMark> marks;
    for (const auto& m : span->marks) {
      const auto* c = std::get_if<marks::Comment>(&m);
      if (c != nullptr && thread_id && c->threadId == *thread_id) continue;
      marks.push_back(m);
    }
    if (marks.empty()) continue;
    relative.push_back(MarkSpan{s - start, e - s, sorted_by_json(marks)});
  }
  return codecs::body::anchor_marks_digest(coalesce_mark_spans(std::move(relative)));
}

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
