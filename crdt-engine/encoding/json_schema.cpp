#include "sevo/encoding/json_schema.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "sevo/common/fractional_index.h"
#include "sevo/common/utf8.h"
#include "sevo/changes/utf8_walk.h"
#include "support/fatal.h"
#include "support/json/json.h"

namespace sevo {

size_t json_op_len(const JsonOpContent& c) {
  if (const auto* ins = std::get_if<json_op::ListInsert>(&c)) return ins->value.size();
  if (const auto* txt = std::get_if<json_op::TextInsert>(&c)) return utf8_count_scalars(txt->text);
  if (const auto* del = std::get_if<json_op::Delete>(&c)) {
    return del->len < 0 ? static_cast<size_t>(-(del->len + 1)) + 1 : static_cast<size_t>(del->len);
  }
  return 1;
}

namespace {

using support::fail;

SevoError decode_err(std::string text) { return SevoError::decode_error(std::move(text)); }
SevoError negative(std::string_view label) {
  return decode_err("invalid json counter: " + std::string(label) + " counter must be non-negative");
}

struct PeerTable {
  const std::optional<std::vector<PeerID>>& peers;

  support::Result<PeerID, SevoError> resolve(PeerID p) const {
    if (!peers) return p;
    if (p >= peers->size()) return fail(decode_err("peer index out of range in compressed peer table"));
    return (*peers)[p];
  }
  // Resolves the peer and checks the counter.
  support::Result<ID, SevoError> id(ID raw, std::string_view label) const {
    auto peer = resolve(raw.peer);
    if (!peer) return fail(peer.error());
    if (raw.counter < 0) return fail(negative(label));
    return ID{*peer, raw.counter};
  }
  support::Result<ContainerID, SevoError> container(const ContainerID& c, std::string_view label) const {
    if (c.is_root()) return c;
    auto id_ = id(c.id(), label);
    if (!id_) return fail(id_.error());
    return ContainerID::normal(*id_, c.container_type());
  }
};

size_t op_len(const JsonOpContent& c) { return json_op_len(c); }

std::string_view content_error(ContainerType t) {
  switch (t.kind()) {
    case ContainerType::Kind::List:
      return "invalid op content for list container";
    case ContainerType::Kind::MovableList:
      return "invalid op content for movable list container";
    case ContainerType::Kind::Map:
      return "invalid op content for map container";
    case ContainerType::Kind::Text:
      return "invalid op content for text container";
    case ContainerType::Kind::Tree:
      return "invalid op content for tree container";
    case ContainerType::Kind::Counter:
      return "invalid op content for counter container";
    default:
      return "invalid op content for unknown container";
  }
}

bool content_fits(ContainerType t, const JsonOpContent& c) {
  switch (t.kind()) {
    case ContainerType::Kind::List:
      return std::holds_alternative<json_op::ListInsert>(c) || std::holds_alternative<json_op::Delete>(c);
    case ContainerType::Kind::MovableList:
      return std::holds_alternative<json_op::ListInsert>(c) || std::holds_alternative<json_op::Delete>(c) ||
             std::holds_alternative<json_op::MovableListMove>(c) || std::holds_alternative<json_op::MovableListSet>(c);
    case ContainerType::Kind::Map:
      return std::holds_alternative<json_op::MapInsert>(c) || std::holds_alternative<json_op::MapDelete>(c);
    case ContainerType::Kind::Text:
      return std::holds_alternative<json_op::TextInsert>(c) || std::holds_alternative<json_op::Delete>(c) ||
             std::holds_alternative<json_op::TextMark>(c) || std::holds_alternative<json_op::TextMarkEnd>(c);
    case ContainerType::Kind::Tree:
      return std::holds_alternative<json_op::TreeCreate>(c) || std::holds_alternative<json_op::TreeMove>(c) ||
             std::holds_alternative<json_op::TreeDelete>(c);
    case ContainerType::Kind::Counter: {
      const auto* f = std::get_if<json_op::Future>(&c);
      return f && f->is_counter;
    }
    default: {
      const auto* f = std::get_if<json_op::Future>(&c);
      return f && !f->is_counter;
    }
  }
}

bool holds_container(const SevoValue& v) {
  if (v.as_container()) return true;
  if (const auto* list = v.as_list()) {
    return std::any_of(list->get().begin(), list->get().end(), holds_container);
  }
  if (const auto* map = v.as_map()) {
    return std::any_of(map->get().begin(), map->get().end(), [](const auto& e) { return holds_container(e.second); });
  }
  return false;
}

// A value that creates a child container must name the op's own atom: the
// atom at `offset` within the op that starts at `op_id`. Containers deeper
// inside a value would be created by no op.
support::Result<SevoValue, SevoError> check_created(const PeerTable& table, SevoValue v, ID op_id, size_t offset) {
  const ContainerID* c = v.as_container();
  if (!c) {
    if (holds_container(v)) return fail(decode_err("invalid json container id: container values must not be nested"));
    return v;
  }
  if (c->is_root()) return fail(decode_err("invalid json container id: created child containers must be normal"));
  if (offset >= (size_t{1} << 31)) return fail(decode_err("invalid json container id: list offset is too large"));
  const int64_t atom_counter = int64_t{op_id.counter} + static_cast<int64_t>(offset);
  if (atom_counter > std::numeric_limits<Counter>::max()) {
    return fail(decode_err("invalid json container id: counter overflow"));
  }
  const ID atom{op_id.peer, static_cast<Counter>(atom_counter)};
  auto real = table.container(*c, "op container");
  if (!real) return fail(real.error());
  if (real->id() != atom) {
    return fail(decode_err("invalid json container id: created child container id must match the op id"));
  }
  return SevoValue(*real);
}

support::Result<std::optional<TreeID>, SevoError> tree_id(const PeerTable& t, std::optional<TreeID> raw,
                                                          std::string_view label) {
  if (!raw) return std::optional<TreeID>();
  auto id = t.id(ID{raw->peer, raw->counter}, label);
  if (!id) return fail(id.error());
  return std::optional<TreeID>(TreeID{id->peer, id->counter});
}

struct OpDecoder {
  const PeerTable& table;
  const SharedArena& arena;
  PeerID change_peer;
  Counter counter;
  ContainerType type;

  support::Result<InnerContent, SevoError> operator()(json_op::ListInsert& c) const {
    std::vector<SevoValue> values;
    values.reserve(c.value.size());
    for (size_t k = 0; k < c.value.size(); ++k) {
      auto v = check_created(table, std::move(c.value[k]), ID{change_peer, counter}, k);
      if (!v) return fail(v.error());
      values.push_back(std::move(*v));
    }
    auto [s, e] = arena.alloc_values(std::move(values));
    return InnerContent{InnerListOp{InnerListOp::Insert{{static_cast<uint32_t>(s), static_cast<uint32_t>(e)}, c.pos}}};
  }
  support::Result<InnerContent, SevoError> operator()(json_op::Delete& c) const {
    std::string_view label = type.kind() == ContainerType::Kind::List          ? "list delete start id"
                             : type.kind() == ContainerType::Kind::MovableList ? "movable list delete start id"
                                                                               : "text delete start id";
    auto id = table.id(c.start_id, label);
    if (!id) return fail(id.error());
    return InnerContent{InnerListOp{DeleteSpanWithId{IdFull{id->peer, 0, id->counter}, DeleteSpan{c.pos, c.len}}}};
  }
  support::Result<InnerContent, SevoError> operator()(json_op::MovableListMove& c) const {
    auto peer = table.resolve(c.elem_id.peer);
    if (!peer) return fail(peer.error());
    return InnerContent{InnerListOp{InnerListOp::Move{c.from, IdLp{*peer, c.elem_id.lamport}, c.to}}};
  }
  support::Result<InnerContent, SevoError> operator()(json_op::MovableListSet& c) const {
    auto peer = table.resolve(c.elem_id.peer);
    if (!peer) return fail(peer.error());
    auto v = check_created(table, std::move(c.value), ID{change_peer, counter}, 0);
    if (!v) return fail(v.error());
    return InnerContent{InnerListOp{InnerListOp::Set{IdLp{*peer, c.elem_id.lamport}, std::move(*v)}}};
  }
  support::Result<InnerContent, SevoError> operator()(json_op::MapInsert& c) const {
    auto v = check_created(table, std::move(c.value), ID{change_peer, counter}, 0);
    if (!v) return fail(v.error());
    return InnerContent{MapSet{InternalString(c.key), std::move(*v)}};
  }
  support::Result<InnerContent, SevoError> operator()(json_op::MapDelete& c) const {
    return InnerContent{MapSet{InternalString(c.key), std::nullopt}};
  }
  support::Result<InnerContent, SevoError> operator()(json_op::TextInsert& c) const {
    if (!is_valid_utf8(c.text)) return fail(decode_err("invalid op content for text container"));
    auto a = arena.alloc_str_with_slice(c.text);
    return InnerContent{InnerListOp{InnerListOp::InsertText{a.bytes, a.unicode_start, a.unicode_end - a.unicode_start, c.pos}}};
  }
  support::Result<InnerContent, SevoError> operator()(json_op::TextMark& c) const {
    return InnerContent{
        InnerListOp{InnerListOp::StyleStart{c.start, c.end, InternalString(c.style_key), c.style_value, c.info}}};
  }
  support::Result<InnerContent, SevoError> operator()(json_op::TextMarkEnd&) const {
    return InnerContent{InnerListOp{InnerListOp::StyleEnd{}}};
  }
  support::Result<InnerContent, SevoError> tree(TreeOpData::Kind kind, TreeID raw_target, std::optional<TreeID> raw_parent,
                                                support::Bytes position, std::string_view target_label,
                                                std::string_view parent_label) const {
    auto target = tree_id(table, raw_target, target_label);
    if (!target) return fail(target.error());
    auto parent = tree_id(table, raw_parent, parent_label);
    if (!parent) return fail(parent.error());
    if (kind == TreeOpData::Kind::kCreate && !((*target)->peer == change_peer && (*target)->counter == counter)) {
      return fail(decode_err("invalid json tree target: tree create target must match the op id"));
    }
    return InnerContent{std::make_shared<const TreeOpData>(TreeOpData{kind, **target, *parent, std::move(position)})};
  }
  support::Result<InnerContent, SevoError> operator()(json_op::TreeCreate& c) const {
    return tree(TreeOpData::Kind::kCreate, c.target, c.parent, std::move(c.fractional_index), "tree create target",
                "tree create parent");
  }
  support::Result<InnerContent, SevoError> operator()(json_op::TreeMove& c) const {
    return tree(TreeOpData::Kind::kMove, c.target, c.parent, std::move(c.fractional_index), "tree move target",
                "tree move parent");
  }
  support::Result<InnerContent, SevoError> operator()(json_op::TreeDelete& c) const {
    return tree(TreeOpData::Kind::kDelete, c.target, std::nullopt, {}, "tree delete target", "tree delete target");
  }
  support::Result<InnerContent, SevoError> operator()(json_op::Future& c) const {
    if (c.is_counter) {
      if (const auto* i = std::get_if<int64_t>(&c.value)) return InnerContent{FutureContent{static_cast<double>(*i)}};
      if (const auto* d = std::get_if<double>(&c.value)) return InnerContent{FutureContent{*d}};
      return fail(decode_err("invalid counter op value type"));
    }
    // The carried value of an unknown container has one stored form; a
    // number there would be dropped, so it is refused instead.
    const auto* owned = std::get_if<OwnedValue>(&c.value);
    if (!owned) return fail(decode_err(std::string(content_error(type))));
    return InnerContent{FutureContent{FutureUnknown{c.prop, std::make_shared<const OwnedValue>(*owned)}}};
  }
};

}  // namespace

support::Result<std::vector<Change>, SevoError> decode_json_changes(JsonSchema schema, const SharedArena& arena) {
  if (schema.schema_version != 1) {
    return fail(decode_err("unsupported json schema version: expected 1, got " + std::to_string(schema.schema_version)));
  }
  bool negative_start = false;
  schema.start_version.for_each([&](ID id) { negative_start = negative_start || id.counter < 0; });
  if (negative_start) return fail(negative("start version id"));
  PeerTable table{schema.peers};
  std::vector<Change> out;
  for (JsonChange& jc : schema.changes) {
    auto id = table.id(jc.id, "change id");
    if (!id) return fail(id.error());
    if (jc.ops.empty()) return fail(decode_err("invalid json change: change must contain at least one op"));
    Change change;
    change.id = *id;
    int64_t expected = id->counter;
    for (JsonOp& jo : jc.ops) {
      size_t len = op_len(jo.content);
      if (len == 0) return fail(decode_err("invalid json op counter: op length must be greater than zero"));
      if (jo.counter < 0) return fail(decode_err("invalid json op counter: op counters must be non-negative"));
      if (len >= (size_t{1} << 31)) return fail(decode_err("invalid json op counter: op length is too large"));
      if (jo.counter != expected) {
        return fail(decode_err("invalid json op counter: op counters must be contiguous with the change id"));
      }
      expected += static_cast<int64_t>(len);
      if (expected > std::numeric_limits<Counter>::max()) {
        return fail(decode_err("invalid json op counter: counter overflow"));
      }
      auto container = table.container(jo.container, "op container");
      if (!container) return fail(container.error());
      ContainerType type = container->container_type();
      if (!content_fits(type, jo.content)) return fail(decode_err(std::string(content_error(type))));
      ContainerIdx idx = arena.register_container(*container);
      auto content = std::visit(OpDecoder{table, arena, id->peer, jo.counter, type}, jo.content);
      if (!content) return fail(content.error());
      change.ops.push_back(Op{jo.counter, idx, std::move(*content)});
    }
    std::vector<ID> deps;
    for (ID d : jc.deps) {
      auto dep = table.id(d, "dependency id");
      if (!dep) return fail(dep.error());
      deps.push_back(*dep);
    }
    change.deps = Frontiers::from_ids(deps);
    change.lamport = jc.lamport;
    change.timestamp = jc.timestamp;
    if (jc.msg) change.commit_msg = std::make_shared<const std::string>(std::move(*jc.msg));
    out.push_back(std::move(change));
  }
  return out;
}

// ---- writing ----

namespace {

struct Writer {
  const SharedArena& arena;
  PeerRegister* peers;

  PeerID peer(PeerID p) const { return peers ? peers->register_peer(p) : p; }
  ID id(ID i) const { return ID{peer(i.peer), i.counter}; }
  ContainerID container(const ContainerID& c) const {
    return c.is_root() ? c : ContainerID::normal(id(c.id()), c.container_type());
  }
  SevoValue value(const SevoValue& v) const {
    if (const ContainerID* c = v.as_container()) return SevoValue(container(*c));
    return v;
  }
  std::optional<TreeID> tree(const std::optional<TreeID>& t) const {
    if (!t) return std::nullopt;
    return TreeID{peer(t->peer), t->counter};
  }

  JsonOpContent content(const Op& op) const {
    ContainerType type = op.container.get_type();
    if (const auto* list = op.content.as_list()) {
      if (const auto* ins = std::get_if<InnerListOp::Insert>(&list->v)) {
        if (type.kind() == ContainerType::Kind::Text) {
          auto text = arena.str_by_unicode(ins->slice.start, ins->slice.end);
          support::check(text.has_value(), "text insert beyond the stored text");
          return json_op::TextInsert{static_cast<uint32_t>(ins->pos), *text};
        }
        std::vector<SevoValue> values;
        for (const SevoValue& v : arena.values_in_range(ins->slice.start, ins->slice.end)) values.push_back(value(v));
        return json_op::ListInsert{ins->pos, std::move(values)};
      }
      if (const auto* txt = std::get_if<InnerListOp::InsertText>(&list->v)) {
        support::check(is_valid_utf8(txt->slice.as_str()), "stored text is not valid UTF-8");
        return json_op::TextInsert{txt->pos, std::string(txt->slice.as_str())};
      }
      if (const auto* del = std::get_if<DeleteSpanWithId>(&list->v)) {
        return json_op::Delete{del->span.pos, del->span.signed_len, id(del->id_start.id())};
      }
      if (const auto* mv = std::get_if<InnerListOp::Move>(&list->v)) {
        return json_op::MovableListMove{mv->from, mv->to, IdLp{peer(mv->elem_id.peer), mv->elem_id.lamport}};
      }
      if (const auto* set = std::get_if<InnerListOp::Set>(&list->v)) {
        return json_op::MovableListSet{IdLp{peer(set->elem_id.peer), set->elem_id.lamport}, value(set->value)};
      }
      if (const auto* st = std::get_if<InnerListOp::StyleStart>(&list->v)) {
        return json_op::TextMark{st->start, st->end, std::string(st->key.as_str()), st->value, st->info};
      }
      return json_op::TextMarkEnd{};
    }
    if (const auto* map = op.content.as_map()) {
      if (map->value) return json_op::MapInsert{std::string(map->key.as_str()), value(*map->value)};
      return json_op::MapDelete{std::string(map->key.as_str())};
    }
    if (const auto* tree_op = op.content.as_tree()) {
      const TreeOpData& t = **tree_op;
      TreeID target{peer(t.target.peer), t.target.counter};
      switch (t.kind) {
        case TreeOpData::Kind::kCreate:
          return json_op::TreeCreate{target, tree(t.parent), t.position};
        case TreeOpData::Kind::kMove:
          return json_op::TreeMove{target, tree(t.parent), t.position};
        case TreeOpData::Kind::kDelete:
          return json_op::TreeDelete{target};
      }
    }
    const auto& future = std::get<FutureContent>(op.content.v);
    if (const auto* inc = std::get_if<double>(&future.v)) return json_op::Future{0, true, *inc};
    const auto& u = std::get<FutureUnknown>(future.v);
    return json_op::Future{u.prop, false, *u.value};
  }
};

}  // namespace

std::vector<JsonChange> changes_to_json(std::span<const Change> changes, const SharedArena& arena,
                                        PeerRegister* peers) {
  std::vector<JsonChange> out;
  out.reserve(changes.size());
  for (const Change& c : changes) out.push_back(change_to_json(c, arena, peers));
  return out;
}

JsonChange change_to_json(const Change& change, const SharedArena& arena, PeerRegister* peers) {
  Writer w{arena, peers};
  JsonChange out;
  for (const Op& op : change.ops) {
    auto cid = arena.get_container_id(op.container);
    support::check(cid.has_value(), "op of a container the arena does not know");
    JsonOp jo;
    jo.container = w.container(*cid);
    jo.content = w.content(op);
    jo.counter = op.counter;
    out.ops.push_back(std::move(jo));
  }
  out.id = w.id(change.id);
  std::vector<ID> deps = change.deps.to_sorted_vec();
  for (ID d : deps) out.deps.push_back(w.id(d));
  out.timestamp = change.timestamp;
  out.lamport = change.lamport;
  if (change.commit_msg) out.msg = *change.commit_msg;
  return out;
}


// ---- text ----

namespace {

namespace json = support::json;
using json::Kind;
using json::Source;
using json::Status;

// The engine's JSON records share the dialect of the sync records: nesting
// up to 128 levels, variant tags always strings.
constexpr const json::Dialect& kDialect = json::kSyncRecords;

// The message of a value that has the right kind but does not parse.
Status refuse(Source& s, std::string_view message) { return fail(s.locate(json::Error(std::string(message)))); }

// Reads a string value; any other kind is refused against `expected`.
json::Result<std::string_view> read_text(Source& s, std::string_view expected) {
  auto k = s.peek();
  if (!k) return fail(k.error());
  if (*k != Kind::kString) return fail(s.invalid_type_here(expected));
  return s.read_string();
}

// A peer id: decimal digits with an optional leading "+", at most 2^64 - 1.
std::optional<PeerID> parse_peer(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  PeerID v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || p != text.data() + text.size()) return std::nullopt;
  return v;
}

// Ids written as text; a value of another kind names the id's own form.
template <class T, const std::string_view& kMessage, const std::string_view& kExpected>
struct IdTextCodec {
  static Status read(Source& s, T& out) {
    auto text = read_text(s, kExpected);
    if (!text) return fail(text.error());
    auto id = T::parse(*text);
    if (!id) return refuse(s, kMessage);
    out = *id;
    return {};
  }
  static void write(json::Writer& w, const T& v) { w.string(v.to_string()); }
};

constexpr std::string_view kInvalidId = "invalid ID format";
constexpr std::string_view kInvalidDep = "invalid ID in deps";
constexpr std::string_view kInvalidIdLp = "invalid IdLp format";
constexpr std::string_view kInvalidTreeId = "invalid TreeID format";
constexpr std::string_view kStructId = "struct ID";
constexpr std::string_view kStructIdLp = "struct IdLp";
constexpr std::string_view kStructTreeId = "struct TreeID";
using IdCodec = IdTextCodec<ID, kInvalidId, kStructId>;
using DepCodec = IdTextCodec<ID, kInvalidDep, kStructId>;
using IdLpCodec = IdTextCodec<IdLp, kInvalidIdLp, kStructIdLp>;
using TreeIdCodec = IdTextCodec<TreeID, kInvalidTreeId, kStructTreeId>;

// Null for none; the key must still be present.
template <class T, class C>
struct OptionalOf {
  static Status read(Source& s, std::optional<T>& out) {
    auto k = s.peek();
    if (!k) return fail(k.error());
    if (*k == Kind::kNull) return s.read_null();
    return C::read(s, out.emplace());
  }
  static void write(json::Writer& w, const std::optional<T>& v) {
    if (v) {
      C::write(w, *v);
    } else {
      w.null();
    }
  }
};

template <class T, class C>
struct ListOf {
  static Status read(Source& s, std::vector<T>& out) {
    return json::read_sequence(s, [&](Source& src) { return C::read(src, out.emplace_back()); });
  }
  static void write(json::Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& x : v) C::write(w, x);
    w.end_array();
  }
};

struct ContainerCodec {
  static Status read(Source& s, ContainerID& out) {
    auto text = read_text(s, "enum ContainerID");
    if (!text) return fail(text.error());
    auto id = ContainerID::parse(*text);
    if (!id) return refuse(s, "invalid container id");
    out = *std::move(id);
    return {};
  }
  static void write(json::Writer& w, const ContainerID& v) { w.string(v.to_string()); }
};

struct PeerCodec {
  static Status read(Source& s, PeerID& out) {
    auto text = read_text(s, "a string");
    if (!text) return fail(text.error());
    auto peer = parse_peer(*text);
    if (!peer) return refuse(s, "invalid peer id");
    out = *peer;
    return {};
  }
  static void write(json::Writer& w, PeerID v) { w.string(std::to_string(v)); }
};

// {"<peer>": counter, ...}, pushed in member order.
struct StartVersionCodec {
  static Status read(Source& s, Frontiers& out) {
    auto k = s.peek();
    if (!k) return fail(k.error());
    if (*k != Kind::kObject) return fail(s.invalid_type_here("a Frontiers"));
    if (auto st = s.begin_object(); !st) return st;
    for (;;) {
      auto key = s.next_key();
      if (!key) return fail(key.error());
      if (!*key) return {};
      auto peer = parse_peer(**key);
      if (!peer) return fail(s.fail_in_container(json::Error("invalid peer id in frontiers"), '}'));
      if (auto st = s.colon(); !st) return st;
      auto counter = json::read_signed(s, INT32_MIN, INT32_MAX, "i32");
      if (!counter) return fail(s.fail_in_container(counter.error(), '}'));
      out.push(ID{*peer, static_cast<Counter>(*counter)});
    }
  }
  static void write(json::Writer& w, const Frontiers& v) {
    w.begin_object();
    for (ID id : v.to_sorted_vec()) {
      w.key(std::to_string(id.peer));
      w.i64(id.counter);
    }
    w.end_object();
  }
};

// Values: a "🦜:" string names a container; every other JSON value maps to
// the value of the same shape. Nesting is bounded by the source.
struct ValueCodec {
  static Status read(Source& s, SevoValue& out) {
    auto k = s.peek();
    if (!k) return fail(k.error());
    switch (*k) {
      case Kind::kNull:
        out = SevoValue();
        return s.read_null();
      case Kind::kBool: {
        auto b = s.read_bool();
        if (!b) return fail(b.error());
        out = SevoValue(*b);
        return {};
      }
      case Kind::kNumber: {
        auto n = s.read_number();
        if (!n) return fail(n.error());
        if (n->kind == json::Number::Kind::kSigned) {
          out = SevoValue(n->i);
        } else if (n->kind == json::Number::Kind::kUnsigned && n->u <= static_cast<uint64_t>(INT64_MAX)) {
          out = SevoValue(static_cast<int64_t>(n->u));
        } else {
          out = SevoValue(n->kind == json::Number::Kind::kFloat ? n->f : static_cast<double>(n->u));
        }
        return {};
      }
      case Kind::kString: {
        auto text = s.read_string();
        if (!text) return fail(text.error());
        if (text->size() > 4 && text->substr(0, kContainerValuePrefix.size()) == kContainerValuePrefix) {
          auto id = ContainerID::parse(text->substr(kContainerValuePrefix.size()));
          if (!id) return refuse(s, "Invalid container id");
          out = SevoValue(*std::move(id));
          return {};
        }
        out = SevoValue(*text);
        return {};
      }
      case Kind::kArray: {
        std::vector<SevoValue> list;
        auto st = json::read_sequence(s, [&](Source& src) { return read(src, list.emplace_back()); });
        if (!st) return st;
        out = SevoValue(std::move(list));
        return {};
      }
      case Kind::kObject: {
        if (auto st = s.begin_object(); !st) return st;
        ValueMap map;
        for (;;) {
          auto key = s.next_key();
          if (!key) return fail(key.error());
          if (!*key) break;
          std::string name(**key);
          if (auto st = s.colon(); !st) return st;
          SevoValue v;
          if (auto st = read(s, v); !st) return fail(s.fail_in_container(st.error(), '}'));
          map.insert_or_assign(std::move(name), std::move(v));
        }
        out = SevoValue(std::move(map));
        return {};
      }
    }
    return {};
  }

  static void write(json::Writer& w, const SevoValue& v) {
    switch (v.kind()) {
      case SevoValue::Kind::Null:
        return w.null();
      case SevoValue::Kind::Bool:
        return w.boolean(*v.as_bool());
      case SevoValue::Kind::Double:
        return w.f64(*v.as_double());  // NaN and the infinities as null
      case SevoValue::Kind::I64:
        return w.i64(*v.as_i64());
      case SevoValue::Kind::Binary:
        w.begin_array();
        for (uint8_t b : v.as_binary()->get()) w.u64(b);
        return w.end_array();
      case SevoValue::Kind::String:
        return w.string(v.as_string()->get());
      case SevoValue::Kind::List:
        w.begin_array();
        for (const SevoValue& e : v.as_list()->get()) write(w, e);
        return w.end_array();
      case SevoValue::Kind::Map: {
        // Keys in byte order, so that equal maps give equal text.
        std::vector<const ValueMap::value_type*> entries;
        for (const auto& e : v.as_map()->get()) entries.push_back(&e);
        std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
        w.begin_object();
        for (const auto* e : entries) {
          w.key(e->first);
          write(w, e->second);
        }
        return w.end_object();
      }
      case SevoValue::Kind::Container:
        return w.string(v.as_container()->to_sevo_value_string());
    }
  }
};

// Position bytes as hex, two characters per byte. A pair is read the way an
// integer parser reads base 16: two hex digits, or "+" and one digit.
struct FractionalIndexCodec {
  static Status read(Source& s, support::Bytes& out) {
    auto text = read_text(s, "a string");
    if (!text) return fail(text.error());
    if (text->size() % 2 != 0) return refuse(s, "invalid fractional index hex length");
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    support::Bytes bytes;
    bytes.reserve(text->size() / 2);
    for (size_t i = 0; i < text->size(); i += 2) {
      const char a = (*text)[i], b = (*text)[i + 1];
      const int hi = a == '+' ? 0 : digit(a);
      const int lo = digit(b);
      if (hi < 0 || lo < 0) return refuse(s, "invalid fractional index hex: invalid digit found in string");
      bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    out = std::move(bytes);
    return {};
  }
  static void write(json::Writer& w, const support::Bytes& v) { w.string(bytes_to_hex(v)); }
};

// Members held in wider integers than the text allows.
struct U32Size {
  static Status read(Source& s, size_t& out) {
    auto v = json::read_unsigned(s, UINT32_MAX, "u32");
    if (!v) return fail(v.error());
    out = static_cast<size_t>(*v);
    return {};
  }
  static void write(json::Writer& w, size_t v) { w.u64(v); }
};
struct I32In64 {
  static Status read(Source& s, int64_t& out) {
    auto v = json::read_signed(s, INT32_MIN, INT32_MAX, "i32");
    if (!v) return fail(v.error());
    out = *v;
    return {};
  }
  static void write(json::Writer& w, int64_t v) { w.i64(v); }
};

using ValuesCodec = ListOf<SevoValue, ValueCodec>;

// ---- op contents ----

template <class T>
void* emplace_alt(JsonOpContent& c) {
  return &c.emplace<T>();
}

struct ContentVariant {
  std::string_view tag;
  size_t alt;                            // index in JsonOpContent
  void* (*emplace)(JsonOpContent&);
  std::optional<json::RecordCore> record;  // none: a variant without members
};

template <class T>
ContentVariant variant(std::string_view enum_name, std::string_view tag, std::string_view pretty,
                       std::vector<json::FieldDesc> fields) {
  return ContentVariant{tag, JsonOpContent(T{}).index(), &emplace_alt<T>,
                        json::RecordCore(json::variant_name(enum_name, pretty), json::kLenient, std::move(fields))};
}
template <class T>
ContentVariant unit_variant(std::string_view tag) {
  return ContentVariant{tag, JsonOpContent(T{}).index(), &emplace_alt<T>, std::nullopt};
}

// The contents of one container kind: objects tagged by "type".
struct ContentForm {
  ContentForm(std::string_view name, std::vector<ContentVariant> v) : variants(std::move(v)), tagged(std::string(name), "type", tags(variants)) {}

  static std::vector<std::string_view> tags(const std::vector<ContentVariant>& v) {
    std::vector<std::string_view> out;
    for (const auto& x : v) out.push_back(x.tag);
    return out;
  }
  const ContentVariant* find(size_t alt) const {
    for (const auto& v : variants) {
      if (v.alt == alt) return &v;
    }
    return nullptr;
  }

  std::vector<ContentVariant> variants;
  json::TaggedCore tagged;
};

namespace f {
using namespace json_op;
std::vector<json::FieldDesc> insert() {
  return {json::required<&ListInsert::pos, U32Size>("pos"), json::required<&ListInsert::value, ValuesCodec>("value")};
}
std::vector<json::FieldDesc> del() {
  return {json::required<&Delete::pos, I32In64>("pos"), json::required<&Delete::len, I32In64>("len"),
          json::required<&Delete::start_id, IdCodec>("start_id")};
}
template <class T>
std::vector<json::FieldDesc> tree_place() {
  return {json::required<&T::target, TreeIdCodec>("target"),
          json::required<&T::parent, OptionalOf<TreeID, TreeIdCodec>>("parent"),
          json::defaulted<&T::fractional_index, FractionalIndexCodec>("fractional_index")};
}
}  // namespace f

const ContentForm& list_form() {
  static const ContentForm form("ListOp", {variant<json_op::ListInsert>("ListOp", "insert", "Insert", f::insert()),
                                           variant<json_op::Delete>("ListOp", "delete", "Delete", f::del())});
  return form;
}

const ContentForm& movable_list_form() {
  using namespace json_op;
  static const ContentForm form(
      "MovableListOp",
      {variant<ListInsert>("MovableListOp", "insert", "Insert", f::insert()),
       variant<Delete>("MovableListOp", "delete", "Delete", f::del()),
       variant<MovableListMove>("MovableListOp", "move", "Move",
                                {json::required<&MovableListMove::from>("from"), json::required<&MovableListMove::to>("to"),
                                 json::required<&MovableListMove::elem_id, IdLpCodec>("elem_id")}),
       variant<MovableListSet>("MovableListOp", "set", "Set",
                               {json::required<&MovableListSet::elem_id, IdLpCodec>("elem_id"),
                                json::required<&MovableListSet::value, ValueCodec>("value")})});
  return form;
}

const ContentForm& map_form() {
  using namespace json_op;
  static const ContentForm form(
      "MapOp", {variant<MapInsert>("MapOp", "insert", "Insert",
                                   {json::required<&MapInsert::key>("key"), json::required<&MapInsert::value, ValueCodec>("value")}),
                variant<MapDelete>("MapOp", "delete", "Delete", {json::required<&MapDelete::key>("key")})});
  return form;
}

const ContentForm& text_form() {
  using namespace json_op;
  static const ContentForm form(
      "TextOp", {variant<TextInsert>("TextOp", "insert", "Insert",
                                     {json::required<&TextInsert::pos>("pos"), json::required<&TextInsert::text>("text")}),
                 variant<Delete>("TextOp", "delete", "Delete", f::del()),
                 variant<TextMark>("TextOp", "mark", "Mark",
                                   {json::required<&TextMark::start>("start"), json::required<&TextMark::end>("end"),
                                    json::required<&TextMark::style_key>("style_key"),
                                    json::required<&TextMark::style_value, ValueCodec>("style_value"),
                                    json::required<&TextMark::info>("info")}),
                 unit_variant<TextMarkEnd>("mark_end")});
  return form;
}

const ContentForm& tree_form() {
  using namespace json_op;
  static const ContentForm form(
      "TreeOp", {variant<TreeCreate>("TreeOp", "create", "Create", f::tree_place<TreeCreate>()),
                 variant<TreeMove>("TreeOp", "move", "Move", f::tree_place<TreeMove>()),
                 variant<TreeDelete>("TreeOp", "delete", "Delete", {json::required<&TreeDelete::target, TreeIdCodec>("target")})});
  return form;
}

const ContentForm* form_of(ContainerType t) {
  switch (t.kind()) {
    case ContainerType::Kind::List: return &list_form();
    case ContainerType::Kind::MovableList: return &movable_list_form();
    case ContainerType::Kind::Map: return &map_form();
    case ContainerType::Kind::Text: return &text_form();
    case ContainerType::Kind::Tree: return &tree_form();
    default: return nullptr;  // counter and unknown: FutureOpWrapper
  }
}

struct ContentSlot {
  const ContentForm* form;
  JsonOpContent* content;
};

Status read_content_variant(size_t index, Source& rest, void* p) {
  auto* slot = static_cast<ContentSlot*>(p);
  const ContentVariant& v = slot->form->variants[index];
  void* obj = v.emplace(*slot->content);
  if (!v.record) return json::read_unit_variant(rest);
  return v.record->read(rest, obj);
}

// ---- counter and unknown contents ----

const json::RecordCore& unknown_value_record() {
  static const json::RecordCore record(json::variant_name("OwnedFutureValue", "Unknown"), json::kLenient,
                                       {json::required<&OwnedValue::kind>("kind"), json::required<&OwnedValue::data>("data")});
  return record;
}

using FutureValue = std::variant<int64_t, double, OwnedValue>;
constexpr std::string_view kValueTags = "one of `i64`, `f64`, `unknown`";

// The value's content under the tag "value_type" names.
Status read_tagged_value(std::string_view tag, Source& s, FutureValue& out) {
  if (tag == "i64") {
    auto v = json::read_signed(s, INT64_MIN, INT64_MAX, "i64");
    if (!v) return fail(v.error());
    out = *v;
    return {};
  }
  if (tag == "f64") {
    auto v = json::read_double(s);
    if (!v) return fail(v.error());
    out = *v;
    return {};
  }
  if (tag == "unknown") return unknown_value_record().read(s, &out.emplace<OwnedValue>());
  return fail(json::unknown_variant(tag, std::string(kValueTags)));
}

// The members of a FutureOpWrapper, or of a bare value when `wrapped` is
// false: "value_type" and "value" in any order, other keys passed over.
Status read_future_object(Source& s, json_op::Future& out, bool wrapped) {
  if (auto st = s.begin_object(); !st) return st;
  std::optional<std::string> tag;
  std::optional<json::Held> value;
  bool have_prop = false, have_type = false;
  for (;;) {
    auto key = s.next_key();
    if (!key) return fail(key.error());
    if (!*key) break;
    const std::string_view name = **key;
    if (wrapped && name == "prop") {
      if (have_prop) return fail(json::duplicate_field("prop"));
      have_prop = true;
      auto v = json::read_signed(s, INT32_MIN, INT32_MAX, "i32");
      if (!v) return fail(v.error());
      out.prop = static_cast<int32_t>(*v);
    } else if (wrapped && name == "type") {
      if (have_type) return fail(json::duplicate_field("type"));
      have_type = true;
      auto k = s.peek();
      if (!k) return fail(k.error());
      if (*k == Kind::kString) {
        auto t = s.read_string();
        if (!t) return fail(t.error());
        if (*t != "counter" && *t != "unknown") return fail(json::unknown_variant(*t, "`counter` or `unknown`"));
        out.is_counter = *t == "counter";
      } else if (*k == Kind::kNumber) {
        auto n = s.read_number();
        if (!n) return fail(n.error());
        if (n->kind != json::Number::Kind::kUnsigned) {
          return fail(json::invalid_type(n->describe(), "variant identifier"));
        }
        if (n->u > 1) return fail(json::invalid_value(n->describe(), "variant index 0 <= i < 2"));
        out.is_counter = n->u == 0;
      } else {
        return fail(s.invalid_type_here("variant identifier"));
      }
    } else if (name == "value_type") {
      if (tag) return fail(json::duplicate_field("value_type"));
      std::string t;
      if (auto st = json::read_string_into(s, t); !st) return st;
      tag = std::move(t);
    } else if (name == "value") {
      if (value) return fail(json::duplicate_field("value"));
      auto h = s.hold_value();
      if (!h) return fail(h.error());
      value = std::move(*h);
    } else {
      if (auto st = s.skip_value(); !st) return st;
    }
  }
  if (wrapped && !have_prop) return fail(json::missing_field("prop"));
  if (wrapped && !have_type) return fail(json::missing_field("type"));
  if (!tag) return fail(json::missing_field("value_type"));
  if (!value) return fail(json::missing_field("value"));
  json::HeldSource content(*value, kDialect, Source::Origin::kHeld);
  return read_tagged_value(*tag, content, out.value);
}

// A bare value in its array form: [tag, content].
Status read_future_array(Source& s, json_op::Future& out) {
  if (auto st = s.begin_array(); !st) return st;
  const size_t n = s.remaining();
  if (n != 2) return fail(json::invalid_length(n, "tuple of 2 elements"));
  auto more = s.next_element();
  if (!more) return fail(more.error());
  std::string tag;
  if (auto st = json::read_string_into(s, tag); !st) return st;
  more = s.next_element();
  if (!more) return fail(more.error());
  if (auto st = read_tagged_value(tag, s, out.value); !st) return st;
  more = s.next_element();
  if (!more) return fail(more.error());
  return {};
}

Status read_future(const json::Held& held, bool counter_container, JsonOpContent& out) {
  json_op::Future future;
  json::HeldSource s(held, kDialect, Source::Origin::kHeld);
  auto k = s.peek();
  if (!k) return fail(k.error());
  Status st = *k == Kind::kObject ? read_future_object(s, future, true)
                                  : Status(fail(s.invalid_type_here("struct FutureOpWrapper")));
  if (!st && counter_container) {
    // A counter op may also be written as its bare value.
    future = json_op::Future{0, true, {}};
    json::HeldSource bare(held, kDialect, Source::Origin::kHeld);
    k = bare.peek();
    if (!k) return fail(k.error());
    Status second = *k == Kind::kObject  ? read_future_object(bare, future, false)
                    : *k == Kind::kArray ? read_future_array(bare, future)
                                         : Status(fail(json::Error("")));
    if (!second) return fail(json::untagged_mismatch("OwnedValue"));
    st = second;
  }
  if (!st) return st;
  out = std::move(future);
  return {};
}

void write_future(json::Writer& w, const json_op::Future& f) {
  w.begin_object();
  w.key("prop");
  w.i64(f.prop);
  w.key("type");
  w.string(f.is_counter ? "counter" : "unknown");
  w.key("value_type");
  if (const auto* i = std::get_if<int64_t>(&f.value)) {
    w.string("i64");
    w.key("value");
    w.i64(*i);
  } else if (const auto* d = std::get_if<double>(&f.value)) {
    w.string("f64");
    w.key("value");
    w.f64(*d);
  } else {
    w.string("unknown");
    w.key("value");
    unknown_value_record().write(w, &std::get<OwnedValue>(f.value));
  }
  w.end_object();
}

// ---- ops, changes, documents ----

// An op as read before its content: the content's form depends on the
// container, which may come after it.
struct HeldOp {
  ContainerID container = ContainerID::root("", ContainerType::Map);
  json::Held content;
  Counter counter = 0;
};

struct HoldCodec {
  static Status read(Source& s, json::Held& out) {
    auto h = s.hold_value();
    if (!h) return fail(h.error());
    out = std::move(*h);
    return {};
  }
  static void write(json::Writer& w, const json::Held&) { w.null(); }  // held ops are never written
};

const json::Record<HeldOp>& held_op_record() {
  static const json::Record<HeldOp> record(json::struct_name("Op"), json::kLenient,
                                           {json::required<&HeldOp::container, ContainerCodec>("container"),
                                            json::required<&HeldOp::content, HoldCodec>("content"),
                                            json::required<&HeldOp::counter>("counter")});
  return record;
}

Status read_content(const ContainerID& container, const json::Held& held, JsonOpContent& out) {
  const ContainerType type = container.container_type();
  const ContentForm* form = form_of(type);
  if (!form) return read_future(held, type.kind() == ContainerType::Kind::Counter, out);
  json::HeldSource s(held, kDialect, Source::Origin::kHeld);
  ContentSlot slot{form, &out};
  return form->tagged.read(s, &slot, &read_content_variant);
}

void write_content(json::Writer& w, ContainerType type, const JsonOpContent& content) {
  if (const auto* future = std::get_if<json_op::Future>(&content)) return write_future(w, *future);
  const ContentForm* form = form_of(type);
  const ContentVariant* v = form ? form->find(content.index()) : nullptr;
  support::check(v != nullptr, "op content does not fit its container type");
  w.begin_object();
  w.key("type");
  w.string(v->tag);
  if (v->record) std::visit([&](const auto& alt) { v->record->write_members(w, &alt); }, content);
  w.end_object();
}

struct OpCodec {
  static Status read(Source& s, JsonOp& out) {
    HeldOp held;
    if (auto st = held_op_record().read(s, held); !st) return st;
    if (auto st = read_content(held.container, held.content, out.content); !st) return fail(s.locate(st.error()));
    out.container = std::move(held.container);
    out.counter = held.counter;
    return {};
  }
  static void write(json::Writer& w, const JsonOp& op) {
    w.begin_object();
    w.key("container");
    ContainerCodec::write(w, op.container);
    w.key("content");
    write_content(w, op.container.container_type(), op.content);
    w.key("counter");
    w.i64(op.counter);
    w.end_object();
  }
};

const json::Record<JsonChange>& change_record() {
  static const json::Record<JsonChange> record(
      json::struct_name("JsonChange"), json::kLenient,
      {json::required<&JsonChange::id, IdCodec>("id"), json::required<&JsonChange::timestamp>("timestamp"),
       json::required<&JsonChange::deps, ListOf<ID, DepCodec>>("deps"), json::required<&JsonChange::lamport>("lamport"),
       json::optional<&JsonChange::msg>("msg"), json::required<&JsonChange::ops, ListOf<JsonOp, OpCodec>>("ops")});
  return record;
}

struct ChangeCodec {
  static Status read(Source& s, JsonChange& out) { return change_record().read(s, out); }
  static void write(json::Writer& w, const JsonChange& v) { change_record().write(w, v); }
};

const json::Record<JsonSchema>& schema_record() {
  static const json::Record<JsonSchema> record(
      json::struct_name("JsonSchema"), json::kLenient,
      {json::required<&JsonSchema::schema_version>("schema_version"),
       json::required<&JsonSchema::start_version, StartVersionCodec>("start_version"),
       json::required<&JsonSchema::peers, OptionalOf<std::vector<PeerID>, ListOf<PeerID, PeerCodec>>>("peers"),
       json::required<&JsonSchema::changes, ListOf<JsonChange, ChangeCodec>>("changes")});
  return record;
}

}  // namespace

support::Result<JsonSchema, support::json::Error> json_schema_from_text(std::string_view text) {
  json::TextSource src(text, kDialect);
  JsonSchema out;
  if (auto st = schema_record().read(src, out); !st) return fail(st.error());
  if (auto st = src.finish(); !st) return fail(st.error());
  return out;
}

std::string json_schema_to_text(const JsonSchema& schema) {
  json::Writer w;
  schema_record().write(w, schema);
  return w.take();
}

}  // namespace sevo
