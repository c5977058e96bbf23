#include "sevo/handlers/list_handler.h"

#include <algorithm>
#include <limits>
#include <queue>

#include "sevo/handlers/handler.h"

namespace sevo {
namespace {

SevoError misuse_inner_state() { return SevoError::misuse_detached_container("inner_state"); }

size_t saturating_add(size_t a, size_t b) {
  return b > std::numeric_limits<size_t>::max() - a ? std::numeric_limits<size_t>::max() : a + b;
}

}  // namespace

// ---- shared reads ----

size_t SequenceHandlerBase::len() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    return record().value.size();
  }
  return basic().doc()->with_state([&](DocState& state) { return state.container_list_len(basic().idx()); });
}

std::optional<SevoValue> SequenceHandlerBase::get(size_t pos) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    if (pos >= record().value.size()) return std::nullopt;
    return record().value[pos].to_value();
  }
  return basic().doc()->with_state([&](DocState& state) { return state.container_list_get(basic().idx(), pos); });
}

std::optional<ValueOrHandler> SequenceHandlerBase::get_(size_t pos) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    if (pos >= record().value.size()) return std::nullopt;
    return record().value[pos];
  }
  auto value = get(pos);
  if (!value) return std::nullopt;
  return value_to_value_or_handler(basic().doc(), std::move(*value));
}

support::Result<Handler, SevoError> SequenceHandlerBase::get_child_handler(size_t pos) const {
  auto item = get_(pos);
  if (!item) return support::fail(out_of_bound(pos, len()));
  if (const Handler* h = as_handler(*item)) return *h;
  return support::fail(SevoError::arg_err("Expected container at index " + std::to_string(pos) + ", but found " +
                                          debug_value(item->to_value())));
}

SevoValue SequenceHandlerBase::get_value() const {
  if (is_attached()) return basic().get_value();
  std::lock_guard<std::mutex> lock(record().mutex);
  std::vector<SevoValue> out;
  for (const auto& item : record().value) out.push_back(item.to_value());
  return SevoValue(std::move(out));
}

SevoValue SequenceHandlerBase::get_deep_value() const {
  if (is_attached()) return basic().get_deep_value();
  std::lock_guard<std::mutex> lock(record().mutex);
  std::vector<SevoValue> out;
  for (const auto& item : record().value) out.push_back(to_deep_value(item));
  return SevoValue(std::move(out));
}

support::Result<SevoValue, SevoError> SequenceHandlerBase::get_deep_value_with_id() const {
  if (!is_attached()) return support::fail(misuse_inner_state());
  return basic().get_deep_value_with_id();
}

template <class Target, class InsertValue, class InsertChild>
support::Result<void, SevoError> SequenceHandlerBase::copy_items(const Target& target, InsertValue&& insert_value,
                                                                 InsertChild&& insert_child) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    for (size_t i = 0; i < record().value.size(); ++i) {
      const ValueOrHandler& item = record().value[i];
      if (const Handler* child = as_handler(item)) {
        auto r = insert_child(i, *child);
        if (!r) return support::propagate(std::move(r));
      } else {
        auto r = insert_value(i, *item.value());
        if (!r) return r;
      }
    }
    record().attached = target.basic();
    return {};
  }
  SevoValue value = get_value();
  if (const auto* list = value.as_list()) {
    for (size_t i = 0; i < list->get().size(); ++i) {
      const SevoValue& v = list->get()[i];
      if (const ContainerID* child = v.as_container()) {
        auto r = insert_child(i, Handler::new_attached(*child, basic().doc()));
        if (!r) return support::propagate(std::move(r));
      } else {
        auto r = insert_value(i, v);
        if (!r) return r;
      }
    }
  }
  return {};
}

// ---- list ----

ListHandler ListHandler::new_detached() { return ListHandler(std::make_shared<Record>()); }

ContainerID ListHandler::id() const {
  return is_attached() ? basic().id() : detached_placeholder_id(ContainerType::List);
}

std::string ListHandler::debug() const {
  return is_attached() ? "ListHandler " + basic().id().to_string() : "ListHandler Detached";
}

std::optional<ID> ListHandler::get_id_at(size_t pos) const {
  if (!is_attached()) return std::nullopt;
  auto id = basic().with_state([&](State& s) -> std::optional<ID> {
    const ListState* list = s.as<ListState>();
    if (!list) return std::nullopt;
    auto full = list->get_id_at(pos);
    if (!full) return std::nullopt;
    return full->id();
  });
  return id ? *id : std::nullopt;
}

std::optional<Cursor> ListHandler::get_cursor(size_t pos, Side side) const {
  if (!is_attached()) return std::nullopt;
  auto c = basic().with_state([&](State& s) {
    const ListState* list = s.as<ListState>();
    size_t n = list ? list->len() : 0;
    std::optional<ID> id;
    if (list && pos < n) {
      if (auto full = list->get_id_at(pos)) id = full->id();
    }
    return make_cursor(basic().id(), pos, n, side, id);
  });
  if (!c) return std::nullopt;
  return *c;
}

support::Result<void, SevoError> ListHandler::insert_with_txn(Transaction& txn, size_t pos, SevoValue value) const {
  size_t n = len();
  if (pos > n) return support::fail(out_of_bound(pos, n));
  if (!is_attached()) return support::fail(misuse_inner_state());
  auto ok = ensure_no_regular_container_value(value);
  if (!ok) return ok;
  return txn.apply_local_op(basic().idx(),
                            RawOpContent{ListOp{RawListInsert{ListSlice::from_values({std::move(value)}), pos}}},
                            EventHint{EventHint::InsertList{1, pos}}, *basic().doc());
}

support::Result<Handler, SevoError> ListHandler::insert_container_with_txn(Transaction& txn, size_t pos,
                                                                           const Handler& child) const {
  size_t n = len();
  if (pos > n) return support::fail(out_of_bound(pos, n));
  if (!is_attached()) return support::fail(misuse_inner_state());
  auto own = ensure_not_copied_into_itself(basic(), child);
  if (!own) return support::propagate(std::move(own));
  ContainerID new_id = ContainerID::normal(txn.peer(), txn.next_counter(), child.c_type());
  auto r = txn.apply_local_op(basic().idx(),
                              RawOpContent{ListOp{RawListInsert{ListSlice::from_values({SevoValue(new_id)}), pos}}},
                              EventHint{EventHint::InsertList{1, pos}}, *basic().doc());
  if (!r) return support::propagate(std::move(r));
  return child.attach(txn, basic(), new_id);
}

support::Result<void, SevoError> ListHandler::delete_with_txn(Transaction& txn, size_t pos, size_t n) const {
  if (n == 0) return {};
  size_t end = saturating_add(pos, n);
  size_t total = len();
  if (end > total) return support::fail(out_of_bound(end, total));
  if (!is_attached()) return support::fail(misuse_inner_state());
  auto ids = basic().with_state([&](State& s) {
    std::vector<IdFull> out;
    if (const ListState* list = s.as<ListState>()) {
      for (size_t i = pos; i < end; ++i) {
        if (auto id = list->get_id_at(i)) out.push_back(*id);
      }
    }
    return out;
  });
  if (!ids) return support::propagate(std::move(ids));
  for (const IdFull& id : *ids) {
    DeleteSpan span{static_cast<int64_t>(pos), 1};
    auto r = txn.apply_local_op(basic().idx(), RawOpContent{ListOp{DeleteSpanWithId{id, span}}},
                                EventHint{EventHint::DeleteList{span}}, *basic().doc());
    if (!r) return r;
  }
  return {};
}

support::Result<void, SevoError> ListHandler::push_with_txn(Transaction& txn, SevoValue value) const {
  return insert_with_txn(txn, len(), std::move(value));
}

support::Result<std::optional<SevoValue>, SevoError> ListHandler::pop_with_txn(Transaction& txn) const {
  size_t n = len();
  if (n == 0) return std::optional<SevoValue>();
  std::optional<SevoValue> last = get(n - 1);
  auto r = delete_with_txn(txn, n - 1, 1);
  if (!r) return support::propagate(std::move(r));
  return last;
}

support::Result<void, SevoError> ListHandler::clear_with_txn(Transaction& txn) const {
  return delete_with_txn(txn, 0, len());
}

support::Result<Handler, SevoError> ListHandler::insert_container(size_t pos, const Handler& child) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    if (pos > record().value.size()) return support::fail(out_of_bound(pos, record().value.size()));
    if (detached_holds(child, shared_record().get())) {
      return support::fail(SevoError::arg_err("Cannot insert a container into itself"));
    }
    record().value.insert(record().value.begin() + static_cast<std::ptrdiff_t>(pos), value_or_handler(child));
    return child;
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return insert_container_with_txn(txn, pos, child); });
}

support::Result<void, SevoError> ListHandler::push(SevoValue value) const {
  if (!is_attached()) {
    auto ok = ensure_no_regular_container_value(value);
    if (!ok) return ok;
    std::lock_guard<std::mutex> lock(record().mutex);
    record().value.emplace_back(std::move(value));
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return push_with_txn(txn, std::move(value)); });
}

support::Result<std::optional<SevoValue>, SevoError> ListHandler::pop() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    if (record().value.empty()) return std::optional<SevoValue>();
    SevoValue last = record().value.back().to_value();
    record().value.pop_back();
    return std::optional<SevoValue>(std::move(last));
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return pop_with_txn(txn); });
}

support::Result<void, SevoError> ListHandler::delete_(size_t pos, size_t n) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    size_t end = saturating_add(pos, n);
    if (end > record().value.size()) return support::fail(out_of_bound(end, record().value.size()));
    record().value.erase(record().value.begin() + static_cast<std::ptrdiff_t>(pos),
                         record().value.begin() + static_cast<std::ptrdiff_t>(end));
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return delete_with_txn(txn, pos, n); });
}

support::Result<void, SevoError> ListHandler::clear() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    record().value.clear();
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return clear_with_txn(txn); });
}

support::Result<ListHandler, SevoError> ListHandler::attach(Transaction& txn, const BasicHandler& parent,
                                                            const ContainerID& new_id) const {
  std::shared_ptr<DocInner> doc = is_attached() ? basic().doc() : parent.doc();
  ListHandler target{BasicHandler(new_id, doc)};
  auto r = copy_items(
      target, [&](size_t i, const SevoValue& v) { return target.insert_with_txn(txn, i, v); },
      [&](size_t i, const Handler& child) { return target.insert_container_with_txn(txn, i, child); });
  if (!r) return support::propagate(std::move(r));
  return target;
}

std::optional<ListHandler> ListHandler::get_attached() const {
  auto basic = attached_form();
  if (!basic) return std::nullopt;
  return ListHandler(std::move(*basic));
}

// ---- movable list ----

MovableListHandler MovableListHandler::new_detached() { return MovableListHandler(std::make_shared<Record>()); }

ContainerID MovableListHandler::id() const {
  return is_attached() ? basic().id() : detached_placeholder_id(ContainerType::MovableList);
}

std::string MovableListHandler::debug() const { return "MovableListHandler " + id().to_string(); }

std::optional<MovableListHandler> MovableListHandler::get_attached() const {
  auto basic = attached_form();
  if (!basic) return std::nullopt;
  return MovableListHandler(std::move(*basic));
}

}  // namespace sevo

namespace sevo {
namespace {

SevoError misuse_with_state() { return SevoError::misuse_detached_container("with_state"); }

// The op index of a user index; the user length maps to the op length.
size_t to_op_index(const MovableListState& list, size_t pos) {
  if (pos >= list.user_len()) return list.op_len();
  return *list.convert_index(pos, ListIndexKind::User, ListIndexKind::Op);
}

// The id of the item at an op index (the op that placed the element there).
std::optional<IdFull> item_id_at_op(const MovableListState& list, size_t op_index) {
  std::optional<IdFull> out;
  size_t i = 0;
  list.for_each_item([&](const MovableListState::ListItem& item) {
    if (i++ == op_index) out = item.id;
  });
  return out;
}

}  // namespace

template <class F>
auto MovableListHandler::with_list(F&& f) const {
  return basic().with_state([&](State& s) {
    static MovableListState empty(ContainerIdx{});
    const MovableListState* list = s.as<MovableListState>();
    return f(list ? *list : empty);
  });
}

std::optional<Cursor> MovableListHandler::get_cursor(size_t pos, Side side) const {
  if (!is_attached()) return std::nullopt;
  auto c = with_list([&](const MovableListState& list) {
    std::optional<ID> id;
    if (pos < list.user_len()) {
      if (auto item = item_id_at_op(list, to_op_index(list, pos))) id = item->id();
    }
    return make_cursor(basic().id(), pos, list.user_len(), side, id);
  });
  if (!c) return std::nullopt;
  return *c;
}

std::optional<PeerID> MovableListHandler::get_creator_at(size_t pos) const {
  if (!is_attached()) return std::nullopt;
  auto r = with_list([&](const MovableListState& list) { return list.get_creator_at(pos); });
  return r ? *r : std::nullopt;
}

std::optional<PeerID> MovableListHandler::get_last_mover_at(size_t pos) const {
  if (!is_attached()) return std::nullopt;
  auto r = with_list([&](const MovableListState& list) { return list.get_last_mover_at(pos); });
  return r ? *r : std::nullopt;
}

std::optional<PeerID> MovableListHandler::get_last_editor_at(size_t pos) const {
  if (!is_attached()) return std::nullopt;
  auto r = with_list([&](const MovableListState& list) { return list.get_last_editor_at(pos); });
  return r ? *r : std::nullopt;
}

std::string MovableListHandler::log_internal_state() const {
  std::string out;
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    out = "[\n";
    for (const ValueOrHandler& item : record().value) {
      const Handler* h = as_handler(item);
      out += "    " + (h ? "Handler(" + h->debug() + ")" : "Value(" + debug_value(*item.value()) + ")") + ",\n";
    }
    return out + "]";
  }
  auto text = with_list([&](const MovableListState& list) {
    std::string s = "MovableListState {\n    idx: " + basic().idx().to_string() + ",\n    inner: [\n";
    list.for_each_item([&](const MovableListState::ListItem& item) {
      s += "        ListItem { pointed_by: ";
      s += item.pointed_by ? "Some(" + item.pointed_by->to_string() + ")" : std::string("None");
      s += ", id: " + item.id.id().to_string() + " },\n";
    });
    return s + "    ],\n}";
  });
  return text ? *text : std::string();
}

support::Result<void, SevoError> MovableListHandler::insert_with_txn(Transaction& txn, size_t pos,
                                                                     SevoValue value) const {
  size_t n = len();
  if (pos > n) return support::fail(out_of_bound(pos, n));
  auto ok = ensure_no_regular_container_value(value);
  if (!ok) return ok;
  if (!is_attached()) return support::fail(misuse_with_state());
  auto op_pos = with_list([&](const MovableListState& list) { return to_op_index(list, pos); });
  if (!op_pos) return support::propagate(std::move(op_pos));
  return txn.apply_local_op(
      basic().idx(), RawOpContent{ListOp{RawListInsert{ListSlice::from_values({std::move(value)}), *op_pos}}},
      EventHint{EventHint::InsertList{1, pos}}, *basic().doc());
}

support::Result<Handler, SevoError> MovableListHandler::insert_container_with_txn(Transaction& txn, size_t pos,
                                                                                  const Handler& child) const {
  size_t n = len();
  if (pos > n) return support::fail(out_of_bound(pos, n));
  if (!is_attached()) return support::fail(misuse_with_state());
  auto own = ensure_not_copied_into_itself(basic(), child);
  if (!own) return support::propagate(std::move(own));
  auto op_pos = with_list([&](const MovableListState& list) { return to_op_index(list, pos); });
  if (!op_pos) return support::propagate(std::move(op_pos));
  ContainerID new_id = ContainerID::normal(txn.peer(), txn.next_counter(), child.c_type());
  auto r = txn.apply_local_op(
      basic().idx(), RawOpContent{ListOp{RawListInsert{ListSlice::from_values({SevoValue(new_id)}), *op_pos}}},
      EventHint{EventHint::InsertList{1, pos}}, *basic().doc());
  if (!r) return support::propagate(std::move(r));
  return child.attach(txn, basic(), new_id);
}

support::Result<void, SevoError> MovableListHandler::delete_with_txn(Transaction& txn, size_t pos, size_t n) const {
  if (n == 0) return {};
  size_t end = pos + n < pos ? std::numeric_limits<size_t>::max() : pos + n;
  size_t total = len();
  if (end > total) return support::fail(out_of_bound(end, total));
  if (!is_attached()) return support::fail(misuse_with_state());
  auto plan = with_list([&](const MovableListState& list) {
    std::vector<std::pair<IdFull, int64_t>> out;
    for (size_t i = 0; i < n; ++i) {
      size_t op = to_op_index(list, pos + i);
      auto id = item_id_at_op(list, op);
      if (id) out.emplace_back(*id, static_cast<int64_t>(op) - static_cast<int64_t>(i));
    }
    return out;
  });
  if (!plan) return support::propagate(std::move(plan));
  for (const auto& [id, op_pos] : *plan) {
    DeleteSpan span{op_pos, 1};
    auto r = txn.apply_local_op(basic().idx(), RawOpContent{ListOp{DeleteSpanWithId{id, span}}},
                                EventHint{EventHint::DeleteList{DeleteSpan{static_cast<int64_t>(pos), 1}}},
                                *basic().doc());
    if (!r) return r;
  }
  return {};
}

support::Result<void, SevoError> MovableListHandler::set_with_txn(Transaction& txn, size_t pos,
                                                                  SevoValue value) const {
  size_t n = len();
  if (pos >= n) return support::fail(out_of_bound(pos, n));
  if (!is_attached()) return support::fail(SevoError::misuse_detached_container("inner_state"));
  auto elem = with_list([&](const MovableListState& list) { return list.get_elem_id_at(pos, ListIndexKind::User); });
  if (!elem) return support::propagate(std::move(elem));
  auto ok = ensure_no_regular_container_value(value);
  if (!ok) return ok;
  if (!*elem) return support::fail(out_of_bound(pos, n));
  return txn.apply_local_op(basic().idx(), RawOpContent{ListOp{ListSet{**elem, value}}},
                            EventHint{EventHint::SetList{pos, value}}, *basic().doc());
}

support::Result<void, SevoError> MovableListHandler::move_with_txn(Transaction& txn, size_t from, size_t to) const {
  if (from == to) return {};
  size_t n = len();
  if (from >= n) return support::fail(out_of_bound(from, n));
  if (to >= n) return support::fail(out_of_bound(to, n));
  if (!is_attached()) return support::fail(misuse_with_state());
  struct Plan {
    IdLp elem;
    SevoValue value;
    size_t from_op = 0, to_op = 0;
  };
  auto plan = with_list([&](const MovableListState& list) -> std::optional<Plan> {
    auto elem = list.get_elem_id_at(from, ListIndexKind::User);
    if (!elem) return std::nullopt;
    const MovableListState::Element* e = list.element(*elem);
    return Plan{*elem, e ? e->value : SevoValue(), to_op_index(list, from), to_op_index(list, to)};
  });
  if (!plan) return support::propagate(std::move(plan));
  if (!*plan) return support::fail(out_of_bound(from, n));
  const Plan& p = **plan;
  return txn.apply_local_op(
      basic().idx(),
      RawOpContent{ListOp{ListMove{static_cast<uint32_t>(p.from_op), p.elem, static_cast<uint32_t>(p.to_op)}}},
      EventHint{EventHint::Move{static_cast<uint32_t>(from), static_cast<uint32_t>(to), p.value}}, *basic().doc());
}

support::Result<void, SevoError> MovableListHandler::push_with_txn(Transaction& txn, SevoValue value) const {
  return insert_with_txn(txn, len(), std::move(value));
}

support::Result<std::optional<SevoValue>, SevoError> MovableListHandler::pop_with_txn(Transaction& txn) const {
  size_t n = len();
  if (n == 0) return std::optional<SevoValue>();
  std::optional<SevoValue> last = get(n - 1);
  auto r = delete_with_txn(txn, n - 1, 1);
  if (!r) return support::propagate(std::move(r));
  return last;
}

support::Result<void, SevoError> MovableListHandler::clear_with_txn(Transaction& txn) const {
  return delete_with_txn(txn, 0, len());
}

support::Result<void, SevoError> MovableListHandler::push(SevoValue value) const {
  if (!is_attached()) {
    // A container value is refused when the list is attached.
    std::lock_guard<std::mutex> lock(record().mutex);
    record().value.emplace_back(std::move(value));
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return push_with_txn(txn, std::move(value)); });
}

support::Result<std::optional<SevoValue>, SevoError> MovableListHandler::pop() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    if (record().value.empty()) return std::optional<SevoValue>();
    SevoValue last = record().value.back().to_value();
    record().value.pop_back();
    return std::optional<SevoValue>(std::move(last));
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return pop_with_txn(txn); });
}

support::Result<std::optional<ValueOrHandler>, SevoError> MovableListHandler::pop_() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    if (record().value.empty()) return std::optional<ValueOrHandler>();
    ValueOrHandler last = record().value.back();
    record().value.pop_back();
    return std::optional<ValueOrHandler>(std::move(last));
  }
  size_t n = len();
  if (n == 0) return std::optional<ValueOrHandler>();
  std::optional<ValueOrHandler> last = get_(n - 1);
  auto r = run_in_txn(*basic().doc(), [&](Transaction& txn) { return pop_with_txn(txn); });
  if (!r) return support::propagate(std::move(r));
  return last;
}

support::Result<void, SevoError> MovableListHandler::mov(size_t from, size_t to) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    auto& items = record().value;
    if (from >= items.size()) return support::fail(out_of_bound(from, items.size()));
    if (to >= items.size()) return support::fail(out_of_bound(to, items.size()));
    ValueOrHandler item = std::move(items[from]);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return move_with_txn(txn, from, to); });
}

support::Result<void, SevoError> MovableListHandler::delete_(size_t pos, size_t n) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    size_t end = pos + n < pos ? std::numeric_limits<size_t>::max() : pos + n;
    if (end > record().value.size()) return support::fail(out_of_bound(end, record().value.size()));
    record().value.erase(record().value.begin() + static_cast<std::ptrdiff_t>(pos),
                         record().value.begin() + static_cast<std::ptrdiff_t>(end));
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return delete_with_txn(txn, pos, n); });
}

support::Result<void, SevoError> MovableListHandler::clear() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    record().value.clear();
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return clear_with_txn(txn); });
}

support::Result<MovableListHandler, SevoError> MovableListHandler::attach(Transaction& txn, const BasicHandler& parent,
                                                                          const ContainerID& new_id) const {
  std::shared_ptr<DocInner> doc = is_attached() ? basic().doc() : parent.doc();
  MovableListHandler target{BasicHandler(new_id, doc)};
  auto r = copy_items(
      target, [&](size_t i, const SevoValue& v) { return target.insert_with_txn(txn, i, v); },
      [&](size_t i, const Handler& child) { return target.insert_container_with_txn(txn, i, child); });
  if (!r) return support::propagate(std::move(r));
  return target;
}

}  // namespace sevo


namespace sevo {

support::Result<void, SevoError> MovableListHandler::apply_delta(const ListDiff& delta, ContainerRemap& remap) const {
  size_t total = len();
  uint64_t covered = 0;
  for (const auto& item : delta.tree()) {
    covered += item.is_retain() ? item.as_retain().len : item.as_replace().delete_;
    if (covered > total) return support::fail(SevoError::out_of_bound(covered, total, "apply_delta"));
  }
  if (!is_attached()) return support::fail(SevoError::misuse_detached_container("inner_state"));

  // Child containers the delta deletes, with their current positions.
  std::unordered_map<ContainerID, size_t> deleted;
  size_t p = 0;
  for (const auto& item : delta.tree()) {
    if (item.is_retain()) {
      p += item.as_retain().len;
      continue;
    }
    for (size_t q = p; q < p + item.as_replace().delete_; ++q) {
      auto v = get(q);
      if (v && v->is_container()) deleted[*v->as_container()] = q;
    }
    p += item.as_replace().delete_;
  }
  auto shift_from = [&](size_t from, int delta_pos) {
    for (auto& [id, pos] : deleted) {
      if (pos >= from) pos = static_cast<size_t>(static_cast<int64_t>(pos) + delta_pos);
    }
  };

  size_t index = 0;
  size_t index_shift = 0;
  std::priority_queue<size_t, std::vector<size_t>, std::greater<>> moved_ahead;
  std::vector<size_t> moved_from;
  std::vector<int64_t> runs;

  auto container_step = [&](ContainerID id, bool from_move) -> support::Result<void, SevoError> {
    if (!deleted.count(id)) {
      for (size_t steps = 0; steps <= remap.size() && !deleted.count(id); ++steps) {
        auto it = remap.find(id);
        if (it == remap.end()) break;
        id = it->second;
      }
    }
    if (auto it = deleted.find(id); it != deleted.end()) {
      size_t q = it->second;
      deleted.erase(it);
      if (q >= index) {
        auto r = mov(q, index);
        if (!r) return r;
        moved_ahead.push(q);
        index += 1;
        index_shift += 1;
      } else {
        auto r = mov(q, index - 1);
        if (!r) return r;
      }
      moved_from.push_back(q);
      shift_from(q + 1, -1);
      shift_from(index, +1);
      return {};
    }
    if (from_move) {
      size_t n = len();
      for (size_t i = 0; i < n; ++i) {
        auto v = get(i);
        if (v && v->is_container() && *v->as_container() == id) return {};
      }
    }
    auto child = Handler::new_detached(id.container_type());
    if (!child) return support::propagate(std::move(child));
    auto inserted =
        run_in_txn(*basic().doc(), [&](Transaction& txn) { return insert_container_with_txn(txn, index, *child); });
    if (!inserted) return support::propagate(std::move(inserted));
    remap.insert_or_assign(id, inserted->id());
    shift_from(index, +1);
    index += 1;
    index_shift += 1;
    return {};
  };

  for (const auto& item : delta.tree()) {
    if (item.is_retain()) {
      index += item.as_retain().len;
      runs.push_back(static_cast<int64_t>(item.as_retain().len));
      continue;
    }
    const auto& replace = item.as_replace();
    size_t remaining = replace.delete_;
    // Elements already moved out of this range need no deletion.
    while (!moved_ahead.empty() && remaining > 0 && moved_ahead.top() + index_shift < index + remaining) {
      moved_ahead.pop();
      remaining -= 1;
    }
    index += remaining;
    runs.push_back(-static_cast<int64_t>(remaining));
    for (const ValueOrHandler& value : replace.value) {
      std::optional<ContainerID> child;
      if (const Handler* h = as_handler(value)) {
        child = h->id();
      } else if (value.value()->is_container()) {
        child = *value.value()->as_container();
      }
      if (child) {
        auto r = container_step(*child, replace.attr.from_move);
        if (!r) return r;
        continue;
      }
      auto r = run_in_txn(*basic().doc(), [&](Transaction& txn) { return insert_with_txn(txn, index, *value.value()); });
      if (!r) return r;
      shift_from(index, +1);
      index += 1;
      index_shift += 1;
    }
    runs.push_back(static_cast<int64_t>(replace.value.size()));
  }

  // Deletions last, skipping the elements that were moved away.
  std::sort(moved_from.begin(), moved_from.end(), std::greater<>());
  size_t t = 0;
  for (int64_t run : runs) {
    if (run > 0) {
      t += static_cast<size_t>(run);
      continue;
    }
    size_t n = static_cast<size_t>(-run);
    while (!moved_from.empty() && moved_from.back() < t) moved_from.pop_back();
    while (n > 0 && !moved_from.empty() && moved_from.back() < t + n) {
      moved_from.pop_back();
      n -= 1;
    }
    auto r = delete_(t, n);
    if (!r) return r;
  }
  return {};
}

}  // namespace sevo
