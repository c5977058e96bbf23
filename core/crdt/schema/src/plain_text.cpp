#include "morva/crdt/plain_text.h"

#include "morva/crdt/block_conventions.h"
#include "morva/crdt/text_units.h"

namespace morva::crdt::sevo_textkit_compat {

using support::fail;

namespace {
// The block's own text with each placeholder replaced by its inline child's
// plain text, when its children are inline nodes.
std::string block_plain_text(const sevo_body::BlockSnapshot& block, bool inline_children) {
  if (!inline_children) return block.text;
  std::vector<std::string_view> parts = split_all(block.text, kObjectReplacementUtf8);
  std::string out(parts[0]);
  for (size_t i = 1; i < parts.size(); ++i) {
    if (i - 1 < block.children.size()) out += inline_node_plain_text(block.children[i - 1].attrs);
    out += parts[i];
  }
  return out;
}
}  // namespace

void collect_block_plain_text(const sevo_body::BlockSnapshot& block, std::vector<std::string>& pieces) {
  std::vector<const sevo_body::BlockSnapshot*> stack{&block};
  while (!stack.empty()) {
    const sevo_body::BlockSnapshot* b = stack.back();
    stack.pop_back();
    const bool inline_children = children_are_inline_nodes(b->children);
    std::string text = block_plain_text(*b, inline_children);
    std::string_view trimmed = trim_white_space(text);
    if (!trimmed.empty()) pieces.emplace_back(trimmed);
    if (inline_children) continue;
    for (auto it = b->children.rbegin(); it != b->children.rend(); ++it) stack.push_back(&*it);
  }
}

CompatResult<std::string> plaintext(const sevo_body::SevoBody& body) {
  auto roots = body.root_blocks();
  if (!roots) return fail(SevoTextKitCompatError::body(roots.error()));
  std::vector<std::string> pieces;
  for (const auto& root : *roots) collect_block_plain_text(root, pieces);
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += '\n';
    out += pieces[i];
  }
  return out;
}

CompatResult<std::string> body_preview(const sevo_body::SevoBody& body) {
  std::string out;
  size_t budget = kBodyPreviewCharacters;
  uint64_t offset = 0;
  while (true) {
    auto window = body.root_block_window(offset, 8);
    if (!window) return fail(SevoTextKitCompatError::body(window.error()));
    if (window->blocks.empty()) return out;
    offset += window->blocks.size();
    std::vector<std::string> pieces;
    for (const auto& b : window->blocks) collect_block_plain_text(b, pieces);
    for (const std::string& piece : pieces) {
      if (!out.empty()) {
        out += '\n';
        if (--budget == 0) return out;
      }
      for (size_t i = 0; i < piece.size();) {
        size_t start = i;
        next_code_point(piece, i);
        out.append(piece, start, i - start);
        if (--budget == 0) return out;
      }
    }
    if (offset >= window->total) return out;
  }
}

}  // namespace morva::crdt::sevo_textkit_compat
