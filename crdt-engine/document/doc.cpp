#include "sevo/document/doc.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <random>
#include <shared_mutex>

#include "sevo/diff/diff_calc.h"
#include "sevo/diff/history_cache.h"
#include "sevo/diff/seq_calc.h"
#include "sevo/diff/subscriber_set.h"
#include "sevo/document/local_event.h"
#include "sevo/encoding/blob_io.h"
#include "sevo/encoding/export_blob.h"
#include "sevo/encoding/import_blob.h"
#include "sevo/oplog/oplog.h"
#include "sevo/richtext/richtext_state.h"
#include "support/fatal.h"

namespace sevo {

namespace {

PeerID random_peer() {
  std::random_device rd;
  for (;;) {
    PeerID p = (static_cast<uint64_t>(rd()) << 32) | rd();
    if (p != std::numeric_limits<PeerID>::max()) return p;
  }
}

constexpr int kOnlyKey = 0;

// The implicit commit before an import, export or checkout: the slot stays
// locked and empty, and an empty transaction's options carry over.
CommitOptions held_commit() {
  CommitOptions o;
  o.renew_immediately = false;
  return o;
}

void merge_range(VersionRange& into, PeerID peer, Counter start, Counter end) {
  auto have = into.get(peer);
  if (!have) {
    into.insert(peer, start, end);
    return;
  }
  into.insert(peer, std::min(have->start, start), std::max(have->end, end));
}

}  // namespace

// Everything one document owns. Handlers keep only the inner record; the
// record reaches back here (weakly) to number new transactions.
struct SevoDoc::Core {
  std::shared_ptr<DocInner> inner;

  mutable std::shared_mutex oplog_mu;
  std::unique_ptr<OpLog> oplog;  // guarded by oplog_mu

  // Taken after the op log's lock and before the state's.
  std::mutex cache_mu;
  DiffHistoryCache cache;  // guarded by cache_mu

  std::unique_ptr<Observer> observer;
  SubscriberSetWithQueue<int, support::Bytes> local_update;
  SubscriberSetWithQueue<int, PeerID> first_commit;
  SubscriberSetWithQueue<int, PreCommitPayload> pre_commit;

  explicit Core(PeerID peer) : inner(new_doc_inner(peer)) {
    oplog = std::make_unique<OpLog>(inner->arena().share(), inner->config());
    observer = std::make_unique<Observer>(inner->arena());
  }

  // An open transaction is committed, not lost, when the document goes.
  ~Core() { (void)commit_internal(held_commit(), false); }

  bool can_edit() const { return !inner->is_detached() || inner->is_detached_editing_enabled(); }

  // ---- transactions ----

  static void install_txn_source(const std::shared_ptr<Core>& core) {
    std::weak_ptr<Core> weak = core;
    core->inner->set_txn_start_source([weak]() -> support::Result<DocInner::TxnStart, SevoError> {
      std::shared_ptr<Core> self = weak.lock();
      if (!self) return support::fail(SevoError::unknown("the document is gone"));
      return self->txn_start();
    });
  }

  // Called with the transaction lock held.
  support::Result<DocInner::TxnStart, SevoError> txn_start() {
    std::shared_lock lock(oplog_mu);
    const AppDag& dag = oplog->dag();
    Frontiers at = inner->with_state([](DocState& s) { return s.frontiers(); });
    PeerID peer = inner->peer();
    Counter next = dag.vv().get_or_zero(peer);
    if (inner->is_detached()) {
      // The state shows an earlier version: a new op of this peer must still
      // follow every op the peer made, or two ops would share one id.
      auto at_vv = dag.frontiers_to_vv(at);
      Counter shown = at_vv ? at_vv->get_or_zero(peer) : 0;
      if (shown != next) return support::fail(SevoError::concurrent_ops_with_same_peer_id(peer, next - 1, shown));
    }
    Lamport lamport = dag.get_change_lamport_from_deps(dag.frontiers()).value_or(0);
    return DocInner::TxnStart{next, lamport, std::move(at)};
  }

  struct Committed {
    std::optional<CommitOptions> carried;
    bool first_of_peer = false;
    PeerID peer = 0;
    std::optional<IdSpan> span;
  };

  // Turns the transaction into one change of the op log and, while events
  // are recorded, one local event. Runs with the transaction lock held.
  Committed commit_body(Transaction txn) {
    Committed out;
    out.peer = txn.peer();
    if (txn.is_empty()) {
      inner->with_state([](DocState& s) { s.set_in_txn(false); });
      CommitOptions carried;
      carried.timestamp = txn.timestamp();
      if (!txn.origin().empty()) carried.origin = txn.origin();
      carried.commit_msg = txn.msg();
      out.carried = std::move(carried);
      return out;
    }
    Change change;
    change.id = ID{txn.peer(), txn.start_counter()};
    change.lamport = txn.start_lamport();
    change.deps = txn.frontiers();
    change.commit_msg = txn.msg();
    {
      std::shared_lock lock(oplog_mu);
      int64_t base = change.deps.empty() ? 0 : oplog->get_greatest_timestamp(change.deps);
      int64_t ts = txn.timestamp() ? *txn.timestamp() : oplog->get_timestamp_for_next_txn();
      change.timestamp = std::max(ts, base);
      out.first_of_peer = oplog->dag().vv().get_or_zero(txn.peer()) == 0;
    }
    std::vector<Op> ops = txn.take_local_ops();
    auto hints = txn.take_event_hints();
    for (Op& op : ops) change.push_op(std::move(op));

    if (!pre_commit.is_empty()) {
      PreCommitPayload payload{change.id,        change.lamport,   change.timestamp,
                               change.commit_msg, change.deps,      change.atom_len(),
                               txn.origin(),      std::make_shared<PreCommitPayload::Modifier>()};
      auto modifier = payload.modifier;
      pre_commit.emit(kOnlyKey, std::move(payload));
      std::lock_guard lock(modifier->mutex);
      if (modifier->message) change.commit_msg = modifier->message;
      if (modifier->timestamp) change.timestamp = *modifier->timestamp;
    }

    std::unique_lock lock(oplog_mu);
    AppDag& dag = oplog->dag();
    dag.set_pending_txn_node(std::make_shared<const AppDagNodeInner>(change.id.peer, change.id.counter,
                                                                     change.lamport, change.deps, change.atom_len()));
    dag.advance_version_for_txn(change.id_last(), change.deps);
    out.span = change.id_span();
    ID last = change.id_last();
    const bool recording = inner->with_state([](DocState& s) { return s.is_recording(); });
    std::optional<std::vector<CalcContainerDiff>> diffs;
    InternalString origin(txn.origin());
    if (recording) diffs = local_event_diffs(inner, change, hints);
    oplog->insert_new_change(std::move(change), true);
    inner->with_state([&](DocState& s) {
      s.set_in_txn(false);
      StateDiffBatch move_to{origin, EventTriggerKind::kLocal, Frontiers(last), {}};
      auto moved = s.apply_diff(std::move(move_to), DiffApplyMode::Import);
      support::check(static_cast<bool>(moved), "an empty batch always applies");
      if (diffs && s.is_recording()) {
        s.pre_txn(origin, EventTriggerKind::kLocal);
        auto recorded = s.record_diff(StateDiffBatch{origin, EventTriggerKind::kLocal, Frontiers(last),
                                                     std::move(*diffs)});
        support::check(static_cast<bool>(recorded), "a local event batch is always recorded");
      }
    });
    return out;
  }

  void apply_carried(Transaction& txn, const CommitOptions& o) {
    if (o.origin) txn.set_origin(*o.origin);
    if (o.commit_msg) txn.set_msg(o.commit_msg);
    if (o.timestamp) txn.set_timestamp(o.timestamp);
  }

  // Opens the next auto-commit transaction when the document can be edited
  // and hands it the carried options.
  void renew(const std::optional<CommitOptions>& carried) {
    if (!inner->auto_commit() || !can_edit()) return;
    inner->start_auto_commit();
    if (!carried) return;
    auto lock = inner->lock_txn();
    if (auto& slot = inner->txn_slot(lock)) apply_carried(*slot, *carried);
  }

  // Commits the open transaction. With `renew_immediately` off the
  // transaction lock comes back held and the slot empty; `keep` hands back
  // the options of an empty transaction for the next one.
  std::pair<std::optional<CommitOptions>, std::unique_lock<std::mutex>> commit_internal(const CommitOptions& o,
                                                                                         bool keep) {
    for (;;) {
      auto lock = inner->lock_txn();
      if (!inner->auto_commit()) return {std::nullopt, std::move(lock)};
      auto& slot = inner->txn_slot(lock);
      if (!slot) {
        if (o.renew_immediately) {
          lock.unlock();
          renew(std::nullopt);
          return {std::nullopt, std::unique_lock<std::mutex>()};
        }
        return {std::nullopt, std::move(lock)};
      }
      Transaction txn = std::move(*slot);
      slot.reset();
      if (o.origin) txn.set_origin(*o.origin);
      if (o.timestamp) txn.set_timestamp(o.timestamp);
      if (o.commit_msg) txn.set_msg(o.commit_msg);
      Committed done = commit_body(std::move(txn));
      if (done.carried && o.origin) done.carried->origin.reset();
      if (!keep) done.carried.reset();
      lock.unlock();
      deliver_commit(done);
      if (o.renew_immediately) {
        renew(done.carried);
        return {std::move(done.carried), std::unique_lock<std::mutex>()};
      }
      lock.lock();
      if (!inner->txn_slot(lock)) return {std::move(done.carried), std::move(lock)};
      // Someone opened a transaction while the events went out: commit it too.
    }
  }

  // What follows a commit with no lock held: the first-commit notice, the
  // events and the update bytes.
  void deliver_commit(const Committed& done) {
    if (done.first_of_peer && done.span && !first_commit.is_empty()) first_commit.emit(kOnlyKey, done.peer);
    emit_events();
    if (!done.span || local_update.is_empty()) return;
    support::Bytes bytes;
    {
      std::shared_lock lock(oplog_mu);
      auto blob = inner->with_state([&](DocState& s) {
        return ::sevo::export_blob(*oplog, s, ExportMode{ExportMode::UpdatesInRange{std::vector<IdSpan>{*done.span}}});
      });
      support::check(static_cast<bool>(blob), "the update of a local commit is always exportable");
      bytes = std::move(*blob);
    }
    local_update.emit(kOnlyKey, std::move(bytes));
  }

  void emit_events() {
    std::vector<DocDiff> events = inner->with_state([](DocState& s) { return s.take_events(); });
    for (DocDiff& e : events) observer->emit(std::move(e));
  }

  // ---- checkout ----

  // Brings the state to `to` with events of trigger `by`. Requires the op
  // log lock and the cache lock; takes the state lock.
  support::Result<void, SevoError> move_state(const Frontiers& to, EventTriggerKind by, InternalString origin) {
    const AppDag& dag = oplog->dag();
    Frontiers from = inner->with_state([](DocState& s) { return s.frontiers(); });
    if (from == to) return {};
    auto from_vv = dag.frontiers_to_vv(from);
    auto to_vv = dag.frontiers_to_vv(to);
    if (!from_vv || !to_vv) return support::fail(SevoError::not_found_error("the version is not in the history"));
    DiffCalculator calc(DiffCalculator::RetainMode::Once);
    auto diff = calc.calc_diff_internal(*oplog, cache, *from_vv, from, *to_vv, to);
    if (!diff) return support::propagate(std::move(diff));
    return inner->with_state([&](DocState& s) {
      return s.apply_diff(StateDiffBatch{std::move(origin), by, to, std::move(diff->first)}, diff->second);
    });
  }

  // Refuses a version the history lacks or one before a shallow start.
  support::Result<void, SevoError> check_version(const Frontiers& f) const {
    if (auto in = oplog->frontiers_in_graph(f); !in) return in;
    const AppDag& dag = oplog->dag();
    if (!dag.shallow_since_vv().empty()) {
      auto vv = dag.frontiers_to_vv(f);
      if (!vv) return support::fail(SevoError::switch_to_version_before_shallow_root());
      bool before = false;
      for (ID id : dag.shallow_since_frontiers().to_vec()) {
        if (!vv->includes_id(id)) before = true;
      }
      if (before) return support::fail(SevoError::switch_to_version_before_shallow_root());
    }
    return {};
  }

  support::Result<void, SevoError> checkout(const Frontiers& to, bool to_latest) {
    auto [carried, guard] = commit_internal(held_commit(), true);
    support::Result<void, SevoError> result;
    {
      std::unique_lock lock(oplog_mu);
      Frontiers target = to_latest ? oplog->dag().frontiers() : to;
      result = check_version(target);
      if (result) {
        std::lock_guard cache_lock(cache_mu);
        result = move_state(target, EventTriggerKind::kCheckout, InternalString());
        if (result) {
          const bool was_detached = inner->is_detached();
          const bool detached = !(target == oplog->dag().frontiers());
          inner->set_detached(detached);
          // Ops written at an earlier version, and again after returning,
          // get a fresh peer so they never continue the old numbering.
          if (inner->is_detached_editing_enabled() && (detached || was_detached)) inner->set_peer(random_peer());
        }
      }
    }
    if (guard.owns_lock()) guard.unlock();
    emit_events();
    renew(carried);
    return result;
  }

  // ---- cursors ----

  // The place of a cursor whose element the state no longer shows, worked
  // out from the container's history: where the element would stand now.
  support::Result<PosQueryResult, CannotFindRelativePosition> query_pos_in_history(const Cursor& cursor) {
    auto [carried, guard] = commit_internal(held_commit(), true);
    auto result = query_pos_locked(cursor);
    if (guard.owns_lock()) guard.unlock();
    renew(carried);
    return result;
  }

  support::Result<PosQueryResult, CannotFindRelativePosition> query_pos_locked(const Cursor& cursor) {
    const ContainerID& id = cursor.container;
    std::optional<ContainerIdx> idx = inner->arena().id_to_idx(id);
    if (!idx) {
      if (!inner->with_state([&](DocState& s) { return s.does_container_exist(id); })) {
        return support::fail(CannotFindRelativePosition::ContainerDeleted);
      }
      idx = inner->arena().register_container(id);
    }
    Handler handler = Handler::new_attached(id, inner);
    if (!cursor.id) {
      // A cursor without element stands for the start (left side) or end.
      size_t len = 0;
      if (const auto* list = handler.as<ListHandler>()) len = list->len();
      else if (const auto* moves = handler.as<MovableListHandler>()) len = moves->len();
      else if (const auto* text = handler.as<TextHandler>()) len = text->len_unicode();
      size_t at = cursor.side == Side::Left ? 0 : len;
      Cursor fresh{std::nullopt, id, cursor.side, at};
      return PosQueryResult{fresh, at, cursor.side};
    }
    const ID element = *cursor.id;
    std::shared_lock lock(oplog_mu);
    const AppDag& dag = oplog->dag();
    if (element.counter >= 0 && element.counter < dag.shallow_since_vv().get_or_zero(element.peer)) {
      return support::fail(CannotFindRelativePosition::HistoryCleared);
    }
    if (const TextHandler* text = handler.as<TextHandler>()) {
      auto tracker = build_full_richtext_tracker(*idx, *oplog, dag.vv());
      if (!tracker) return support::fail(CannotFindRelativePosition::IdNotFound);
      auto place = (*tracker)->pos_of_id(element);
      if (!place) return support::fail(CannotFindRelativePosition::IdNotFound);
      const Side side = place->active ? Side::Middle : Side::Left;
      // The tracker counts entities (text and style anchors); cursors and
      // events count event units.
      const uint64_t entity = place->pos;
      const uint64_t event = entity == 0 ? 0 : inner->with_state([&](DocState& s) -> uint64_t {
        auto state = s.store().get_or_create_mut(*idx);
        if (!state) return 0;
        auto* rich = (*state)->as<RichtextState>();
        return rich ? rich->index_to_event_index(entity, richtext::PositionUnit::Entity) : 0;
      });
      const size_t at = static_cast<size_t>(event);
      return PosQueryResult{text->get_cursor(at, side), at, side};
    }
    const ListHandler* list = handler.as<ListHandler>();
    if (list == nullptr) {
      // A movable list keeps its deleted places only in its own tracker;
      // its history path is not available yet.
      return support::fail(CannotFindRelativePosition::IdNotFound);
    }
    auto tracker = ListDiffCalculator::build_full_tracker(*idx, *oplog, dag.vv());
    if (!tracker) return support::fail(CannotFindRelativePosition::IdNotFound);
    auto place = (*tracker)->pos_of_id(element);
    if (!place) return support::fail(CannotFindRelativePosition::IdNotFound);
    const Side side = place->active ? Side::Middle : Side::Left;
    const size_t at = static_cast<size_t>(place->pos);
    return PosQueryResult{list->get_cursor(at, side), at, side};
  }

  // ---- import ----

  support::Result<ImportReport, SevoError> import_locked(const std::vector<support::ByteView>& blobs,
                                                         InternalString origin) {
    std::unique_lock lock(oplog_mu);
    std::lock_guard cache_lock(cache_mu);
    const SharedArena& arena = inner->arena();
    ArenaCheckpoint empty_point = arena.checkpoint_for_rollback();
    const bool detached = inner->is_detached();
    bool journal = false;
    bool loaded = false;
    ImportReport report;
    bool trimmed = false;

    auto undo = [&] {
      if (journal) oplog->rollback_import();
      if (loaded) {
        oplog->reset_with_arena_rollback(empty_point);
        inner->with_state([](DocState& s) { s.reset_to_empty(); });
      }
      cache.clear();
    };

    for (support::ByteView blob : blobs) {
      const bool fresh = oplog->dag().vv().empty() && !detached && !journal;
      if (!fresh && !journal) {
        oplog->begin_import_rollback_with_arena(arena.checkpoint_for_rollback());
        journal = true;
      }
      auto r = inner->with_state([&](DocState& s) { return ::sevo::import_blob(*oplog, s, blob); });
      if (!r) {
        undo();
        return support::propagate(std::move(r));
      }
      if (r->loaded_snapshot) loaded = true;
      if (!fresh && !journal) {
        // Nothing was loaded into the empty document: later blobs need the journal.
      }
      for (const auto& [peer, range] : r->status.success.map()) merge_range(report.imported, peer, range.start, range.end);
      for (const IdSpan& span : r->status.pending) {
        if (!report.pending) report.pending.emplace();
        merge_range(*report.pending, span.peer, span.counter.start, span.counter.end);
      }
      trimmed = trimmed || r->status.depends_on_trimmed;
      if (!journal && !loaded && !oplog->dag().vv().empty()) {
        // Changes were appended without a journal (the first blob into an
        // empty document): from here on undoing means emptying again.
        loaded = true;
      }
    }
    if (!detached) {
      Frontiers latest = oplog->dag().frontiers();
      auto moved = move_state(latest, EventTriggerKind::kImport, origin);
      if (!moved) {
        undo();
        return support::propagate(std::move(moved));
      }
    }
    if (journal) oplog->commit_import_rollback();
    if (trimmed) return support::fail(SevoError::import_updates_that_depends_on_outdated_version());
    return report;
  }

  support::Result<ImportReport, SevoError> import(const std::vector<support::ByteView>& blobs, InternalString origin) {
    auto [carried, guard] = commit_internal(held_commit(), true);
    auto result = import_locked(blobs, std::move(origin));
    if (guard.owns_lock()) guard.unlock();
    emit_events();
    renew(carried);
    return result;
  }
};

// ---- the export excursion ----

namespace {

// Moves the state to other versions for an export without events, with the
// op log, cache and state locks held by the export for its whole length, so
// no reader ever sees the temporary version.
class ExportExcursion final : public VersionExcursion {
 public:
  ExportExcursion(const OpLog& oplog, DiffHistoryCache& cache, DocState& state, DocInner& inner)
      : oplog_(oplog), cache_(cache), state_(state), inner_(inner) {}

  support::Result<void, SevoError> checkout_quietly(const Frontiers& to) override {
    if (auto in = oplog_.frontiers_in_graph(to); !in) return in;
    const Frontiers from = state_.frontiers();
    if (from == to) return {};
    auto from_vv = oplog_.dag().frontiers_to_vv(from);
    auto to_vv = oplog_.dag().frontiers_to_vv(to);
    if (!from_vv || !to_vv) return support::fail(SevoError::not_found_error("the version is not in the history"));
    DiffCalculator calc(DiffCalculator::RetainMode::Once);
    auto diff = calc.calc_diff_internal(oplog_, cache_, *from_vv, from, *to_vv, to);
    if (!diff) return support::propagate(std::move(diff));
    return state_.apply_diff(StateDiffBatch{InternalString(), EventTriggerKind::kCheckout, to, std::move(diff->first)},
                             diff->second);
  }
  bool is_detached() const override { return inner_.is_detached(); }
  void set_detached(bool detached) override { inner_.set_detached(detached); }
  void drop_pending_events() override { (void)state_.take_events(); }

 private:
  const OpLog& oplog_;
  DiffHistoryCache& cache_;
  DocState& state_;
  DocInner& inner_;
};

}  // namespace

// ---- SevoDoc ----

SevoDoc::SevoDoc() : SevoDoc(std::make_shared<Core>(random_peer())) {
  Core::install_txn_source(core_);
  core_->inner->start_auto_commit();
}

support::Result<SevoDoc, SevoError> SevoDoc::with_peer(PeerID peer) {
  if (peer == std::numeric_limits<PeerID>::max()) return support::fail(SevoError::invalid_peer_id());
  auto core = std::make_shared<Core>(peer);
  Core::install_txn_source(core);
  core->inner->start_auto_commit();
  return SevoDoc(std::move(core));
}

support::Result<SevoDoc, SevoError> SevoDoc::from_snapshot(support::ByteView blob) {
  SevoDoc doc;
  auto r = doc.import(blob);
  if (!r) return support::propagate(std::move(r));
  return doc;
}

PeerID SevoDoc::peer_id() const { return core_->inner->peer(); }

support::Result<void, SevoError> SevoDoc::set_peer_id(PeerID peer) {
  if (peer == std::numeric_limits<PeerID>::max()) return support::fail(SevoError::invalid_peer_id());
  auto [carried, guard] = core_->commit_internal(held_commit(), true);
  core_->inner->set_peer(peer);
  if (guard.owns_lock()) guard.unlock();
  core_->renew(carried);
  return {};
}

void SevoDoc::set_record_timestamp(bool on) { core_->inner->config().record_timestamp->store(on); }
void SevoDoc::set_detached_editing(bool on) {
  const bool was = core_->inner->is_detached_editing_enabled();
  core_->inner->config().editable_detached_mode->store(on);
  if (on && !was && is_detached()) {
    // A detached document that becomes editable writes under a new peer.
    auto lock = core_->inner->lock_txn();
    if (!core_->inner->txn_slot(lock)) core_->inner->set_peer(random_peer());
  }
  if (on) core_->renew(std::nullopt);
}
bool SevoDoc::is_detached_editing_enabled() const { return core_->inner->is_detached_editing_enabled(); }
bool SevoDoc::is_detached() const { return core_->inner->is_detached(); }
bool SevoDoc::can_edit() const { return core_->can_edit(); }

SevoDoc SevoDoc::fork() const {
  auto bytes = export_blob(ExportMode{ExportMode::Snapshot{}});
  support::check(static_cast<bool>(bytes), "a document can always be exported whole");
  SevoDoc out;
  auto imported = out.import(*bytes);
  support::check(static_cast<bool>(imported), "a document's own snapshot always imports");
  const Configure& from = core_->inner->config();
  const Configure& to = out.core_->inner->config();
  to.record_timestamp->store(from.record_timestamp->load());
  to.editable_detached_mode->store(from.editable_detached_mode->load());
  to.merge_interval_in_s->store(from.merge_interval_in_s->load());
  if (is_detached()) (void)out.checkout(state_frontiers());
  return out;
}

// ---- containers ----

template <class H>
support::Result<H, SevoError> SevoDoc::root(std::string_view name, ContainerType kind) const {
  if (!check_root_container_name(name)) return support::fail(SevoError::invalid_root_container_name());
  ContainerID id = ContainerID::root(name, kind);
  Handler h = Handler::new_attached(id, core_->inner);
  core_->inner->with_state([&](DocState& s) { s.store().ensure_container(id); });
  const H* typed = h.as<H>();
  support::check(typed != nullptr, "a root handler has its id's kind");
  return *typed;
}

support::Result<TextHandler, SevoError> SevoDoc::get_text(std::string_view name) const {
  return root<TextHandler>(name, ContainerType::Text);
}
support::Result<MapHandler, SevoError> SevoDoc::get_map(std::string_view name) const {
  return root<MapHandler>(name, ContainerType::Map);
}
support::Result<ListHandler, SevoError> SevoDoc::get_list(std::string_view name) const {
  return root<ListHandler>(name, ContainerType::List);
}
support::Result<MovableListHandler, SevoError> SevoDoc::get_movable_list(std::string_view name) const {
  return root<MovableListHandler>(name, ContainerType::MovableList);
}
support::Result<TreeHandler, SevoError> SevoDoc::get_tree(std::string_view name) const {
  return root<TreeHandler>(name, ContainerType::Tree);
}
support::Result<CounterHandler, SevoError> SevoDoc::get_counter(std::string_view name) const {
  return root<CounterHandler>(name, ContainerType::Counter);
}

bool SevoDoc::has_container(const ContainerID& id) const {
  if (id.is_root() && !id.is_mergeable()) return true;
  return core_->inner->with_state([&](DocState& s) { return s.does_container_exist(id); });
}

std::optional<Handler> SevoDoc::get_container(const ContainerID& id) const {
  if (!has_container(id)) return std::nullopt;
  if (id.is_root() && !id.is_mergeable()) {
    core_->inner->with_state([&](DocState& s) { s.store().ensure_container(id); });
  }
  return Handler::new_attached(id, core_->inner);
}

std::optional<ValueOrHandler> SevoDoc::get_by_path(const std::vector<Index>& path) const {
  auto value = core_->inner->with_state([&](DocState& s) { return s.get_value_by_path(path); });
  if (!value) return std::nullopt;
  return value_to_value_or_handler(core_->inner, std::move(*value));
}

SevoValue SevoDoc::get_value() const {
  return core_->inner->with_state([](DocState& s) { return s.get_value(); });
}
SevoValue SevoDoc::get_deep_value() const {
  return core_->inner->with_state([](DocState& s) { return s.get_deep_value(); });
}

// ---- transactions ----

void SevoDoc::commit() { (void)core_->commit_internal(CommitOptions{}, false); }
void SevoDoc::commit_with(const CommitOptions& options) { (void)core_->commit_internal(options, false); }

namespace {
template <class F>
void with_open_txn(DocInner& inner, F&& f) {
  auto lock = inner.lock_txn();
  if (auto& slot = inner.txn_slot(lock)) f(*slot);
}
}  // namespace

void SevoDoc::set_next_commit_message(std::string_view msg) {
  with_open_txn(*core_->inner, [&](Transaction& t) { t.set_msg(std::make_shared<const std::string>(msg)); });
}
void SevoDoc::set_next_commit_origin(std::string_view origin) {
  with_open_txn(*core_->inner, [&](Transaction& t) { t.set_origin(std::string(origin)); });
}
void SevoDoc::set_next_commit_timestamp(int64_t seconds) {
  with_open_txn(*core_->inner, [&](Transaction& t) { t.set_timestamp(seconds); });
}

// ---- versions ----

VersionVector SevoDoc::oplog_vv() const {
  std::shared_lock lock(core_->oplog_mu);
  return core_->oplog->dag().vv();
}
Frontiers SevoDoc::oplog_frontiers() const {
  std::shared_lock lock(core_->oplog_mu);
  return core_->oplog->dag().frontiers();
}
Frontiers SevoDoc::state_frontiers() const {
  return core_->inner->with_state([](DocState& s) { return s.frontiers(); });
}
VersionVector SevoDoc::state_vv() const {
  std::shared_lock lock(core_->oplog_mu);
  Frontiers f = state_frontiers();
  return core_->oplog->dag().frontiers_to_vv(f).value_or(VersionVector());
}
uint64_t SevoDoc::len_ops() const {
  std::shared_lock lock(core_->oplog_mu);
  return core_->oplog->count_ops();
}
size_t SevoDoc::len_changes() const {
  std::shared_lock lock(core_->oplog_mu);
  return core_->oplog->change_store().change_num();
}

// ---- checkout ----

support::Result<void, SevoError> SevoDoc::checkout(const Frontiers& frontiers) {
  return core_->checkout(frontiers, false);
}
support::Result<void, SevoError> SevoDoc::checkout_to_latest() { return core_->checkout({}, true); }
support::Result<void, SevoError> SevoDoc::attach() { return checkout_to_latest(); }
void SevoDoc::detach() {
  auto [carried, guard] = core_->commit_internal(held_commit(), true);
  core_->inner->set_detached(true);
  if (guard.owns_lock()) guard.unlock();
  core_->renew(carried);
}

// ---- export and import ----

support::Result<support::Bytes, SevoEncodeError> SevoDoc::export_blob(const ExportMode& mode) const {
  auto [carried, guard] = core_->commit_internal(held_commit(), true);
  support::Result<support::Bytes, SevoEncodeError> out;
  {
    // Exclusive: an export at another version moves the state and must not
    // race a checkout or import.
    std::unique_lock lock(core_->oplog_mu);
    std::lock_guard cache_lock(core_->cache_mu);
    out = core_->inner->with_state([&](DocState& s) {
      ExportExcursion excursion(*core_->oplog, core_->cache, s, *core_->inner);
      return ::sevo::export_blob(*core_->oplog, s, mode, &excursion);
    });
  }
  if (guard.owns_lock()) guard.unlock();
  core_->renew(carried);
  return out;
}

support::Result<ImportReport, SevoError> SevoDoc::import(support::ByteView blob) { return import_with(blob, ""); }

support::Result<ImportReport, SevoError> SevoDoc::import_with(support::ByteView blob, std::string_view origin) {
  // A header that does not parse leaves everything alone, the open
  // transaction included.
  if (auto header = parse_blob_header(blob, true); !header) return support::propagate(std::move(header));
  return core_->import({blob}, InternalString(origin));
}

support::Result<ImportReport, SevoError> SevoDoc::import_batch(const std::vector<support::Bytes>& blobs) {
  if (blobs.empty()) return ImportReport{};
  if (blobs.size() == 1) return import(blobs[0]);
  struct Entry {
    support::ByteView bytes;
    BlobKind kind;
    size_t changes;
  };
  std::vector<Entry> entries;
  entries.reserve(blobs.size());
  for (const support::Bytes& b : blobs) {
    auto meta = decode_import_blob_meta(b, false);
    if (!meta) return support::propagate(std::move(meta));
    entries.push_back(Entry{b, meta->kind, meta->change_count});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.changes > b.changes;
  });
  std::vector<support::ByteView> views;
  views.reserve(entries.size());
  for (const Entry& e : entries) views.push_back(e.bytes);
  auto report = core_->import(views, InternalString());
  // A batch brings a detached document back to the latest version.
  if (report && is_detached()) {
    if (auto back = checkout_to_latest(); !back) return support::propagate(std::move(back));
  }
  return report;
}

// ---- subscriptions ----

Subscription SevoDoc::subscribe_root(Observer::Callback callback) {
  core_->inner->with_state([](DocState& s) { s.start_recording(); });
  return core_->observer->subscribe_root(std::move(callback));
}

Subscription SevoDoc::subscribe(const ContainerID& id, Observer::Callback callback) {
  core_->inner->with_state([](DocState& s) { s.start_recording(); });
  return core_->observer->subscribe(id, std::move(callback));
}

Subscription SevoDoc::subscribe_local_update(std::function<bool(const support::Bytes&)> callback) {
  auto [sub, activate] = core_->local_update.insert(kOnlyKey, std::move(callback));
  activate.activate();
  return std::move(sub);
}

Subscription SevoDoc::subscribe_first_commit_from_peer(std::function<bool(const PeerID&)> callback) {
  auto [sub, activate] = core_->first_commit.insert(kOnlyKey, std::move(callback));
  activate.activate();
  return std::move(sub);
}

Subscription SevoDoc::subscribe_pre_commit(std::function<bool(const PreCommitPayload&)> callback) {
  auto [sub, activate] = core_->pre_commit.insert(kOnlyKey, std::move(callback));
  activate.activate();
  return std::move(sub);
}

CommitWhenDrop::~CommitWhenDrop() {
  {
    auto lock = doc_.core_->inner->lock_txn();
    if (auto& txn = doc_.core_->inner->txn_slot(lock)) {
      if (options_.origin && txn->origin().empty()) txn->set_origin(*options_.origin);
      if (options_.commit_msg && !txn->msg()) txn->set_msg(options_.commit_msg);
      if (options_.timestamp && !txn->timestamp()) txn->set_timestamp(options_.timestamp);
    }
  }
  doc_.commit();
}

// ---- cursors ----

support::Result<PosQueryResult, CannotFindRelativePosition> SevoDoc::query_pos(const Cursor& cursor) {
  if (!has_container(cursor.container)) return support::fail(CannotFindRelativePosition::IdNotFound);
  auto pos = core_->inner->with_state([&](DocState& s) {
    return s.get_relative_position(cursor.container, cursor.id, cursor.side == Side::Left, true);
  });
  if (pos) return PosQueryResult{std::nullopt, *pos, cursor.side};
  return core_->query_pos_in_history(cursor);
}

}  // namespace sevo
