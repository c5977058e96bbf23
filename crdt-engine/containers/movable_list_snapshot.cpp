// The fast-snapshot bytes of a movable list: the visible values, a peer
// table, then a record of four column groups: item rows (invisible count
// after each visible item, and whether the element id and the last-set id
// are implied), the ids of all list items, and the element ids and last-set
// ids that are not implied.
#include "sevo/containers/movable_list_state.h"
#include "snapshot_columns.h"
#include "support/varint.h"

namespace sevo {
namespace {

constexpr std::string_view kContext = "Decode movable list state failed";

// Rows a few bytes of runs may claim: generous for real lists, bounded by
// the input so that a claimed billion rows cannot exhaust memory.
size_t row_limit(size_t input_bytes) { return (size_t{1} << 20) + 4096 * input_bytes; }

}  // namespace

void MovableListState::encode_snapshot(support::Bytes& out) const {
  PeerRegister peers;
  std::vector<uint64_t> invisible{0};
  columnar::BoolRleEncoder elem_implied, set_implied;
  elem_implied.append(true);
  set_implied.append(true);
  std::vector<uint64_t> item_peer;
  std::vector<int32_t> item_counter, item_lamport_sub;
  std::vector<uint64_t> elem_peer, set_peer;
  std::vector<uint32_t> elem_lamport, set_lamport;
  std::vector<SevoValue> values;
  for (const ListItem& item : list_) {
    if (!item.pointed_by) {
      item_peer.push_back(peers.register_peer(item.id.peer));
      item_counter.push_back(item.id.counter);
      item_lamport_sub.push_back(static_cast<int32_t>(item.id.lamport - static_cast<uint32_t>(item.id.counter)));
      ++invisible.back();
      continue;
    }
    const Element& e = elements_.at(*item.pointed_by);
    values.push_back(e.value);
    IdLp elem = *item.pointed_by;
    bool first = elem == item.id.idlp();
    bool second = e.value_id == elem;
    invisible.push_back(0);
    elem_implied.append(first);
    set_implied.append(second);
    item_peer.push_back(peers.register_peer(item.id.peer));
    item_counter.push_back(item.id.counter);
    item_lamport_sub.push_back(static_cast<int32_t>(item.id.lamport - static_cast<uint32_t>(item.id.counter)));
    if (!first) {
      elem_peer.push_back(peers.register_peer(elem.peer));
      elem_lamport.push_back(elem.lamport);
    }
    if (!second) {
      set_peer.push_back(peers.register_peer(e.value_id.peer));
      set_lamport.push_back(e.value_id.lamport);
    }
  }
  support::write_uleb(out, values.size());
  for (const SevoValue& v : values) v.write_compact(out);
  peers.write(out);
  support::write_uleb(out, 4);
  columnar::write_columns(out, {snapshot::delta_column(invisible), std::move(elem_implied).finish(),
                                std::move(set_implied).finish()});
  columnar::write_columns(out, {snapshot::delta_column(item_peer), snapshot::delta_column(item_counter),
                                snapshot::delta_column(item_lamport_sub)});
  columnar::write_columns(out, {snapshot::delta_column(elem_peer), snapshot::delta_column(elem_lamport)});
  columnar::write_columns(out, {snapshot::delta_column(set_peer), snapshot::delta_column(set_lamport)});
}

support::Result<std::pair<SevoValue, support::ByteView>, SevoError> MovableListState::decode_value(
    support::ByteView bytes) {
  return snapshot::read_value_list(bytes, "Decode list value failed");
}

namespace {

// Row readers over the columns, pulling one value per column per row.
template <class... T>
struct Rows {
  std::tuple<columnar::DeltaRleDecoder<T>...> cols;
  explicit Rows(const std::vector<support::ByteView>& v) : cols(make(v, std::index_sequence_for<T...>{})) {}
  template <size_t... I>
  static auto make(const std::vector<support::ByteView>& v, std::index_sequence<I...>) {
    return std::tuple<columnar::DeltaRleDecoder<T>...>(columnar::DeltaRleDecoder<T>(v[I])...);
  }
  // The next row, nothing at the end (any column exhausted), or an error.
  columnar::ColResult<std::optional<std::tuple<T...>>> next() {
    return next_impl(std::index_sequence_for<T...>{});
  }
  template <size_t... I>
  columnar::ColResult<std::optional<std::tuple<T...>>> next_impl(std::index_sequence<I...>) {
    std::tuple<std::optional<T>...> got;
    std::optional<ColumnarError> err;
    bool ended = false;
    auto pull = [&](auto& col, auto& slot) {
      if (err) return;
      auto v = col.next();
      if (!v) {
        err = v.error();
      } else if (!*v) {
        ended = true;
      } else {
        slot = **v;
      }
    };
    (pull(std::get<I>(cols), std::get<I>(got)), ...);
    if (err) return support::fail(*err);
    if (ended) return std::optional<std::tuple<T...>>();
    return std::optional<std::tuple<T...>>(std::tuple<T...>(*std::get<I>(got)...));
  }
};

}  // namespace

support::Result<MovableListState, SevoError> MovableListState::decode_snapshot_fast(ContainerIdx idx,
                                                                                    const SevoValue& value,
                                                                                    support::ByteView rest) {
  using snapshot::decode_failure;
  support::ByteReader in(rest);
  auto peers = decode_peer_table(kContext, in);
  if (!peers) return support::fail(peers.error());
  auto invalid_metadata = [](const ColumnarError& e) { return decode_failure(kContext, ": invalid metadata: " + e.message()); };
  columnar::Cursor c(in.rest());
  if (auto f = snapshot::read_record_fields(c, 4); !f) return support::fail(invalid_metadata(f.error()));

  std::vector<std::vector<support::ByteView>> groups;
  for (size_t n : {3, 3, 2, 2}) {
    auto g = columnar::read_columns(c, n);
    if (!g) return support::fail(invalid_metadata(g.error()));
    groups.push_back(std::move(*g));
  }
  const SevoListValue* values = value.as_list();
  if (!values) return support::fail(decode_failure(kContext, ": value is not a list"));

  columnar::DeltaRleDecoder<uint64_t> counts(groups[0][0]);
  columnar::BoolRleDecoder elem_flags(groups[0][1]), set_flags(groups[0][2]);
  Rows<uint64_t, int32_t, int32_t> item_ids(groups[1]);
  Rows<uint64_t, uint32_t> elem_ids(groups[2]);
  Rows<uint64_t, uint32_t> set_ids(groups[3]);
  size_t next_value = 0;
  size_t items = 0;
  const size_t limit = row_limit(rest.size());
  MovableListState state(idx);

  auto cause = [](std::string_view what, const ColumnarError& e) { return decode_failure(kContext, std::string(what) + e.message()); };
  auto take_item_id = [&](bool invisible) -> support::Result<IdFull, SevoError> {
    auto row = item_ids.next();
    if (!row) return support::fail(cause(invisible ? ": invalid invisible list item id: " : ": invalid list item id: ", row.error()));
    if (!*row) return support::fail(decode_failure(kContext, invisible ? ": missing invisible list item id" : ": missing list item id"));
    auto [p, ctr, sub] = **row;
    return decode_id_full(kContext, *peers, p, ctr, sub);
  };
  auto take_short_id = [&](Rows<uint64_t, uint32_t>& rows, std::string_view invalid_text,
                           std::string_view missing_text) -> support::Result<IdLp, SevoError> {
    auto row = rows.next();
    if (!row) return support::fail(cause(invalid_text, row.error()));
    if (!*row) return support::fail(decode_failure(kContext, missing_text));
    auto [p, lamport] = **row;
    auto peer = decode_peer(kContext, *peers, p);
    if (!peer) return support::fail(peer.error());
    return IdLp{*peer, lamport};
  };
  auto push_invisible = [&](uint64_t n) -> support::Result<void, SevoError> {
    for (uint64_t k = 0; k < n; ++k) {
      if (++items > limit) return support::fail(decode_failure(kContext, ": too many list items"));
      auto id = take_item_id(true);
      if (!id) return support::fail(id.error());
      if (!state.push_list_item(*id, std::nullopt)) return support::fail(decode_failure(kContext, ": duplicate list item id"));
    }
    return {};
  };

  bool sentinel = true;
  for (;;) {
    auto count = counts.next();
    auto f1 = elem_flags.try_next();
    auto f2 = set_flags.try_next();
    if (!count) return support::fail(cause(": invalid item: ", count.error()));
    if (!f1) return support::fail(cause(": invalid item: ", f1.error()));
    if (!f2) return support::fail(cause(": invalid item: ", f2.error()));
    if (!*count || !*f1 || !*f2) break;
    if (sentinel) {
      sentinel = false;
      auto r = push_invisible(**count);
      if (!r) return support::fail(r.error());
      continue;
    }
    if (++items > limit) return support::fail(decode_failure(kContext, ": too many list items"));
    auto id = take_item_id(false);
    if (!id) return support::fail(id.error());
    IdLp elem = id->idlp();
    if (!**f1) {
      auto e = take_short_id(elem_ids, ": invalid element id: ", ": missing element id");
      if (!e) return support::fail(e.error());
      elem = *e;
    }
    // The state cannot keep an element id whose Lamport number is all ones.
    if (elem.lamport == UINT32_MAX) return support::fail(decode_failure(kContext, ": invalid element id"));
    IdLp last_set = elem;
    if (!**f2) {
      auto s = take_short_id(set_ids, ": invalid last set id: ", ": missing last set id");
      if (!s) return support::fail(s.error());
      last_set = *s;
    }
    if (next_value >= values->get().size()) return support::fail(decode_failure(kContext, ": missing list value"));
    Element element{values->get()[next_value++], last_set, elem};
    if (!state.push_list_item(*id, std::pair<IdLp, Element>(elem, std::move(element)))) {
      return support::fail(decode_failure(kContext, ": duplicate list item id"));
    }
    auto r = push_invisible(**count);
    if (!r) return support::fail(r.error());
  }
  if (sentinel) return support::fail(decode_failure(kContext, ": missing sentinel item"));
  auto left = [&](auto& rows, std::string_view invalid_text, std::string_view unused_text) -> support::Result<void, SevoError> {
    auto row = rows.next();
    if (!row) return support::fail(cause(invalid_text, row.error()));
    if (*row) return support::fail(decode_failure(kContext, unused_text));
    return {};
  };
  if (auto r = left(elem_ids, ": invalid extra element id: ", ": unused element id"); !r) return support::fail(r.error());
  if (auto r = left(item_ids, ": invalid extra list item id: ", ": unused list item id"); !r) return support::fail(r.error());
  if (auto r = left(set_ids, ": invalid extra last set id: ", ": unused last set id"); !r) return support::fail(r.error());
  if (next_value != values->get().size()) return support::fail(decode_failure(kContext, ": unused list value"));
  return state;
}

}  // namespace sevo
