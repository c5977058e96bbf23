#pragma once
// The check every inline mark passes before it is stored: links limited to
// web and mail addresses with bounded, control-free texts, colours limited to
// the palette, comment thread ids bounded and printable.
#include <optional>
#include <string>
#include <string_view>

#include "morva/crdt/compat_error.h"
#include "morva/crdt/inline_mark.h"

namespace morva::crdt::sevo_textkit_compat {

inline constexpr size_t kLinkHrefMaxBytes = 8192;
inline constexpr size_t kLinkAttributeMaxBytes = 1024;
inline constexpr size_t kLinkTitleMaxBytes = 8192;
inline constexpr size_t kCommentThreadIdMaxBytes = 512;

// True when `text` holds a code point below U+0020 or in U+007F..U+009F.
bool has_control_character(std::string_view text);
// The check of one optional text member of a link: absent passes; longer
// than `limit` bytes or holding a control character fails with
// Message "link <name> is invalid or too long".
CompatStatus validate_link_text(std::string_view name, const std::optional<std::string>& value, size_t limit);
// The mark in its stored form (a link's href trimmed), or Message with the reason.
CompatResult<BodyInlineMark> validate_inline_mark(const BodyInlineMark& mark);

}  // namespace morva::crdt::sevo_textkit_compat
