#include "morva/crdt/comment_threads.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "morva/crdt/mark_validation.h"
#include "morva/crdt/text_units.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;
using E = SevoTextKitCompatError;

namespace {
bool valid_time(int64_t t) { return t >= 1 && t <= kMaxCommentTime; }
}  // namespace

CompatStatus validate_comment_thread(const P2CommentThreadSnapshot& s) {
  if (!valid_time(s.createdAt) || (s.resolvedAt && !valid_time(*s.resolvedAt))) {
    return fail(E::invalid_rich_edit("invalid comment timestamp"));
  }
  size_t characters = 0;
  for (size_t i = 0; i < s.anchorText.size(); ++characters) next_code_point(s.anchorText, i);
  if (characters > kMaxAnchorTextCharacters || has_control_character(s.anchorText)) {
    return fail(E::invalid_rich_edit("invalid comment anchorText"));
  }
  if (s.comments.empty()) return fail(E::invalid_rich_edit("comment thread contains no comments"));
  std::set<std::string_view> ids;
  for (const P2CommentEntry& c : s.comments) {
    if (auto st = validate_comment_identifier(c.id, kMaxCommentIdBytes); !st) return st;
    if (auto st = validate_comment_identifier(c.authorPub, kMaxCommentKeyBytes); !st) return st;
    if (auto st = validate_comment_body(c.body); !st) return st;
    if (!valid_time(c.createdAt)) return fail(E::invalid_rich_edit("invalid comment timestamp"));
    if (!ids.insert(c.id).second) return fail(E::invalid_rich_edit("comment thread contains duplicate comment ids"));
  }
  if (!s.resolvedAt && s.reopenAnchors) {
    return fail(E::invalid_rich_edit("unresolved comment thread contains reopen anchors"));
  }
  return {};
}

CompatStatus validate_reopen_anchors(const std::vector<P2CommentAnchor>& anchors) {
  if (anchors.size() > kMaxReopenAnchors) {
    return fail(E::invalid_rich_edit("comment thread contains too many reopen anchors"));
  }
  std::map<std::string_view, std::vector<std::pair<uint64_t, uint64_t>>> ranges;
  for (const P2CommentAnchor& a : anchors) {
    if (auto st = validate_comment_digest(a.marksSha256B64); !st) return st;
    if (a.lengthUtf16 == 0 || a.lengthUtf16 != utf16_length(a.expectedText)) {
      return fail(E::invalid_rich_edit("comment reopen anchor has an invalid UTF-16 length"));
    }
    const uint64_t end = uint64_t{a.startUtf16} + a.lengthUtf16;
    if (end > kMaxUtf16) return fail(E::invalid_rich_edit("comment anchor UTF-16 range overflow"));
    ranges[a.handle].emplace_back(a.startUtf16, end);
  }
  for (auto& [handle, list] : ranges) {
    std::sort(list.begin(), list.end());
    for (size_t i = 1; i < list.size(); ++i) {
      if (list[i].first < list[i - 1].second) return fail(E::invalid_rich_edit("comment reopen anchors overlap"));
    }
  }
  return {};
}

bool is_grapheme_boundary(std::string_view text, size_t byte_offset) {
  if (byte_offset == 0 || byte_offset == text.size()) return true;
  if (byte_offset > text.size()) return false;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<UText, UText* (*)(UText*)> ut_owner(ut, utext_close);
  UBreakIterator* bi = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> bi_owner(bi, ubrk_close);
  if (U_FAILURE(status)) return false;
  ubrk_setUText(bi, ut, &status);
  if (U_FAILURE(status)) return false;
  // Offsets of a UTF-8 UText are byte offsets.
  for (int32_t at = ubrk_first(bi); at != UBRK_DONE; at = ubrk_next(bi)) {
    if (static_cast<size_t>(at) == byte_offset) return true;
    if (static_cast<size_t>(at) > byte_offset) return false;
  }
  return false;
}

support::json::Document comment_entry_json_value(const P2CommentEntry& entry) {
  support::json::Document doc = support::json::Document::object();
  doc["id"] = entry.id;
  doc["authorPub"] = entry.authorPub;
  doc["body"] = entry.body;
  doc["createdAt"] = entry.createdAt;
  return doc;
}

}  // namespace morva::crdt::sevo_textkit_compat
