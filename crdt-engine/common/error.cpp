#include "sevo/common/error.h"

#include <execinfo.h>

#include <cstdlib>

#include "sevo/common/container_id.h"

namespace sevo {

namespace {
std::string dec(uint64_t v) { return std::to_string(v); }
}  // namespace

SevoTreeError SevoTreeError::index_out_of_bound(size_t len, size_t index) {
  SevoTreeError e(Kind::IndexOutOfBound);
  e.len_ = len;
  e.index_ = index;
  return e;
}

std::string SevoTreeError::message() const {
  switch (kind_) {
    case Kind::CyclicMoveError:
      return "`Cycle move` occurs when moving tree nodes.";
    case Kind::InvalidParent:
      return "The provided parent id is invalid";
    case Kind::TreeNodeParentNotFound:
      return "The parent of tree node is not found " + tree_id_.to_string();
    case Kind::TreeNodeNotExist:
      return "TreeID " + tree_id_.to_string() + " doesn't exist";
    case Kind::IndexOutOfBound:
      return "The index(" + dec(index_) + ") should be <= the length of children (" + dec(len_) +
             ")";
    case Kind::FractionalIndexNotEnabled:
      return "Fractional index is not enabled, you should enable it first by "
             "`SevoTree::set_enable_fractional_index`";
    case Kind::TreeNodeDeletedOrNotExist:
      return "TreeID " + tree_id_.to_string() + " is deleted or does not exist";
  }
  return {};
}

SevoError SevoError::unmatched_context(uint64_t expected, uint64_t found) {
  return with_numbers(Kind::UnmatchedContext, expected, found);
}

SevoError SevoError::incompatible_future_encoding_error(uint64_t version) {
  return with_numbers(Kind::IncompatibleFutureEncodingError, version, 0);
}

SevoError SevoError::out_of_bound(size_t pos, size_t len, std::string info) {
  SevoError e = with_numbers(Kind::OutOfBound, pos, len);
  e.text_ = std::move(info);
  return e;
}

SevoError SevoError::concurrent_ops_with_same_peer_id(PeerID peer, Counter last_counter,
                                                      Counter current) {
  SevoError e = with_numbers(Kind::ConcurrentOpsWithSamePeerID, peer, 0);
  e.c1_ = last_counter;
  e.c2_ = current;
  return e;
}

SevoError SevoError::tree_error(SevoTreeError error) {
  SevoError e(Kind::TreeError);
  e.tree_ = error;
  return e;
}

SevoError SevoError::style_config_missing(InternalString key) {
  SevoError e(Kind::StyleConfigMissing);
  e.key_ = std::move(key);
  return e;
}

SevoError SevoError::undo_with_different_peer_id(PeerID expected, PeerID actual) {
  return with_numbers(Kind::UndoWithDifferentPeerId, expected, actual);
}

SevoError SevoError::end_index_less_than_start_index(size_t start, size_t end) {
  return with_numbers(Kind::EndIndexLessThanStartIndex, start, end);
}

SevoError SevoError::container_deleted(const ContainerID& container) {
  SevoError e(Kind::ContainerDeleted);
  e.containers_ = std::make_shared<const std::vector<ContainerID>>(1, container);
  return e;
}

SevoError SevoError::containers_not_found(std::vector<ContainerID> containers) {
  SevoError e(Kind::ContainersNotFound);
  e.containers_ = std::make_shared<const std::vector<ContainerID>>(std::move(containers));
  return e;
}

const std::vector<ContainerID>& SevoError::containers() const {
  static const std::vector<ContainerID> kNone;
  return containers_ ? *containers_ : kNone;
}

SevoError SevoError::from_columnar(const ColumnarError& error) {
  switch (error.kind()) {
    case ColumnarError::Kind::ColumnarDecodeError:
    case ColumnarError::Kind::RleEncodeError:
    case ColumnarError::Kind::RleDecodeError:
    case ColumnarError::Kind::OverflowError:
      return decode_error("Failed to decode Columnar: " + error.message());
    default:
      return unknown(error.message());
  }
}

std::string SevoError::message() const {
  switch (kind_) {
    case Kind::UnmatchedContext:
      return "Context's client_id(" + dec(b_) + ") does not match Container's client_id(" +
             dec(a_) + ")";
    case Kind::DecodeVersionVectorError:
      return "Decode error: Version vector error. Please provide correct version.";
    case Kind::DecodeError:
      return "Decode error: (" + text_ + ")";
    case Kind::DecodeDataCorruptionError:
      return "Decode error: The data is either corrupted or originates from an older version that "
             "is "
             "incompatible due to a breaking change.";
    case Kind::DecodeChecksumMismatchError:
      return "Decode error: Checksum mismatch. The data is corrupted.";
    case Kind::IncompatibleFutureEncodingError:
      return "Decode error: Encoding version \"" + dec(a_) +
             "\" is incompatible. Sevo's encoding is backward compatible but not forward "
             "compatible. Please "
             "upgrade the version of Sevo to support this version of the exported data.";
    case Kind::JsError:
      return "Js error (" + text_ + ")";
    case Kind::LockError:
      return "Cannot get lock or the lock is poisoned";
    case Kind::DuplicatedTransactionError:
      return "Each AppState can only have one transaction at a time";
    case Kind::NotFoundError:
      return "Cannot find (" + text_ + ")";
    case Kind::TransactionError:
      return "Transaction error (" + text_ + ")";
    case Kind::OutOfBound:
      return "Index out of bound. The given pos is " + dec(a_) + ", but the length is " + dec(b_) +
             ". " + text_;
    case Kind::UsedOpID:
      return "Every op id should be unique. ID " + id_.to_string() +
             " has been used. You should use a new PeerID to edit the content. ";
    case Kind::ConcurrentOpsWithSamePeerID:
      return "Concurrent ops with the same peer id is not allowed. PeerID: " + dec(a_) +
             ", LastCounter: " + std::to_string(c1_) + ", CurrentCounter: " + std::to_string(c2_);
    case Kind::TreeError:
      return "Movable Tree Error: " + (tree_ ? tree_->message() : std::string());
    case Kind::ArgErr:
      return "Invalid argument (" + text_ + ")";
    case Kind::AutoCommitNotStarted:
      return "Auto commit has not started. The doc is readonly when detached and detached editing "
             "is not "
             "enabled.";
    case Kind::StyleConfigMissing:
      return "Style configuration missing for \"(" + (key_ ? key_->debug() : std::string()) +
             ")\". Please provide the style configuration using `configTextStyle` on your Sevo "
             "doc.";
    case Kind::Unknown:
      return "Unknown Error (" + text_ + ")";
    case Kind::FrontiersNotFound:
    case Kind::UndoInvalidIdSpan:
      return "The given ID (" + id_.to_string() + ") is not contained by the doc";
    case Kind::ImportWhenInTxn:
      return "Cannot import when the doc is in a transaction";
    case Kind::MisuseDetachedContainer:
      return "The given method (" + text_ +
             ") is not allowed when the container is detached. You should insert the container to "
             "the doc "
             "first.";
    case Kind::NotImplemented:
      return "Not implemented: " + text_;
    case Kind::ReattachAttachedContainer:
      return "Reattach a container that is already attached";
    case Kind::EditWhenDetached:
      return "Edit is not allowed when the doc is in the detached mode.";
    case Kind::UndoWithDifferentPeerId:
      return "PeerID cannot be changed. Expected: " + dec(a_) + ", Actual: " + dec(b_);
    case Kind::UndoGroupAlreadyStarted:
      return "There is already an active undo group, call `group_end` first";
    case Kind::InvalidJsonSchema:
      return "There is no active undo group, call `group_start` first";
    case Kind::UTF8InUnicodeCodePoint:
      return "Cannot insert or delete utf-8 in the middle of the codepoint in Unicode";
    case Kind::UTF16InUnicodeCodePoint:
      return "Cannot insert or delete utf-16 in the middle of the codepoint in Unicode";
    case Kind::EndIndexLessThanStartIndex:
      return "The end index cannot be less than the start index";
    case Kind::InvalidRootContainerName:
      return "Invalid root container name! Don't include '/' or '\\0'";
    case Kind::ImportUpdatesThatDependsOnOutdatedVersion:
      return "Import Failed: The dependencies of the importing updates are not included in the "
             "shallow "
             "history of the doc.";
    case Kind::SwitchToVersionBeforeShallowRoot:
      return "You cannot switch a document to a version before the shallow history's start "
             "version.";
    case Kind::ContainerDeleted:
      return "The container " +
             (containers().empty() ? std::string() : containers().front().to_string()) +
             " is deleted. You cannot apply the op on a deleted container.";
    case Kind::InvalidPeerID:
      return "You cannot set the `PeerID` with `PeerID::MAX`, which is an internal specific value";
    case Kind::ContainersNotFound: {
      std::string list = "[";
      for (size_t i = 0; i < containers().size(); ++i) {
        if (i) list += ", ";
        list += containers()[i].debug();
      }
      return "The containers " + list + "] are not found in the doc";
    }
    case Kind::ImportUnsupportedEncodingMode:
      return "Import failed: Deprecated encoding mode";
  }
  return {};
}

std::ostream& operator<<(std::ostream& os, const SevoError& e) { return os << e.message(); }

SevoEncodeError SevoEncodeError::from(const SevoError& error) {
  switch (error.kind()) {
    case SevoError::Kind::NotFoundError:
      return frontiers_not_found(error.text());
    case SevoError::Kind::Unknown:
      return internal_error(error.text());
    case SevoError::Kind::FrontiersNotFound:
      return frontiers_not_found(error.id().to_string());
    default:
      return internal_error(error.message());
  }
}

SevoError SevoEncodeError::to_sevo_error() const {
  switch (kind_) {
    case Kind::FrontiersNotFound:
      return SevoError::not_found_error(text_);
    case Kind::InternalError:
      return SevoError::unknown(text_);
    default:
      return SevoError::unknown(message());
  }
}

std::string SevoEncodeError::message() const {
  switch (kind_) {
    case Kind::FrontiersNotFound:
      return "The frontiers are not found in this doc: " + text_;
    case Kind::ShallowSnapshotIncompatibleWithOldFormat:
      return "Shallow snapshot incompatible with old snapshot format. Use new snapshot format or "
             "avoid "
             "shallow snapshots for storage.";
    case Kind::UnknownContainer:
      return "Cannot export shallow snapshot with unknown container type. Please upgrade the Sevo "
             "version.";
    case Kind::InternalError:
      return "Export failed: " + text_;
  }
  return {};
}

std::string ChangeTravelError::message() const {
  switch (kind_) {
    case Kind::TargetIdNotFound:
      return "Target id not found " + id_.to_string();
    case Kind::TargetVersionNotIncluded:
      return "The shallow history of the doc doesn't include the target version";
  }
  return {};
}

std::string ColumnarError::message() const {
  switch (kind_) {
    case Kind::SerializeError:
      return "postcard error: " + text_;
    case Kind::ColumnarEncodeError:
      return "`" + text_ + "` during columnar encoding";
    case Kind::ColumnarDecodeError:
      return "`" + text_ + "` during columnar decoding";
    case Kind::RleEncodeError:
      return "`" + text_ + "` during rle encoding";
    case Kind::RleDecodeError:
      return "`" + text_ + "` during rle decoding";
    case Kind::InvalidStrategy:
      return "invalid strategy code `" + dec(code_) + "`";
    case Kind::IOError:
      return "io error: " + text_;
    case Kind::OverflowError:
      return "overflow error";
    case Kind::Unknown:
      return "unknown data store error";
  }
  return {};
}

std::string LockInfo::to_string() const {
  std::string out = "LockInfo(kind: " + dec(kind) + ", location: ";
  if (!location) return out + "None)";
  return out + location->file + ":" + dec(location->line) + ":" + dec(location->column) + ")";
}

std::string format_internal_error_message(std::string_view message, SourceLocation where) {
  std::string out(message);
  out += " at ";
  out += where.file;
  out += ":" + dec(where.line) + ":" + dec(where.column);
  const char* flag = std::getenv("SEVO_BACKTRACE");
  if (flag && std::string_view(flag) == "1") {
    void* frames[64];
    int n = backtrace(frames, 64);
    if (n > 0) {
      out += "\nBacktrace:\n";
      if (char** names = backtrace_symbols(frames, n)) {
        for (int i = 0; i < n; ++i) {
          out += names[i];
          out += '\n';
        }
        std::free(names);
      }
    }
  }
  return out;
}

}  // namespace sevo
