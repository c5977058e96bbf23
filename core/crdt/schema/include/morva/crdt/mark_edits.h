#pragma once
// Mark spans carried through edits: format commands over a range, the
// canonical order of mark lists, splitting and splicing spans with the text,
// the runs a format change touched (for its undo), and the fingerprint of the
// formatting under a comment anchor. All pure; none fails except where noted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morva/codecs/body/comment_history.h"
#include "morva/codecs/body/limits.h"
#include "morva/crdt/compat_error.h"
#include "morva/crdt/mark_spans.h"

namespace morva::crdt {

using codecs::body::P3MarkHistorySpan;

namespace sevo_textkit_compat {

// Sets (by kind: a new link replaces any link; code stands alone) or
// removes (every mark of that kind) over [start, end) of a text of n units.
std::vector<MarkSpan> apply_mark_over_range(const std::vector<MarkSpan>& spans, uint32_t n, uint32_t start,
                                            uint32_t end, const BodyInlineMark& mark, bool set);

std::vector<MarkSpan> mark_spans_from(const std::vector<MarkSpan>& spans, uint32_t offset, uint32_t base);
std::vector<MarkSpan> mark_spans_before(const std::vector<MarkSpan>& spans, uint32_t offset);
// The spans after [start, start + removed) is replaced by `inserted` units
// carrying `inserted_marks`.
std::vector<MarkSpan> splice_mark_spans(const std::vector<MarkSpan>& spans, uint32_t start, uint32_t removed,
                                        uint32_t inserted, const std::vector<BodyInlineMark>& inserted_marks);
std::vector<MarkSpan> canonical_mark_spans(uint32_t n, const std::vector<MarkSpan>& spans);
std::vector<P3MarkHistorySpan> mark_history_spans(std::string_view text, const std::vector<MarkSpan>& before,
                                                  const std::vector<MarkSpan>& after);

inline constexpr std::string_view kCommentAnchorMarksTag = codecs::body::labels::kAnchorMarksDigest;
// Standard Base64 of the tagged SHA-256 of the relative marks under
// [start, start + length), the thread's own comment mark left out.
CompatResult<std::string> comment_anchor_marks_fingerprint(const std::vector<MarkSpan>& spans, uint32_t start,
                                                           uint32_t length,
                                                           const std::optional<std::string>& thread_id);

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
