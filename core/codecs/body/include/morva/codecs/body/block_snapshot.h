#pragma once
// Block snapshots: the block document's own copy of one block with its whole
// subtree, stored inside version payloads and structural history. Read from
// JSON text; written in exactly the form the reader accepts.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "morva/codecs/body/limits.h"
#include "support/json/json.h"

namespace morva::codecs::body {

namespace json = support::json;

// The block document has one kind of block.
enum class BlockKind { kParagraph };
const json::NameEnum<BlockKind>& json_descriptor(std::type_identity<BlockKind>);

// One scalar attribute value, untagged: the JSON value decides, tried as
// null, boolean, signed 64-bit integer, 64-bit float and string in this
// order. A non-finite float is written as null.
using BlockAttrValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

struct BlockSnapshot {
  std::string id;
  BlockKind kind = BlockKind::kParagraph;
  std::string text;
  std::map<std::string, BlockAttrValue> attrs;  // ordered by name (byte order)
  std::vector<BlockSnapshot> children;
  friend bool operator==(const BlockSnapshot&, const BlockSnapshot&) = default;
};
const json::Record<BlockSnapshot>& json_descriptor(std::type_identity<BlockSnapshot>);

// Reads a JSON array of block snapshots from complete text.
json::Result<std::vector<BlockSnapshot>> read_block_snapshots(std::string_view text);

// Appends one snapshot (all descendants included) as compact JSON.
void write_block_snapshot(json::Writer& w, const BlockSnapshot& block);
// Appends "[", the snapshots separated by ",", and "]".
void write_block_snapshots(json::Writer& w, const std::vector<BlockSnapshot>& blocks);

// Levels of the deepest branch (a block without children is 1). Iterative.
int block_tree_depth(const BlockSnapshot& block);
// True when a root block list nests deeper than kMaxPageDepth: such a body
// must not be written, since a version or undo token of it could not be
// read back.
bool exceeds_page_depth(const std::vector<BlockSnapshot>& roots);

}  // namespace morva::codecs::body

// BlockAttrValue is a variant of library types only, so its descriptor is a
// specialisation.
template <>
struct support::json::DescriptorOf<morva::codecs::body::BlockAttrValue> {
  static const Untagged<morva::codecs::body::BlockAttrValue>& get();
};
