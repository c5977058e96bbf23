#pragma once
// The engine's error values. Every fallible engine operation reports one of
// these; each variant has a fixed display message that the core carries
// into its own errors, so the texts are part of the engine's interface.
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>
#if __has_include(<source_location>)
#include <source_location>
#endif

#include "sevo/common/id.h"
#include "sevo/common/internal_string.h"

namespace sevo {

class ContainerID;

// Failures of tree moves, carried inside SevoError::TreeError.
class SevoTreeError {
 public:
  enum class Kind : uint8_t {
    CyclicMoveError,
    InvalidParent,
    TreeNodeParentNotFound,
    TreeNodeNotExist,
    IndexOutOfBound,
    FractionalIndexNotEnabled,
    TreeNodeDeletedOrNotExist,
  };

  static SevoTreeError cyclic_move_error() { return SevoTreeError(Kind::CyclicMoveError); }
  static SevoTreeError invalid_parent() { return SevoTreeError(Kind::InvalidParent); }
  static SevoTreeError tree_node_parent_not_found(TreeID id) {
    return with_id(Kind::TreeNodeParentNotFound, id);
  }
  static SevoTreeError tree_node_not_exist(TreeID id) {
    return with_id(Kind::TreeNodeNotExist, id);
  }
  static SevoTreeError index_out_of_bound(size_t len, size_t index);
  static SevoTreeError fractional_index_not_enabled() {
    return SevoTreeError(Kind::FractionalIndexNotEnabled);
  }
  static SevoTreeError tree_node_deleted_or_not_exist(TreeID id) {
    return with_id(Kind::TreeNodeDeletedOrNotExist, id);
  }

  Kind kind() const { return kind_; }
  TreeID tree_id() const { return tree_id_; }
  size_t len() const { return len_; }
  size_t index() const { return index_; }
  std::string message() const;

  friend bool operator==(const SevoTreeError&, const SevoTreeError&) = default;

 private:
  explicit SevoTreeError(Kind kind) : kind_(kind) {}
  static SevoTreeError with_id(Kind kind, TreeID id) {
    SevoTreeError e(kind);
    e.tree_id_ = id;
    return e;
  }
  Kind kind_;
  TreeID tree_id_;
  size_t len_ = 0;
  size_t index_ = 0;
};

class ColumnarError;

// The engine's error. Build one with the factory of its variant; read the
// variant with kind() and the display text with message().
class SevoError {
 public:
  enum class Kind : uint8_t {
    UnmatchedContext,
    DecodeVersionVectorError,
    DecodeError,
    DecodeDataCorruptionError,
    DecodeChecksumMismatchError,
    IncompatibleFutureEncodingError,
    JsError,
    LockError,
    DuplicatedTransactionError,
    NotFoundError,
    TransactionError,
    OutOfBound,
    UsedOpID,
    ConcurrentOpsWithSamePeerID,
    TreeError,
    ArgErr,
    AutoCommitNotStarted,
    StyleConfigMissing,
    Unknown,
    FrontiersNotFound,
    ImportWhenInTxn,
    MisuseDetachedContainer,
    NotImplemented,
    ReattachAttachedContainer,
    EditWhenDetached,
    UndoInvalidIdSpan,
    UndoWithDifferentPeerId,
    UndoGroupAlreadyStarted,
    InvalidJsonSchema,
    UTF8InUnicodeCodePoint,
    UTF16InUnicodeCodePoint,
    EndIndexLessThanStartIndex,
    InvalidRootContainerName,
    ImportUpdatesThatDependsOnOutdatedVersion,
    SwitchToVersionBeforeShallowRoot,
    ContainerDeleted,
    InvalidPeerID,
    ContainersNotFound,
    ImportUnsupportedEncodingMode,
  };

  static SevoError unmatched_context(uint64_t expected, uint64_t found);
  static SevoError decode_version_vector_error() {
    return SevoError(Kind::DecodeVersionVectorError);
  }
  static SevoError decode_error(std::string text) {
    return with_text(Kind::DecodeError, std::move(text));
  }
  static SevoError decode_data_corruption_error() {
    return SevoError(Kind::DecodeDataCorruptionError);
  }
  static SevoError decode_checksum_mismatch_error() {
    return SevoError(Kind::DecodeChecksumMismatchError);
  }
  static SevoError incompatible_future_encoding_error(uint64_t version);
  static SevoError js_error(std::string text) { return with_text(Kind::JsError, std::move(text)); }
  static SevoError lock_error() { return SevoError(Kind::LockError); }
  static SevoError duplicated_transaction_error() {
    return SevoError(Kind::DuplicatedTransactionError);
  }
  static SevoError not_found_error(std::string text) {
    return with_text(Kind::NotFoundError, std::move(text));
  }
  static SevoError transaction_error(std::string text) {
    return with_text(Kind::TransactionError, std::move(text));
  }
  static SevoError out_of_bound(size_t pos, size_t len, std::string info);
  static SevoError used_op_id(ID id) { return with_id(Kind::UsedOpID, id); }
  static SevoError concurrent_ops_with_same_peer_id(PeerID peer, Counter last_counter,
                                                    Counter current);
  static SevoError tree_error(SevoTreeError error);
  static SevoError arg_err(std::string text) { return with_text(Kind::ArgErr, std::move(text)); }
  static SevoError auto_commit_not_started() { return SevoError(Kind::AutoCommitNotStarted); }
  static SevoError style_config_missing(InternalString key);
  static SevoError unknown(std::string text) { return with_text(Kind::Unknown, std::move(text)); }
  static SevoError frontiers_not_found(ID id) { return with_id(Kind::FrontiersNotFound, id); }
  static SevoError import_when_in_txn() { return SevoError(Kind::ImportWhenInTxn); }
  static SevoError misuse_detached_container(std::string_view method) {
    return with_text(Kind::MisuseDetachedContainer, std::string(method));
  }
  static SevoError not_implemented(std::string_view what) {
    return with_text(Kind::NotImplemented, std::string(what));
  }
  static SevoError reattach_attached_container() {
    return SevoError(Kind::ReattachAttachedContainer);
  }
  static SevoError edit_when_detached() { return SevoError(Kind::EditWhenDetached); }
  static SevoError undo_invalid_id_span(ID id) { return with_id(Kind::UndoInvalidIdSpan, id); }
  static SevoError undo_with_different_peer_id(PeerID expected, PeerID actual);
  static SevoError undo_group_already_started() { return SevoError(Kind::UndoGroupAlreadyStarted); }
  static SevoError invalid_json_schema() { return SevoError(Kind::InvalidJsonSchema); }
  static SevoError utf8_in_unicode_code_point(size_t pos) {
    return with_pos(Kind::UTF8InUnicodeCodePoint, pos);
  }
  static SevoError utf16_in_unicode_code_point(size_t pos) {
    return with_pos(Kind::UTF16InUnicodeCodePoint, pos);
  }
  static SevoError end_index_less_than_start_index(size_t start, size_t end);
  static SevoError invalid_root_container_name() {
    return SevoError(Kind::InvalidRootContainerName);
  }
  static SevoError import_updates_that_depends_on_outdated_version() {
    return SevoError(Kind::ImportUpdatesThatDependsOnOutdatedVersion);
  }
  static SevoError switch_to_version_before_shallow_root() {
    return SevoError(Kind::SwitchToVersionBeforeShallowRoot);
  }
  static SevoError container_deleted(const ContainerID& container);
  static SevoError invalid_peer_id() { return SevoError(Kind::InvalidPeerID); }
  static SevoError containers_not_found(std::vector<ContainerID> containers);
  static SevoError import_unsupported_encoding_mode() {
    return SevoError(Kind::ImportUnsupportedEncodingMode);
  }

  // Columnar decode, RLE and overflow errors become DecodeError with
  // "Failed to decode Columnar: " and the columnar message; others Unknown.
  static SevoError from_columnar(const ColumnarError& error);

  Kind kind() const { return kind_; }
  // The text payload (DecodeError, NotFoundError, Unknown, ...); empty otherwise.
  const std::string& text() const { return text_; }
  ID id() const { return id_; }
  uint64_t first() const { return a_; }   // expected, pos, version, peer or start
  uint64_t second() const { return b_; }  // found, len, actual or end
  const SevoTreeError* tree() const { return tree_ ? &*tree_ : nullptr; }
  const std::vector<ContainerID>& containers() const;
  std::string message() const;

  // Same variant and same display message.
  friend bool operator==(const SevoError& a, const SevoError& b) {
    return a.kind_ == b.kind_ && a.message() == b.message();
  }

 private:
  explicit SevoError(Kind kind) : kind_(kind) {}
  static SevoError with_text(Kind kind, std::string text) {
    SevoError e(kind);
    e.text_ = std::move(text);
    return e;
  }
  static SevoError with_id(Kind kind, ID id) {
    SevoError e(kind);
    e.id_ = id;
    return e;
  }
  static SevoError with_pos(Kind kind, size_t pos) { return with_numbers(kind, pos, 0); }
  static SevoError with_numbers(Kind kind, uint64_t a, uint64_t b) {
    SevoError e(kind);
    e.a_ = a;
    e.b_ = b;
    return e;
  }

  Kind kind_;
  std::string text_;
  uint64_t a_ = 0;
  uint64_t b_ = 0;
  Counter c1_ = 0;
  Counter c2_ = 0;
  ID id_;
  std::optional<SevoTreeError> tree_;
  std::optional<InternalString> key_;
  std::shared_ptr<const std::vector<ContainerID>>
      containers_;  // ContainerDeleted, ContainersNotFound
};

std::ostream& operator<<(std::ostream& os, const SevoError& e);

// Failures of export.
class SevoEncodeError {
 public:
  enum class Kind : uint8_t {
    FrontiersNotFound,
    ShallowSnapshotIncompatibleWithOldFormat,
    UnknownContainer,
    InternalError
  };

  static SevoEncodeError frontiers_not_found(std::string text) {
    return {Kind::FrontiersNotFound, std::move(text)};
  }
  static SevoEncodeError shallow_snapshot_incompatible_with_old_format() {
    return {Kind::ShallowSnapshotIncompatibleWithOldFormat, {}};
  }
  static SevoEncodeError unknown_container() { return {Kind::UnknownContainer, {}}; }
  static SevoEncodeError internal_error(std::string text) {
    return {Kind::InternalError, std::move(text)};
  }
  static SevoEncodeError from(const SevoError& error);
  SevoError to_sevo_error() const;

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::string message() const;

  friend bool operator==(const SevoEncodeError&, const SevoEncodeError&) = default;

 private:
  SevoEncodeError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// Failures of walking the change history towards a target.
class ChangeTravelError {
 public:
  enum class Kind : uint8_t { TargetIdNotFound, TargetVersionNotIncluded };
  static ChangeTravelError target_id_not_found(ID id) { return {Kind::TargetIdNotFound, id}; }
  static ChangeTravelError target_version_not_included() {
    return {Kind::TargetVersionNotIncluded, {}};
  }
  Kind kind() const { return kind_; }
  ID id() const { return id_; }
  std::string message() const;

 private:
  ChangeTravelError(Kind kind, ID id) : kind_(kind), id_(id) {}
  Kind kind_;
  ID id_;
};

// The column codec's error. The causes of SerializeError and IOError are
// the texts of the libraries that produced them.
class ColumnarError {
 public:
  enum class Kind : uint8_t {
    SerializeError,
    ColumnarEncodeError,
    ColumnarDecodeError,
    RleEncodeError,
    RleDecodeError,
    InvalidStrategy,
    IOError,
    OverflowError,
    Unknown,
  };
  static ColumnarError serialize_error(std::string cause) {
    return {Kind::SerializeError, std::move(cause)};
  }
  static ColumnarError columnar_encode_error(std::string text) {
    return {Kind::ColumnarEncodeError, std::move(text)};
  }
  static ColumnarError columnar_decode_error(std::string text) {
    return {Kind::ColumnarDecodeError, std::move(text)};
  }
  static ColumnarError rle_encode_error(std::string text) {
    return {Kind::RleEncodeError, std::move(text)};
  }
  static ColumnarError rle_decode_error(std::string text) {
    return {Kind::RleDecodeError, std::move(text)};
  }
  static ColumnarError invalid_strategy(uint8_t code) {
    ColumnarError e{Kind::InvalidStrategy, {}};
    e.code_ = code;
    return e;
  }
  static ColumnarError io_error(std::string cause) { return {Kind::IOError, std::move(cause)}; }
  static ColumnarError overflow_error() { return {Kind::OverflowError, {}}; }
  static ColumnarError unknown() { return {Kind::Unknown, {}}; }

  Kind kind() const { return kind_; }
  std::string message() const;

 private:
  ColumnarError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  uint8_t code_ = 0;
};

// Where a lock was taken, for diagnostics.
struct LockInfo {
  uint8_t kind = 0;
  struct Location {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
  };
  std::optional<Location> location;

  // LockInfo(kind: 3, location: src/a.cpp:10:5) or LockInfo(kind: 3, location: None)
  std::string to_string() const;
};

// Where engine code raised an internal failure. clang 14 cannot build
// std::source_location with this libstdc++, so there the builtins fill it.
struct SourceLocation {
  const char* file = "";
  uint32_t line = 0;
  uint32_t column = 0;

#if defined(__cpp_lib_source_location)
  static constexpr SourceLocation current(
      std::source_location here = std::source_location::current()) {
    return SourceLocation{here.file_name(), here.line(), here.column()};
  }
#else
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          uint32_t line = __builtin_LINE(),
                                          uint32_t column = __builtin_COLUMN()) {
    return SourceLocation{file, line, column};
  }
#endif
};

// "message at file:line:column", followed by "\nBacktrace:\n" and a stack
// trace when capture is enabled in the environment (SEVO_BACKTRACE=1).
std::string format_internal_error_message(std::string_view message,
                                          SourceLocation where = SourceLocation::current());

}  // namespace sevo
