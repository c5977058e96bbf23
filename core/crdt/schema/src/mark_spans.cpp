#include "morva/crdt/mark_spans.h"

#include <algorithm>
#include <set>

#include "morva/codecs/body/conventions.h"
#include "morva/crdt/text_units.h"

namespace morva::crdt {

namespace json = support::json;

uint32_t span_end(const MarkSpan& span) { return saturating_add(span.startUtf16, span.lengthUtf16); }

namespace sevo_textkit_compat {

using support::fail;

CompatResult<std::vector<MarkSpan>> read_mark_spans(const sevo_body::StoredAttrs& attrs) {
  auto it = attrs.find(std::string(kMarksKey));
  if (it == attrs.end()) return std::vector<MarkSpan>{};
  const auto* text = std::get_if<std::string>(&it->second);
  if (text == nullptr) return std::vector<MarkSpan>{};
  auto spans = codecs::body::read_body_text<std::vector<MarkSpan>>(*text);
  if (!spans) return fail(SevoTextKitCompatError::malformed_persisted_marks(spans.error().text()));
  return std::move(*spans);
}

std::string mark_spans_json(const std::vector<MarkSpan>& spans) { return codecs::body::write_mark_spans(spans); }

namespace {
const std::vector<BodyInlineMark>* covering_marks(const std::vector<MarkSpan>& spans, uint32_t a, uint32_t b) {
  for (const MarkSpan& s : spans) {
    if (s.startUtf16 <= a && span_end(s) >= b) return &s.marks;
  }
  return nullptr;
}
}  // namespace

std::vector<MarkSpan> segment_mark_spans(uint32_t n, std::vector<MarkSpan> spans) {
  std::set<uint32_t> bounds{0, n};
  for (const MarkSpan& s : spans) {
    bounds.insert(std::min(s.startUtf16, n));
    bounds.insert(std::min(span_end(s), n));
  }
  std::vector<MarkSpan> out;
  for (auto it = bounds.begin(); std::next(it) != bounds.end(); ++it) {
    uint32_t a = *it, b = *std::next(it);
    const auto* marks = covering_marks(spans, a, b);
    out.push_back(MarkSpan{a, b - a, marks ? *marks : std::vector<BodyInlineMark>{}});
  }
  return out;
}

std::vector<MarkSpan> set_mark_in_range(std::vector<MarkSpan> spans, uint32_t a, uint32_t b,
                                        const BodyInlineMark& mark, bool add) {
  std::set<uint32_t> bounds{a, b};
  for (const MarkSpan& s : spans) {
    bounds.insert(s.startUtf16);
    bounds.insert(span_end(s));
  }
  std::vector<MarkSpan> kept;
  for (auto it = bounds.begin(); it != bounds.end() && std::next(it) != bounds.end(); ++it) {
    uint32_t x = *it, y = *std::next(it);
    const auto* found = covering_marks(spans, x, y);
    std::vector<BodyInlineMark> marks = found ? *found : std::vector<BodyInlineMark>{};
    if (x < a || y > b) {
      if (!marks.empty()) kept.push_back(MarkSpan{x, y - x, std::move(marks)});
      continue;
    }
    if (add) {
      if (std::find(marks.begin(), marks.end(), mark) == marks.end()) marks.push_back(mark);
    } else {
      marks.erase(std::remove(marks.begin(), marks.end(), mark), marks.end());
    }
    if (!marks.empty()) kept.push_back(MarkSpan{x, y - x, std::move(marks)});
  }
  return coalesce_mark_spans(std::move(kept));
}

std::vector<MarkSpan> coalesce_mark_spans(std::vector<MarkSpan> spans) {
  std::vector<MarkSpan> out;
  for (MarkSpan& s : spans) {
    if (!out.empty()) {
      MarkSpan& last = out.back();
      // Computed in 64 bits: a start plus length past 2^32 - 1 touches nothing
      // and a joined length must still fit, so spans near the top of the
      // range stay apart instead of wrapping into a wrong join.
      uint64_t last_end = uint64_t{last.startUtf16} + last.lengthUtf16;
      uint64_t joined = uint64_t{last.lengthUtf16} + s.lengthUtf16;
      if (last_end == s.startUtf16 && joined <= kMaxUtf16 && last.marks == s.marks) {
        last.lengthUtf16 = static_cast<uint32_t>(joined);
        continue;
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace sevo_textkit_compat
}  // namespace morva::crdt
