#pragma once
// The body of a page: a tree of paragraph blocks kept in one CRDT document,
// plus an in-memory index from block id to tree node.
//
// Layout every device writes and reads: the root map "body_meta" holds
// "schema_version" = integer 1; the root tree "body" holds one node per block
// (sibling order by fractional index, jitter 0). Each node's metadata map
// holds "block_id" (UUID text, written lower-case hyphenated), "kind"
// ("paragraph"), "text" (mergeable text child) and "attrs" (mergeable map
// child of scalar values).
//
// Every write is checked in full before the first engine write, so a refused
// write leaves document and index untouched; a successful one is exactly one
// commit. Updates from peers are tried on a private copy first and are only
// kept when the merged body is still readable.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "sevo/document/doc.h"
#include "support/result.h"
#include "support/uuid.h"

namespace sevo_body {

inline constexpr int64_t kBodySchemaVersion = 1;
inline constexpr std::string_view kMetaRoot = "body_meta";
inline constexpr std::string_view kTreeRoot = "body";

class SevoBodyError {
 public:
  enum class Kind : uint8_t {
    Engine,
    Encode,
    InvalidBlockId,
    BlockNotFound,
    BlockAlreadyExists,
    EmptyDeletion,
    DuplicateDeletionTarget,
    NonContiguousDeletion,
    InvalidSiblingIndex,
    InvalidUtf16Range,
    NonAdjacentParagraphs,
    InvalidMove,
    InvalidAttribute,
    InvalidSchema,
    IndexPoisoned,
  };
  static SevoBodyError engine(const sevo::SevoError& e);
  static SevoBodyError encode(const sevo::SevoEncodeError& e);
  static SevoBodyError invalid_block_id(std::string_view text);
  static SevoBodyError block_not_found(std::string_view id);
  static SevoBodyError block_already_exists(std::string_view id);
  static SevoBodyError empty_deletion();
  static SevoBodyError duplicate_deletion_target(std::string_view id);
  static SevoBodyError non_contiguous_deletion();
  static SevoBodyError invalid_sibling_index(size_t index, size_t maximum);
  static SevoBodyError invalid_utf16_range(std::string_view id, size_t start, size_t end, size_t len);
  static SevoBodyError non_adjacent_paragraphs(std::string_view first, std::string_view second);
  static SevoBodyError invalid_move(std::string_view text);
  static SevoBodyError invalid_attribute(std::string_view text);
  static SevoBodyError invalid_schema(std::string_view text);

  Kind kind() const { return kind_; }
  // The display text, e.g. "block `…` does not exist".
  const std::string& message() const { return message_; }
  friend bool operator==(const SevoBodyError&, const SevoBodyError&) = default;

 private:
  SevoBodyError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

template <class T>
using BodyResult = support::Result<T, SevoBodyError>;

// A block's UUID in canonical text (lower-case, hyphenated). Compared and
// hashed as text.
class BlockId {
 public:
  // A fresh version 7 id.
  BlockId();
  static BlockId new_id() { return BlockId(); }
  explicit BlockId(const support::Uuid& uuid) : text_(uuid.to_string()) {}
  // Accepts 32 hex digits, the hyphenated form, braces, "urn:uuid:", either
  // case; keeps the canonical text. Anything else: InvalidBlockId.
  static BodyResult<BlockId> parse(std::string_view text);
  const std::string& str() const { return text_; }
  friend bool operator==(const BlockId&, const BlockId&) = default;
  friend auto operator<=>(const BlockId&, const BlockId&) = default;

 private:
  struct Raw {};
  BlockId(Raw, std::string text) : text_(std::move(text)) {}
  std::string text_;
};

enum class BlockKind : uint8_t { Paragraph };

// Null, bool, 64-bit integer, double, string.
using BlockAttrValue = std::variant<std::monostate, bool, int64_t, double, std::string>;
using BlockAttrs = std::map<std::string, BlockAttrValue>;

struct BlockSnapshot {
  BlockId id;
  BlockKind kind = BlockKind::Paragraph;
  std::string text;
  BlockAttrs attrs;
  std::vector<BlockSnapshot> children;
  // Kind is not compared: there is one kind.
  friend bool operator==(const BlockSnapshot& a, const BlockSnapshot& b) {
    return a.id == b.id && a.text == b.text && a.attrs == b.attrs && a.children == b.children;
  }
};

struct BodySnapshot {
  std::vector<BlockSnapshot> blocks;
};

struct BlockLocation {
  BlockSnapshot block;
  std::optional<BlockSnapshot> parent;  // with its whole subtree; none for a root
  size_t index = 0;
};

struct BlockAncestor {
  BlockId id;
  BlockKind kind = BlockKind::Paragraph;
  BlockAttrs attrs;
  std::optional<size_t> index;  // none for the root-level entry
};

struct RootBlockWindow {
  size_t offset = 0;
  size_t root_count = 0;
  std::vector<BlockSnapshot> blocks;
};

struct BlockDeletion {
  std::vector<BlockId> deleted;
  std::vector<BlockId> removed;  // each target, then its descendants in pre-order
  std::optional<BlockId> parent;
  std::optional<BlockId> previous;
  std::optional<BlockId> next;
  size_t index = 0;
};

struct SiblingRangeSwap {
  std::vector<BlockSnapshot> expected;
  std::vector<BlockSnapshot> replacement;
  std::optional<BlockId> parent;  // none: the root blocks
  size_t start = 0;
};

namespace op {
struct InsertBlock {
  BlockId id;
  std::optional<BlockId> parent;
  size_t index = 0;
  std::string text;
  BlockAttrs attrs;
};
struct InsertText {
  BlockId block;
  size_t offset = 0;
  std::string text;
};
struct DeleteText {
  BlockId block;
  size_t offset = 0;
  size_t len = 0;
};
struct ReplaceText {
  BlockId block;
  size_t offset = 0;
  size_t len = 0;
  std::string text;
};
struct SplitBlock {
  BlockId block;
  BlockId new_block;
  size_t offset = 0;
};
struct MergeBlocks {
  BlockId first;
  BlockId second;
};
struct MoveBlock {
  BlockId block;
  std::optional<BlockId> parent;
  size_t index = 0;
};
struct DeleteBlock {
  BlockId block;
};
struct UpdateAttributes {
  BlockId block;
  std::map<std::string, std::optional<BlockAttrValue>> patch;
};
}  // namespace op

// Positions and lengths of text operations count UTF-16 code units.
using BodyOp = std::variant<op::InsertBlock, op::InsertText, op::DeleteText, op::ReplaceText, op::SplitBlock,
                            op::MergeBlocks, op::MoveBlock, op::DeleteBlock, op::UpdateAttributes>;

// Per peer: the counters an import added, and those left waiting.
using ImportStatus = sevo::ImportReport;

// Checks attributes about to be written, in key order: keys of 1..=128 bytes
// without NUL, finite doubles.
BodyResult<void> check_block_attrs(const BlockAttrs& attrs);

// State vector / revision bytes of the sync protocol, in standard Base64.
std::string state_vector_b64(const sevo::VersionVector& vv);
std::string revision_b64(const sevo::Frontiers& frontiers);

class SevoBody {
 public:
  // A new empty body in a new document with a random peer id.
  SevoBody();
  // Opens a body over an existing document (validated). The document's peer
  // id and history are left as they are.
  static BodyResult<SevoBody> from_document(sevo::SevoDoc doc);
  static BodyResult<SevoBody> from_snapshot(support::ByteView bytes);
  // A throw-away body for rebuilding stored snapshots; it has its own random
  // peer id like every other document, so two replicas never author ops
  // under one id.
  static SevoBody new_disposable_replica();

  // A handle sharing the body's document.
  sevo::SevoDoc doc() const { return doc_; }

  // Checks the whole document and rebuilds the block index. On failure
  // document and index are left as they were.
  BodyResult<void> validate() const;

  // ---- reads (never change document or index) ----
  BodyResult<sevo::TreeID> node_for_block(const BlockId& id) const;
  size_t root_count() const;
  BodyResult<std::vector<BlockSnapshot>> root_blocks() const;
  BodyResult<BodySnapshot> body_snapshot() const;
  BodyResult<std::optional<BlockSnapshot>> root_block_at(size_t index) const;
  BodyResult<std::optional<BlockId>> root_block_id_at(size_t index) const;
  BodyResult<std::pair<std::optional<size_t>, size_t>> root_position(const BlockId& id) const;
  BodyResult<BlockSnapshot> block(const BlockId& id) const;
  BodyResult<BlockLocation> locate_block(const BlockId& id) const;
  BodyResult<std::vector<BlockAncestor>> ancestor_chain(const BlockId& id) const;
  // Id, kind and attributes of every root; no text, no children.
  BodyResult<std::vector<BlockSnapshot>> root_outline() const;
  // The block and its direct children with text and attributes; the
  // children carry no children of their own.
  BodyResult<BlockSnapshot> block_outline(const BlockId& id) const;
  BodyResult<RootBlockWindow> root_block_window(size_t offset, size_t limit) const;
  // The first `limit` Unicode scalars of the blocks' texts in document order,
  // one line feed between blocks.
  BodyResult<std::string> plaintext_prefix(size_t limit) const;

  // ---- writes (each success is exactly one commit) ----
  BodyResult<void> apply(BodyOp op) const;
  BodyResult<BlockId> split_block_by_handle(std::string_view handle, uint32_t offset) const;
  BodyResult<void> merge_blocks_by_handle(std::string_view first, std::string_view second) const;
  BodyResult<BlockDeletion> delete_block_range(const std::vector<BlockId>& targets) const;
  BodyResult<void> replace_sibling_ranges(const std::vector<SiblingRangeSwap>& swaps) const;
  BodyResult<void> replace_sibling_range(const std::optional<BlockId>& parent, size_t start,
                                         const std::vector<BlockSnapshot>& expected,
                                         const std::vector<BlockSnapshot>& replacement) const;
  sevo::Subscription subscribe_commit_events(std::shared_ptr<std::function<void(const sevo::DiffEvent&)>> callback) const;

  // ---- sync ----
  // Applies a peer's update only when the merged body is readable; two live
  // blocks left with one id by concurrent reuse are renamed the same way on
  // every replica. On any error the body is unchanged.
  BodyResult<ImportStatus> import_update(support::ByteView bytes) const;
  BodyResult<support::Bytes> export_snapshot() const;
  BodyResult<support::Bytes> export_all_updates() const;
  BodyResult<support::Bytes> export_updates_since(const sevo::VersionVector& from) const;
  sevo::VersionVector version_vector() const;
  std::string state_vector_b64() const;
  std::string revision_b64() const;

  struct Index;

 private:
  explicit SevoBody(sevo::SevoDoc doc);
  void init_document() const;

  // A shared handle; the document locks itself, so const methods may write.
  mutable sevo::SevoDoc doc_;
  std::shared_ptr<Index> index_;
};

}  // namespace sevo_body
