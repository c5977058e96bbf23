#pragma once
// The block tree of a page body as the editor-schema operations see it.
//
// The real page body lives in a CRDT document (the block document backend);
// the operations here only need the small read and commit surface below, so
// they are written against `SevoBody` and tested against `MemBody`. The
// backend implements `SevoBody` (directly or through an adapter) with the
// same contracts.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/result.h"

namespace morva::crdt::sevo_body {

// The value of one stored block attribute. Doubles are finite.
using BlockAttrValue = std::variant<std::monostate, bool, int64_t, double, std::string>;
// The stored attribute map of a block, ascending by key bytes.
using StoredAttrs = std::map<std::string, BlockAttrValue>;

// One block with its subtree.
struct BlockSnapshot {
  std::string id;     // a UUID text for blocks made by the core
  std::string text;   // UTF-8; one U+FFFC per inline node child
  StoredAttrs attrs;
  std::vector<BlockSnapshot> children;
  friend bool operator==(const BlockSnapshot&, const BlockSnapshot&) = default;
};

// The error of the block tree; its text is shown unchanged to callers.
struct SevoBodyError {
  std::string message;
  static SevoBodyError invalid_block_uuid(std::string_view text);
  friend bool operator==(const SevoBodyError&, const SevoBodyError&) = default;
};

template <class T>
using BodyResult = support::Result<T, SevoBodyError>;

struct RootBlockWindow {
  std::vector<BlockSnapshot> blocks;  // whole subtrees, document order
  uint64_t total = 0;                 // number of root blocks of the body
  uint64_t offset = 0;                // the offset used (clamped)
};

// One replacement under one parent: the children from `index` that equal
// `expected` are replaced by `replacement`.
struct SiblingRangeSwap {
  std::vector<BlockSnapshot> expected;
  std::vector<BlockSnapshot> replacement;
  std::optional<std::string> parent;  // none: the root level
  uint64_t index = 0;
};

// A block's stored attributes and those of its direct children.
struct BlockOutline {
  StoredAttrs attrs;
  std::vector<StoredAttrs> children;
};

// A new random block id (UUID version 4, lower-case hyphenated).
std::string new_block_id();
// The canonical lower-case form of a block id text, or the invalid-UUID error.
BodyResult<std::string> parse_block_id(std::string_view text);

// Read surface of a page body. Implementations are used by one thread at a
// time (the caller holds the session's body).
class SevoBody {
 public:
  virtual ~SevoBody() = default;
  // The block with that id, with its subtree; an error when no block has it.
  virtual BodyResult<BlockSnapshot> block(std::string_view id) const = 0;
  virtual uint64_t root_count() const = 0;
  // Root blocks from `offset` (clamped to the root count), at most `limit`.
  virtual BodyResult<RootBlockWindow> root_block_window(uint64_t offset, uint64_t limit) const = 0;
  // All root blocks with their subtrees.
  virtual BodyResult<std::vector<BlockSnapshot>> root_blocks() const = 0;
  // The stored attributes of the root blocks, in order.
  virtual BodyResult<std::vector<StoredAttrs>> root_outline() const = 0;
  virtual BodyResult<BlockOutline> block_outline(std::string_view id) const = 0;
  // Applies every swap in one commit, or none: a swap that no longer
  // matches, overlaps another or reaches past its parent's children fails.
  virtual BodyResult<void> replace_sibling_ranges(const std::vector<SiblingRangeSwap>& swaps) = 0;
};

// A page body held in memory: the stand-in for the CRDT-backed body.
class MemBody : public SevoBody {
 public:
  MemBody() = default;
  explicit MemBody(std::vector<BlockSnapshot> roots) : roots_(std::move(roots)) {}

  BodyResult<BlockSnapshot> block(std::string_view id) const override;
  uint64_t root_count() const override { return roots_.size(); }
  BodyResult<RootBlockWindow> root_block_window(uint64_t offset, uint64_t limit) const override;
  BodyResult<std::vector<BlockSnapshot>> root_blocks() const override { return roots_; }
  BodyResult<std::vector<StoredAttrs>> root_outline() const override;
  BodyResult<BlockOutline> block_outline(std::string_view id) const override;
  BodyResult<void> replace_sibling_ranges(const std::vector<SiblingRangeSwap>& swaps) override;

  // How many windows were read so far (lets callers' laziness be observed).
  uint64_t windows_read() const { return windows_read_; }
  const std::vector<BlockSnapshot>& roots() const { return roots_; }

 private:
  std::vector<BlockSnapshot> roots_;
  mutable uint64_t windows_read_ = 0;
};

}  // namespace morva::crdt::sevo_body
