#pragma once
// Mark spans: runs of a block text (UTF-16 start and length) with their
// inline marks, their stored JSON form and the range operations on lists of
// them. Span arithmetic never wraps: ends saturate at 2^32 - 1, and spans
// whose sum would pass that bound are never joined.
#include <cstdint>
#include <vector>

#include "morva/codecs/body/limits.h"
#include "morva/codecs/body/mark_history.h"
#include "morva/crdt/compat_error.h"
#include "morva/crdt/inline_mark.h"
#include "morva/crdt/sevo_body.h"

namespace morva::crdt {

// The span record and its JSON form are the body protocol's.
using codecs::body::MarkSpan;

// start + length, saturating at 2^32 - 1.
uint32_t span_end(const MarkSpan& span);

namespace sevo_textkit_compat {

// The private attribute holding a block's mark spans as a JSON array text.
inline constexpr std::string_view kMarksKey = codecs::body::kMarksAttribute;

// The stored spans of a block, in stored order. An absent key or a value
// that is no text gives the empty list; a text that is no array of spans
// gives MalformedPersistedMarks with the reader's error.
CompatResult<std::vector<MarkSpan>> read_mark_spans(const sevo_body::StoredAttrs& attrs);
// The spans as the compact JSON array stored under kMarksKey.
std::string mark_spans_json(const std::vector<MarkSpan>& spans);
// Cuts [0, n) into contiguous runs; each run takes the marks of the first
// span (list order) covering it, or none.
std::vector<MarkSpan> segment_mark_spans(uint32_t n, std::vector<MarkSpan> spans);
// Adds (add) or removes `mark` over [a, b); runs without marks are dropped
// and neighbours with equal marks joined.
std::vector<MarkSpan> set_mark_in_range(std::vector<MarkSpan> spans, uint32_t a, uint32_t b,
                                        const BodyInlineMark& mark, bool add);
// Joins list neighbours that touch and carry equal mark lists.
std::vector<MarkSpan> coalesce_mark_spans(std::vector<MarkSpan> spans);

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
