#pragma once
// A page body read as plain text: the whole text, and the preview of its
// first 512 characters. Inline nodes contribute their plain text; every
// block adds its White_Space-trimmed text as one piece, and pieces are joined
// with line feeds.
#include <string>
#include <vector>

#include "morva/crdt/compat_error.h"
#include "morva/crdt/sevo_body.h"

namespace morva::crdt::sevo_textkit_compat {

inline constexpr size_t kBodyPreviewCharacters = 512;

// Appends the pieces of `block` and its descendants (document order).
void collect_block_plain_text(const sevo_body::BlockSnapshot& block, std::vector<std::string>& pieces);
CompatResult<std::string> plaintext(const sevo_body::SevoBody& body);
// The first 512 characters of plaintext(), reading root blocks lazily in
// windows of 8.
CompatResult<std::string> body_preview(const sevo_body::SevoBody& body);

}  // namespace morva::crdt::sevo_textkit_compat
