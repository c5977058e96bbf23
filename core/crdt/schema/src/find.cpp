#include "morva/crdt/find.h"

#include <unicode/ustring.h>

#include "morva/crdt/block_conventions.h"
#include "morva/crdt/text_units.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;
using sevo_body::BlockSnapshot;

std::u32string lower_case_mapping(char32_t cp) {
  if (cp < 0x80) return std::u32string(1, (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp);
  // Lower-casing a lone character in the root locale applies the full
  // unconditional mapping: no neighbours means no contextual rule fires.
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(cp));
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToLower(dst, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || n > 8) return std::u32string(1, cp);
  std::u32string out;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(dst, i, n, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

namespace {

struct VisibleSegment {
  uint32_t visible_start, visible_length, stored_start, stored_length;
  bool atom;
};

// The visible text as characters with the UTF-16 offset before each one
// (offsets has one more entry: the total), plus the map back to storage.
struct VisibleText {
  std::u32string chars;
  std::vector<uint32_t> offsets{0};
  std::vector<VisibleSegment> segments;

  void append(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
      char32_t cp = next_code_point(utf8, i);
      chars.push_back(cp);
      offsets.push_back(saturating_add(offsets.back(), utf16_units(cp)));
    }
  }
  uint32_t length() const { return offsets.back(); }
};

VisibleText visible_text(const BlockSnapshot& block, bool inline_children) {
  VisibleText v;
  std::vector<std::string_view> pieces = split_all(block.text, kObjectReplacementUtf8);
  if (!inline_children || pieces.size() - 1 != block.children.size()) {
    v.append(block.text);
    return v;
  }
  uint32_t stored = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      uint32_t before = v.length();
      v.append(inline_node_plain_text(block.children[i - 1].attrs));
      v.segments.push_back({before, v.length() - before, stored, 1, true});
      stored = saturating_add(stored, 1);
    }
    uint32_t before = v.length();
    v.append(pieces[i]);
    uint32_t len = v.length() - before;
    v.segments.push_back({before, len, stored, len, false});
    stored = saturating_add(stored, len);
  }
  return v;
}

BodyFindRange to_stored(const std::vector<VisibleSegment>& segments, BodyFindRange r) {
  const uint32_t start = r.startUtf16;
  const uint32_t end = saturating_add(start, r.lengthUtf16);
  uint32_t stored_start = 0;
  bool have_start = false;
  for (const auto& s : segments) {
    if (saturating_add(s.visible_start, s.visible_length) > start) {
      stored_start = s.atom ? s.stored_start : saturating_add(s.stored_start, start - s.visible_start);
      have_start = true;
      break;
    }
  }
  const VisibleSegment& last = segments.back();
  if (!have_start) stored_start = saturating_add(last.stored_start, last.stored_length);
  uint32_t stored_end = saturating_add(last.stored_start, last.stored_length);
  for (const auto& s : segments) {
    if (s.visible_length != 0 && saturating_add(s.visible_start, s.visible_length) >= end) {
      stored_end = s.atom ? saturating_add(s.stored_start, 1) : saturating_add(s.stored_start, end - s.visible_start);
      break;
    }
  }
  return {stored_start, stored_end > stored_start ? stored_end - stored_start : 0};
}

// Matches from character `p`; the index after the match, or nothing.
std::optional<size_t> match_at(const std::u32string& text, size_t p, const std::u32string& query, bool case_sensitive) {
  size_t q = 0;
  size_t k = p;
  while (q < query.size()) {
    if (k == text.size()) return std::nullopt;
    if (case_sensitive) {
      if (text[k] != query[q]) return std::nullopt;
      ++q;
    } else {
      for (char32_t c : lower_case_mapping(text[k])) {
        if (q == query.size() || c != query[q]) return std::nullopt;
        ++q;
      }
    }
    ++k;
  }
  return k;
}

void search_block(const BlockSnapshot& block, bool inline_children, const std::u32string& query,
                  bool case_sensitive, uint64_t budget_left, std::vector<BodyFindRange>& ranges) {
  VisibleText v = visible_text(block, inline_children);
  for (size_t p = 0; p < v.chars.size() && ranges.size() < budget_left;) {
    if (auto end = match_at(v.chars, p, query, case_sensitive)) {
      ranges.push_back({v.offsets[p], v.offsets[*end] - v.offsets[p]});
      p = *end;
    } else {
      ++p;
    }
  }
  if (!v.segments.empty()) {
    for (auto& r : ranges) r = to_stored(v.segments, r);
  }
}

}  // namespace

CompatResult<BodyFindResponse> find(const sevo_body::SevoBody& body, const BodyFindRequest& request) {
  if (request.query.empty()) return fail(SevoTextKitCompatError::invalid_rich_edit("find requires a non-empty query"));
  if (utf16_length(request.query) > kMaxFindQueryUtf16) {
    return fail(SevoTextKitCompatError::invalid_rich_edit("find query exceeds the maximum length"));
  }
  std::u32string query;
  for (size_t i = 0; i < request.query.size();) {
    char32_t cp = next_code_point(request.query, i);
    if (request.caseSensitive) {
      query.push_back(cp);
    } else {
      query += lower_case_mapping(cp);
    }
  }
  if (request.maxMatches == 0) {
    return fail(SevoTextKitCompatError::invalid_rich_edit("find requires a positive match limit"));
  }
  if (request.maxMatches > kMaxFindMatches) {
    return fail(SevoTextKitCompatError::invalid_rich_edit("find match limit exceeds the maximum"));
  }

  BodyFindResponse response;
  response.caseSensitive = request.caseSensitive;
  const uint64_t budget = uint64_t{request.maxMatches} + 1;
  uint64_t total = 0;
  uint64_t offset = 0;
  while (total < budget) {
    auto window = body.root_block_window(offset, 256);
    if (!window) return fail(SevoTextKitCompatError::body(window.error()));
    if (window->blocks.empty()) break;
    std::vector<const BlockSnapshot*> stack;
    for (auto it = window->blocks.rbegin(); it != window->blocks.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty() && total < budget) {
      const BlockSnapshot* b = stack.back();
      stack.pop_back();
      const bool inline_children = children_are_inline_nodes(b->children);
      if (!b->text.empty()) {
        std::vector<BodyFindRange> ranges;
        search_block(*b, inline_children, query, request.caseSensitive, budget - total, ranges);
        if (!ranges.empty()) {
          total += ranges.size();
          response.blocks.push_back({block_handle(b->id), std::move(ranges)});
        }
      }
      if (!inline_children) {
        for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
      }
    }
    offset += window->blocks.size();
    if (offset >= window->total) break;
  }
  if (total > request.maxMatches) {
    response.blocks.back().ranges.pop_back();
    if (response.blocks.back().ranges.empty()) response.blocks.pop_back();
    response.truncated = true;
  }
  for (const auto& b : response.blocks) response.matchCount += static_cast<uint32_t>(b.ranges.size());
  return response;
}

}  // namespace morva::crdt::sevo_textkit_compat
