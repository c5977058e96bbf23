#pragma once
// What every container handler shares: the attached form (BasicHandler:
// container id, document, arena index), the step that runs an edit in the
// document's open transaction, the items of detached containers
// (ValueOrHandler holding a Handler) and the check that keeps container
// ids out of plain values.
//
// Handlers are cheap to copy: copies share the document or the detached
// record. Lock order (crdt-engine/LOCK_ORDER.md): the document's
// transaction lock, then a detached record's lock (a parent's before a
// child's), then the document state lock.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "sevo/event/value_or_handler.h"
#include "sevo/txn/doc_inner.h"

namespace sevo {

class Handler;

// A new document record whose events form handlers of this layer.
std::shared_ptr<DocInner> new_doc_inner(PeerID peer);

// The id a detached handler answers for itself: peer 2^64 - 1, counter 0
// and its own kind.
ContainerID detached_placeholder_id(ContainerType kind);

class BasicHandler {
 public:
  // Registers `id` in the document's arena.
  BasicHandler(ContainerID id, std::shared_ptr<DocInner> doc);

  const ContainerID& id() const { return id_; }
  ContainerIdx idx() const { return idx_; }
  const std::shared_ptr<DocInner>& doc() const { return doc_; }

  // The container's value from the store, its kind's empty value when it
  // has none; never creates the state.
  SevoValue get_value() const;
  SevoValue get_deep_value() const;
  // The attached handler of the parent container; none for a root or a
  // container whose parent this document does not know.
  std::optional<Handler> parent() const;
  bool is_deleted() const;
  // The deep value in which every container is a map of "cid" ("idx:<index>,
  // id:<id>") and "value".
  SevoValue get_deep_value_with_id() const;
  // Whether the store holds the container's state decoded.
  bool is_state_decoded() const;

  // Runs `f(State&)` on the container's state under the state lock,
  // creating an empty state when there is none. Answers f's result, or the
  // store's error when the container's stored bytes do not decode.
  template <class F>
  auto with_state(F&& f) const -> support::Result<std::invoke_result_t<F, State&>, SevoError> {
    return doc_->with_state([&](DocState& state) -> support::Result<std::invoke_result_t<F, State&>, SevoError> {
      auto s = state.store().get_or_create_mut(idx_);
      if (!s) return support::propagate(std::move(s));
      if constexpr (std::is_void_v<std::invoke_result_t<F, State&>>) {
        f(**s);
        return {};
      } else {
        return f(**s);
      }
    });
  }

  friend bool operator==(const BasicHandler& a, const BasicHandler& b) {
    return a.doc_ == b.doc_ && a.idx_ == b.idx_;
  }

 private:
  ContainerID id_;
  std::shared_ptr<DocInner> doc_;
  ContainerIdx idx_;
};

// Runs `f(Transaction&)` in the document's open transaction, opening the
// auto-commit transaction when none is open. A document shown at an earlier
// version without detached editing fails with AutoCommitNotStarted. The
// transaction lock is held for the whole call.
template <class F>
auto run_in_txn(DocInner& doc, F&& f) -> std::invoke_result_t<F, Transaction&> {
  for (bool tried = false;; tried = true) {
    auto lock = doc.lock_txn();
    std::optional<Transaction>& slot = doc.txn_slot(lock);
    if (slot) return f(*slot);
    if (doc.is_detached() && !doc.is_detached_editing_enabled()) {
      return support::fail(SevoError::auto_commit_not_started());
    }
    // The document refused to open one (its version cannot take new ops).
    if (tried && doc.open_failure(lock)) return support::fail(*doc.open_failure(lock));
    lock.unlock();
    doc.start_auto_commit();
  }
}

// ---- items of detached containers ----

// Wraps a handler as the child item of a container value.
ValueOrHandler value_or_handler(const Handler& handler);
// The handler inside an item; nullptr for a plain value.
const Handler* as_handler(const ValueOrHandler& item);
// A Container value becomes the attached handler of that child in `doc`;
// any other value stays a value.
ValueOrHandler value_to_value_or_handler(const std::shared_ptr<DocInner>& doc, SevoValue value);
// A plain value copied; a child handler's deep value.
SevoValue to_deep_value(const ValueOrHandler& item);

// Refuses a value that is or holds a Container at any depth (ArgErr): a
// child container enters a container only through insert_container.
support::Result<void, SevoError> ensure_no_regular_container_value(const SevoValue& value);

// The one-line debug form of a value: the variant name and its payload in
// parentheses ("I64(3)", "String(\"a\")"), "Null" alone.
std::string debug_value(const SevoValue& value);
// A text in quotes with quotes and backslashes escaped.
std::string quoted(std::string_view text);

// "Index out of bound" with the check's location as its info.
SevoError out_of_bound(size_t pos, size_t len, SourceLocation where = SourceLocation::current());

// A detached value of one kind with the container it was last copied
// into. Shared by the copies of its handler and guarded by `mutex`.
template <class Value>
struct DetachedRecord {
  std::mutex mutex;
  std::optional<BasicHandler> attached;  // guarded by mutex
  Value value{};                         // guarded by mutex
};

// The two forms of a handler of a known kind.
template <class Value>
class HandlerForm {
 public:
  using Record = DetachedRecord<Value>;

  explicit HandlerForm(BasicHandler attached) : basic_(std::move(attached)) {}
  explicit HandlerForm(std::shared_ptr<Record> record) : record_(std::move(record)) {}

  bool is_attached() const { return basic_.has_value(); }
  // Requires is_attached().
  const BasicHandler& basic() const { return *basic_; }
  // Requires !is_attached().
  Record& record() const { return *record_; }
  const std::shared_ptr<Record>& shared_record() const { return record_; }
  // A detached handler belongs to no document.
  std::shared_ptr<DocInner> doc() const { return basic_ ? basic_->doc() : nullptr; }
  bool is_deleted() const { return basic_ && basic_->is_deleted(); }
  // The attached form: itself, or the container a detached value was
  // last copied into (none before the first attach).
  std::optional<BasicHandler> attached_form() const {
    if (basic_) return basic_;
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->attached;
  }
  friend bool operator==(const HandlerForm& a, const HandlerForm& b) {
    return a.basic_ == b.basic_ && a.record_ == b.record_;
  }

 private:
  std::optional<BasicHandler> basic_;
  std::shared_ptr<Record> record_;
};

}  // namespace sevo
