#include "morva/codecs/body/block_snapshot.h"

#include <algorithm>
#include <utility>

#include "morva/codecs/body/conventions.h"

const support::json::Untagged<morva::codecs::body::BlockAttrValue>&
support::json::DescriptorOf<morva::codecs::body::BlockAttrValue>::get() {
  static const Untagged<morva::codecs::body::BlockAttrValue> d("BlockAttrValue");
  return d;
}

namespace morva::codecs::body {

using json::kLenient;
using json::required;
using json::struct_name;

const json::NameEnum<BlockKind>& json_descriptor(std::type_identity<BlockKind>) {
  static const json::NameEnum<BlockKind> d("BlockKind", {{"paragraph", BlockKind::kParagraph}});
  return d;
}

const json::Record<BlockSnapshot>& json_descriptor(std::type_identity<BlockSnapshot>) {
  using T = BlockSnapshot;
  static const json::Record<T> d(struct_name("BlockSnapshot"), kLenient,
                                 {required<&T::id>("id"), required<&T::kind>("kind"), required<&T::text>("text"),
                                  required<&T::attrs>("attrs"), required<&T::children>("children")});
  return d;
}

json::Result<std::vector<BlockSnapshot>> read_block_snapshots(std::string_view text) {
  return read_body_text<std::vector<BlockSnapshot>>(text);
}

void write_block_snapshot(json::Writer& w, const BlockSnapshot& block) { json::write_value(w, block); }

void write_block_snapshots(json::Writer& w, const std::vector<BlockSnapshot>& blocks) {
  json::write_value(w, blocks);
}

int block_tree_depth(const BlockSnapshot& block) {
  int deepest = 0;
  std::vector<std::pair<const BlockSnapshot*, int>> stack{{&block, 1}};
  while (!stack.empty()) {
    auto [b, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    for (const auto& child : b->children) stack.emplace_back(&child, depth + 1);
  }
  return deepest;
}

bool exceeds_page_depth(const std::vector<BlockSnapshot>& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [](const BlockSnapshot& b) { return block_tree_depth(b) > kMaxPageDepth; });
}

}  // namespace morva::codecs::body
