#include "oplog/json_schema.h"

#include <algorithm>
#include <limits>

#include "common/utf8.h"
#include "oplog/utf8_walk.h"
#include "support/fatal.h"

namespace sevo {

uint64_t PeerRegister::register_peer(PeerID peer) {
  auto it = std::find(peers_.begin(), peers_.end(), peer);
  if (it != peers_.end()) return static_cast<uint64_t>(it - peers_.begin());
  peers_.push_back(peer);
  return peers_.size() - 1;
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

size_t op_len(const JsonOpContent& c) {
  if (const auto* ins = std::get_if<json_op::ListInsert>(&c)) return ins->value.size();
  if (const auto* txt = std::get_if<json_op::TextInsert>(&c)) return utf8_count_scalars(txt->text);
  if (const auto* del = std::get_if<json_op::Delete>(&c)) {
    return del->len < 0 ? static_cast<size_t>(-(del->len + 1)) + 1 : static_cast<size_t>(del->len);
  }
  return 1;
}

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

// A value that creates a child container must name the op's own atom.
support::Result<SevoValue, SevoError> check_created(const PeerTable& table, SevoValue v, ID atom) {
  const ContainerID* c = v.as_container();
  if (!c) return v;
  if (c->is_root()) return fail(decode_err("invalid json container id: created child containers must be normal"));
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
      auto v = check_created(table, std::move(c.value[k]), ID{change_peer, counter + static_cast<Counter>(k)});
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
    auto v = check_created(table, std::move(c.value), ID{change_peer, counter});
    if (!v) return fail(v.error());
    return InnerContent{InnerListOp{InnerListOp::Set{IdLp{*peer, c.elem_id.lamport}, std::move(*v)}}};
  }
  support::Result<InnerContent, SevoError> operator()(json_op::MapInsert& c) const {
    auto v = check_created(table, std::move(c.value), ID{change_peer, counter});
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
    OwnedValue owned;
    if (const auto* o = std::get_if<OwnedValue>(&c.value)) owned = *o;
    return InnerContent{FutureContent{FutureUnknown{c.prop, std::make_shared<const OwnedValue>(std::move(owned))}}};
  }
};

}  // namespace

support::Result<std::vector<Change>, SevoError> decode_json_changes(JsonSchema schema, const SharedArena& arena) {
  if (schema.schema_version != 1) {
    return fail(decode_err("unsupported json schema version: expected 1, got " + std::to_string(schema.schema_version)));
  }
  for (ID id : schema.start_version) {
    if (id.counter < 0) return fail(negative("start version id"));
  }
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

}  // namespace sevo
