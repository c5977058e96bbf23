#pragma once
// Checks of comment thread snapshots and reopen anchors before they are
// stored, and the grapheme boundary test for anchor ends.
#include <cstddef>
#include <string_view>
#include <vector>

#include "morva/crdt/comments.h"
#include "support/json/document.h"

namespace morva::crdt::sevo_textkit_compat {

inline constexpr int64_t kMaxCommentTime = (int64_t{1} << 53) - 1;
inline constexpr size_t kMaxAnchorTextCharacters = 120;
inline constexpr size_t kMaxReopenAnchors = 2097152;

CompatStatus validate_comment_thread(const P2CommentThreadSnapshot& snapshot);
CompatStatus validate_reopen_anchors(const std::vector<P2CommentAnchor>& anchors);
// True at 0, at the end, and where an extended grapheme cluster (UAX #29,
// as the ICU in use implements it) begins.
bool is_grapheme_boundary(std::string_view text, size_t byte_offset);
support::json::Document comment_entry_json_value(const P2CommentEntry& entry);

}  // namespace morva::crdt::sevo_textkit_compat
