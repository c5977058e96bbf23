#pragma once
// SevoDoc: one CRDT document as the rest of the system sees it. It owns the
// op log, the document state (through the handlers' shared record), the
// history cache of the diff calculation and the subscribers, and it is the
// only road by which local edits become committed changes, blobs from peers
// reach the state, and the document is exported, forked or checked out.
//
// A SevoDoc is a cheap handle: copies share one document. Every document
// handed out is in auto-commit mode with an open transaction, so handler
// edits land in it until the next commit, export, import or checkout. When
// the last handle goes, the open transaction is committed (its local update
// still reaches the subscribers); handlers that outlive the document fail
// their edits.
//
// Locks (crdt-engine/LOCK_ORDER.md): transaction slot, op log, history
// cache, state. Subscribers are called after every lock is released.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sevo/common/error.h"
#include "sevo/diff/observer.h"
#include "sevo/encoding/export_mode.h"
#include "sevo/handlers/cursor.h"
#include "sevo/handlers/handler.h"
#include "sevo/versions/frontiers.h"
#include "sevo/versions/version_vector.h"
#include "support/bytes.h"
#include "support/result.h"

namespace sevo {

// Options of one commit. Fields left empty keep what the transaction holds.
struct CommitOptions {
  std::optional<std::string> origin;
  std::optional<int64_t> timestamp;  // seconds since the Unix epoch
  std::shared_ptr<const std::string> commit_msg;
  // Open the next auto-commit transaction before the commit returns.
  bool renew_immediately = true;

  CommitOptions& set_origin(std::optional<std::string> o) {
    origin = std::move(o);
    return *this;
  }
  CommitOptions& set_commit_msg(std::string_view msg) {
    commit_msg = std::make_shared<const std::string>(msg);
    return *this;
  }
  CommitOptions& set_timestamp(int64_t seconds) {
    timestamp = seconds;
    return *this;
  }
};

// What an import added: per peer the counters appended to the history
// (changes it released from waiting included) and those left waiting for a
// missing dependency (none when nothing waits).
struct ImportReport {
  VersionRange imported;
  std::optional<VersionRange> pending;
};

// A stable cursor's current place; `update` holds a fresh cursor when the
// element was gone and its place was worked out from the history.
struct PosQueryResult {
  std::optional<Cursor> update;
  size_t pos = 0;
  Side side = Side::Left;
};

// The payload of the pre-commit subscribers: the change about to be
// committed; a subscriber may replace its message and timestamp.
struct PreCommitPayload {
  ID id;
  Lamport lamport = 0;
  int64_t timestamp = 0;
  std::shared_ptr<const std::string> message;
  Frontiers deps;
  size_t len = 0;
  std::string origin;
  struct Modifier {
    std::mutex mutex;
    std::optional<int64_t> timestamp;               // guarded by mutex
    std::shared_ptr<const std::string> message;     // guarded by mutex
  };
  std::shared_ptr<Modifier> modifier;
};

class SevoDoc {
 public:
  // An empty document with a random peer id.
  SevoDoc();
  // An empty document of `peer`; a peer id of 2^64 - 1 is not a valid peer.
  static support::Result<SevoDoc, SevoError> with_peer(PeerID peer);
  // A document opened from an export blob of any mode.
  static support::Result<SevoDoc, SevoError> from_snapshot(support::ByteView blob);

  // ---- identity and configuration ----
  PeerID peer_id() const;
  // Commits first; the next transaction is numbered for the new peer.
  support::Result<void, SevoError> set_peer_id(PeerID peer);
  void set_record_timestamp(bool on);
  // Allows edits while the document shows an earlier version.
  void set_detached_editing(bool on);
  bool is_detached_editing_enabled() const;
  bool is_detached() const;
  bool can_edit() const;
  // Commits the open transaction and copies the document under a new
  // random peer id, showing the same version.
  SevoDoc fork() const;

  // ---- containers ----
  // The root container of that name and kind; its state exists from now on.
  // A name that no root may carry is InvalidRootContainerName.
  support::Result<TextHandler, SevoError> get_text(std::string_view name) const;
  support::Result<MapHandler, SevoError> get_map(std::string_view name) const;
  support::Result<ListHandler, SevoError> get_list(std::string_view name) const;
  support::Result<MovableListHandler, SevoError> get_movable_list(std::string_view name) const;
  support::Result<TreeHandler, SevoError> get_tree(std::string_view name) const;
  support::Result<CounterHandler, SevoError> get_counter(std::string_view name) const;
  // A root id (not a mergeable child) always; any other id when the state
  // knows it.
  bool has_container(const ContainerID& id) const;
  // An attached handler of the container, none when the document lacks it.
  std::optional<Handler> get_container(const ContainerID& id) const;
  // The value at a path of keys, positions and tree nodes.
  std::optional<ValueOrHandler> get_by_path(const std::vector<Index>& path) const;
  SevoValue get_value() const;
  SevoValue get_deep_value() const;

  // ---- transactions ----
  // Commits the open transaction (if it holds ops) and opens the next.
  void commit();
  void commit_with(const CommitOptions& options);
  // Options the next commit takes unless its own options say otherwise.
  void set_next_commit_message(std::string_view msg);
  void set_next_commit_origin(std::string_view origin);
  void set_next_commit_timestamp(int64_t seconds);

  // ---- versions ----
  VersionVector oplog_vv() const;
  Frontiers oplog_frontiers() const;
  // The version the state shows.
  Frontiers state_frontiers() const;
  VersionVector state_vv() const;
  // Number of ops in the history.
  uint64_t len_ops() const;
  // Number of changes in the history.
  size_t len_changes() const;

  // ---- checkout ----
  // Shows the version `frontiers`; the document is detached unless that is
  // the latest version. FrontiersNotFound for ids the history lacks.
  support::Result<void, SevoError> checkout(const Frontiers& frontiers);
  support::Result<void, SevoError> checkout_to_latest();
  // attach: checkout_to_latest; detach: stops following new changes.
  support::Result<void, SevoError> attach();
  void detach();

  // ---- export and import ----
  support::Result<support::Bytes, SevoEncodeError> export_blob(const ExportMode& mode) const;
  support::Result<ImportReport, SevoError> import(support::ByteView blob);
  support::Result<ImportReport, SevoError> import_with(support::ByteView blob, std::string_view origin);
  // Imports every blob, snapshots first; the first error ends the batch and
  // leaves the document as it was before the batch.
  support::Result<ImportReport, SevoError> import_batch(const std::vector<support::Bytes>& blobs);

  // ---- subscriptions ----
  // Every event of the document; event recording starts here.
  Subscription subscribe_root(Observer::Callback callback);
  // The events of one container and everything nested in it.
  Subscription subscribe(const ContainerID& id, Observer::Callback callback);
  // The update blob of each local commit; a callback returning false is removed.
  Subscription subscribe_local_update(std::function<bool(const support::Bytes&)> callback);
  // The peer id after the first commit of that peer in this document.
  Subscription subscribe_first_commit_from_peer(std::function<bool(const PeerID&)> callback);
  Subscription subscribe_pre_commit(std::function<bool(const PreCommitPayload&)> callback);

  // ---- cursors ----
  support::Result<PosQueryResult, CannotFindRelativePosition> query_pos(const Cursor& cursor);

  // Whether two handles refer to one document.
  friend bool operator==(const SevoDoc& a, const SevoDoc& b) { return a.core_ == b.core_; }
  friend class CommitWhenDrop;

  struct Core;

 private:
  explicit SevoDoc(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  template <class H>
  support::Result<H, SevoError> root(std::string_view name, ContainerType kind) const;

  std::shared_ptr<Core> core_;
};

// Commits the document when it goes out of scope, after handing its
// options to the open transaction where that transaction has none of its
// own (an empty origin, no message, no timestamp).
class CommitWhenDrop {
 public:
  CommitWhenDrop(SevoDoc doc, CommitOptions options) : doc_(std::move(doc)), options_(std::move(options)) {}
  CommitWhenDrop(const CommitWhenDrop&) = delete;
  CommitWhenDrop& operator=(const CommitWhenDrop&) = delete;
  ~CommitWhenDrop();

 private:
  SevoDoc doc_;
  CommitOptions options_;
};

}  // namespace sevo
