#pragma once
// The editor-facing backend of a page body: an editing session hands it one
// block operation or peer update at a time and is told which part of its
// windows to read again; it asks for windows of root blocks and snapshots.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sevo/body/body.h"

namespace sevo_body {

namespace session {

// The name of a block at the editor's interface; parsed into a BlockId.
using BlockHandle = std::string;

class WindowContractError {
 public:
  static WindowContractError reversed_range(uint64_t start, uint64_t end);
  static WindowContractError range_beyond_roots(uint64_t end, uint64_t roots);
  const std::string& message() const { return message_; }
  friend bool operator==(const WindowContractError&, const WindowContractError&) = default;

 private:
  explicit WindowContractError(std::string m) : message_(std::move(m)) {}
  std::string message_;
};

struct RootRange {
  uint64_t start = 0;
  uint64_t end = 0;
};
struct AroundBlock {
  BlockHandle handle;
  uint32_t before = 0;
  uint32_t after = 0;
};
using WindowRequest = std::variant<RootRange, AroundBlock>;

struct EditorWindow {
  std::vector<BlockSnapshot> blocks;
  size_t start = 0;
  size_t end = 0;
  size_t root_count = 0;
};

struct BackendSnapshot {
  support::Bytes bytes;
  sevo::VersionVector version;
};

namespace invalidation {
struct Unchanged {
  friend bool operator==(const Unchanged&, const Unchanged&) = default;
};
struct Blocks {
  std::vector<BlockId> ids;
  friend bool operator==(const Blocks&, const Blocks&) = default;
};
struct RootSubtrees {
  std::vector<BlockId> ids;  // without repeats, first seen first
  friend bool operator==(const RootSubtrees&, const RootSubtrees&) = default;
};
struct RootSplice {
  std::vector<BlockId> ids;
  size_t start = 0;
  size_t removed = 0;
  friend bool operator==(const RootSplice&, const RootSplice&) = default;
};
struct Full {
  friend bool operator==(const Full&, const Full&) = default;
};
}  // namespace invalidation
using WindowInvalidation = std::variant<invalidation::Unchanged, invalidation::Blocks, invalidation::RootSubtrees,
                                        invalidation::RootSplice, invalidation::Full>;

struct BackendOutcome {
  WindowInvalidation invalidation;
  sevo::VersionVector version;
  std::optional<ImportStatus> import;  // remote_apply only
  bool changed = false;
};

}  // namespace session

namespace sevo_backend {

class SevoEditorBackendError {
 public:
  enum class Kind : uint8_t { Body, Window, RootIndexOverflow };
  static SevoEditorBackendError body(const SevoBodyError& e) {
    return {Kind::Body, "Sevo body operation failed: " + e.message()};
  }
  static SevoEditorBackendError window(const session::WindowContractError& e) {
    return {Kind::Window, "invalid editor window: " + e.message()};
  }
  static SevoEditorBackendError root_index_overflow(uint64_t index) {
    return {Kind::RootIndexOverflow, "root index " + std::to_string(index) + " does not fit this platform"};
  }
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

 private:
  SevoEditorBackendError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
  Kind kind_;
  std::string message_;
};

template <class T>
using BackendResult = support::Result<T, SevoEditorBackendError>;

// The backend over one body. It keeps nothing of its own: every answer is
// read from the body at the moment of the call.
class SevoEditorBackend {
 public:
  SevoEditorBackend() = default;
  explicit SevoEditorBackend(SevoBody body) : body_(std::move(body)) {}
  static BackendResult<SevoEditorBackend> from_snapshot(support::ByteView bytes);

  const SevoBody& body() const { return body_; }

  // What the operation will invalidate is worked out before it is applied;
  // an operation that leaves the version unchanged reports Unchanged.
  BackendResult<session::BackendOutcome> apply_intent(BodyOp op) const;
  BackendResult<session::BackendOutcome> remote_apply(support::Bytes update) const;
  BackendResult<session::EditorWindow> request_window(const session::WindowRequest& request) const;
  BackendResult<session::BackendSnapshot> snapshot() const;

 private:
  SevoBody body_;
};

}  // namespace sevo_backend
}  // namespace sevo_body
