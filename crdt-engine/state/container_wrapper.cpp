#include "sevo/state/container_wrapper.h"

#include <algorithm>

#include "sevo/richtext/chunk.h"
#include "support/fatal.h"
#include "support/varint.h"

namespace sevo {
namespace {

SevoError header_error() { return SevoError::decode_error("Decode container state failed"); }

template <class T>
State boxed(T&& state) {
  return State(std::make_unique<std::decay_t<T>>(std::forward<T>(state)));
}

}  // namespace

ContainerWrapper::ContainerWrapper(State state, const SharedArena& arena) : slot_(std::move(state)) {
  ContainerIdx idx = std::get<State>(slot_).idx();
  // Only a container whose chain up to a root is known has a parent to ask
  // for; the arena stops on one it cannot resolve.
  if (arena.container_depth(idx)) {
    if (auto parent = arena.get_parent(idx)) parent_ = arena.get_container_id(*parent);
  }
  depth_ = arena.container_depth(idx).value_or(0);
  // The index keeps only four bits of an unknown kind's code; the id keeps it whole.
  auto id = arena.get_container_id(idx);
  kind_ = id ? id->container_type() : idx.get_type();
  flushed_ = false;
}

ContainerWrapper::ContainerWrapper(Header h, SharedBytes bytes)
    : slot_(Lazy{h.value_offset, std::nullopt, std::monostate{}, std::move(bytes)}),
      parent_(std::move(h.parent)),
      depth_(h.depth),
      kind_(h.kind),
      flushed_(true) {}

support::Result<ContainerWrapper::Header, SevoError> ContainerWrapper::parse_header(ByteView bytes) {
  support::ByteReader in(bytes);
  auto kind = in.u8();
  if (!kind) return support::fail(header_error());
  auto depth = in.uleb();
  if (!depth) return support::fail(header_error());
  auto flag = in.u8();
  if (!flag || *flag > 1) return support::fail(header_error());
  Header h;
  h.kind = ContainerType::from_byte(*kind);
  h.depth = static_cast<size_t>(*depth);
  if (*flag == 1) {
    auto parent = ContainerID::read_compact(in);
    if (!parent) return support::fail(header_error());
    h.parent = std::move(*parent);
  }
  h.value_offset = in.position();
  return h;
}

support::Result<ContainerWrapper, SevoError> ContainerWrapper::try_new_from_bytes(SharedBytes bytes) {
  auto h = parse_header(bytes.view());
  if (!h) return support::propagate(std::move(h));
  return ContainerWrapper(std::move(*h), std::move(bytes));
}

support::Result<std::optional<ContainerID>, SevoError> ContainerWrapper::decode_parent(ByteView bytes) {
  auto h = parse_header(bytes);
  if (!h) return support::propagate(std::move(h));
  return std::move(h->parent);
}

SharedBytes ContainerWrapper::encode() const {
  if (const auto* lazy = std::get_if<Lazy>(&slot_)) {
    if (!flushed_) support::fatal("internal error: lazy container should be flushed");
    return lazy->bytes;
  }
  support::Bytes out;
  out.push_back(kind_.to_byte());
  support::write_uleb(out, depth_);
  if (parent_) {
    out.push_back(1);
    parent_->write_compact(out);
  } else {
    out.push_back(0);
  }
  std::get<State>(slot_).encode_body(out);
  return SharedBytes(std::move(out));
}

bool ContainerWrapper::is_value_decoded() const {
  if (const auto* lazy = std::get_if<Lazy>(&slot_)) return !std::holds_alternative<std::monostate>(lazy->value);
  return true;
}

std::optional<size_t> ContainerWrapper::lazy_len() const {
  if (const auto* lazy = std::get_if<Lazy>(&slot_)) return lazy->bytes.size();
  return std::nullopt;
}

support::Result<void, SevoError> ContainerWrapper::ensure_value_decoded(const DecodeContext& ctx) {
  auto* lazy = std::get_if<Lazy>(&slot_);
  if (lazy == nullptr || !std::holds_alternative<std::monostate>(lazy->value)) return {};
  ByteView body = lazy->bytes.view().subspan(lazy->value_offset);
  using Decoded = support::Result<std::pair<SevoValue, ByteView>, SevoError>;
  Decoded decoded = support::fail(header_error());
  switch (kind_.kind()) {
    case ContainerType::Kind::Tree: {
      auto tree = TreeState::decode_snapshot_fast(ctx.idx, body, ctx.peer);
      if (!tree) return support::propagate(std::move(tree));
      slot_ = boxed(std::move(*tree));
      return {};
    }
    case ContainerType::Kind::Unknown:
      lazy->value = SevoValue();
      lazy->state_offset = lazy->value_offset;
      return {};
    case ContainerType::Kind::Text: decoded = RichtextState::decode_value(body); break;
    case ContainerType::Kind::Map: decoded = MapState::decode_value(body); break;
    case ContainerType::Kind::List: decoded = ListState::decode_value(body); break;
    case ContainerType::Kind::MovableList: decoded = MovableListState::decode_value(body); break;
    case ContainerType::Kind::Counter: decoded = CounterState::decode_value(body); break;
  }
  if (!decoded) return support::propagate(std::move(decoded));
  auto& [value, rest] = *decoded;
  size_t state_offset = lazy->bytes.size() - rest.size();
  switch (kind_.kind()) {
    case ContainerType::Kind::Text: {
      const SevoStringValue* s = value.as_string();
      if (s == nullptr) support::fatal("internal error: decoded text value should be a string");
      richtext::TextLens lens = richtext::count_text(s->get());
      lazy->value = TextValue{value, lens.unicode, lens.utf16};
      break;
    }
    case ContainerType::Kind::Map: {
      MapCache cache;
      if (const SevoMapValue* m = value.as_map()) {
        for (const auto& [k, v] : m->get()) cache.entries.emplace(k, v);
      }
      cache.map = value;
      lazy->value = std::move(cache);
      break;
    }
    default: lazy->value = value; break;
  }
  lazy->state_offset = state_offset;
  return {};
}

support::Result<void, SevoError> ContainerWrapper::ensure_state_decoded(const DecodeContext& ctx) {
  if (is_decoded()) return {};
  SUPPORT_TRY(ensure_value_decoded(ctx));
  if (is_decoded()) return {};  // a tree decodes whole with its value
  auto& lazy = std::get<Lazy>(slot_);
  SevoValue value;
  if (const auto* v = std::get_if<SevoValue>(&lazy.value)) value = *v;
  if (const auto* t = std::get_if<TextValue>(&lazy.value)) value = t->text;
  if (const auto* m = std::get_if<MapCache>(&lazy.value)) value = m->map;
  ByteView rest = lazy.bytes.view().subspan(*lazy.state_offset);
  auto fail_with = [](auto&& r) { return support::propagate(std::move(r)); };
  switch (kind_.kind()) {
    case ContainerType::Kind::List: {
      auto s = ListState::decode_snapshot_fast(ctx.idx, value, rest);
      if (!s) return fail_with(s);
      slot_ = boxed(std::move(*s));
      break;
    }
    case ContainerType::Kind::MovableList: {
      auto s = MovableListState::decode_snapshot_fast(ctx.idx, value, rest);
      if (!s) return fail_with(s);
      slot_ = boxed(std::move(*s));
      break;
    }
    case ContainerType::Kind::Map: {
      auto s = MapState::decode_snapshot_fast(ctx.idx, value, rest);
      if (!s) return fail_with(s);
      slot_ = boxed(std::move(*s));
      break;
    }
    case ContainerType::Kind::Counter: {
      auto s = CounterState::decode_snapshot_fast(ctx.idx, value, rest);
      if (!s) return fail_with(s);
      slot_ = boxed(std::move(*s));
      break;
    }
    case ContainerType::Kind::Text: {
      auto s = RichtextState::decode_snapshot_fast(ctx.idx, value, rest, *ctx.config);
      if (!s) return fail_with(s);
      slot_ = State(std::move(*s));
      break;
    }
    case ContainerType::Kind::Unknown: {
      ByteView body = lazy.bytes.view().subspan(lazy.value_offset);
      slot_ = State(UnknownKindState{UnknownState(ctx.idx), support::Bytes(body.begin(), body.end())});
      break;
    }
    case ContainerType::Kind::Tree: support::fatal("internal error: a tree decodes with its value");
  }
  return {};
}

support::Result<const State*, SevoError> ContainerWrapper::get_state(const DecodeContext& ctx) {
  SUPPORT_TRY(ensure_state_decoded(ctx));
  return &std::get<State>(slot_);
}

support::Result<State*, SevoError> ContainerWrapper::get_state_mut(const DecodeContext& ctx) {
  SUPPORT_TRY(ensure_state_decoded(ctx));
  flushed_ = false;
  return &std::get<State>(slot_);
}

support::Result<SevoValue, SevoError> ContainerWrapper::try_get_value(const DecodeContext& ctx) {
  SUPPORT_TRY(ensure_value_decoded(ctx));
  if (const State* s = decoded_state()) return s->get_value();
  const auto& lazy = std::get<Lazy>(slot_);
  if (const auto* v = std::get_if<SevoValue>(&lazy.value)) return *v;
  if (const auto* t = std::get_if<TextValue>(&lazy.value)) return t->text;
  return std::get<MapCache>(lazy.value).map;
}

support::Result<SevoValue, SevoError> ContainerWrapper::peek_value(const DecodeContext& ctx) const {
  if (const State* s = decoded_state()) return s->get_value();
  const auto& lazy = std::get<Lazy>(slot_);
  if (const auto* v = std::get_if<SevoValue>(&lazy.value)) return *v;
  if (const auto* t = std::get_if<TextValue>(&lazy.value)) return t->text;
  if (const auto* m = std::get_if<MapCache>(&lazy.value)) return m->map;
  auto temp = try_new_from_bytes(lazy.bytes);
  if (!temp) return support::propagate(std::move(temp));
  return temp->try_get_value(ctx);
}

size_t ContainerWrapper::list_len(const DecodeContext& ctx) {
  if (const State* s = decoded_state()) {
    if (const auto* l = s->as<ListState>()) return l->len();
    if (const auto* m = s->as<MovableListState>()) return m->user_len();
    return 0;
  }
  auto v = try_get_value(ctx);
  const SevoListValue* list = v ? v->as_list() : nullptr;
  return list ? list->get().size() : 0;
}

std::optional<SevoValue> ContainerWrapper::list_get(const DecodeContext& ctx, size_t index) {
  if (const State* s = decoded_state()) {
    if (const auto* l = s->as<ListState>()) {
      const SevoValue* v = l->get(index);
      return v ? std::optional<SevoValue>(*v) : std::nullopt;
    }
    if (const auto* m = s->as<MovableListState>()) return m->get(index, ListIndexKind::User);
    return std::nullopt;
  }
  auto v = try_get_value(ctx);
  const SevoListValue* list = v ? v->as_list() : nullptr;
  if (list == nullptr || index >= list->get().size()) return std::nullopt;
  return list->get()[index];
}

std::vector<SevoValue> ContainerWrapper::list_values(const DecodeContext& ctx) {
  if (const State* s = decoded_state()) {
    if (s->as<ListState>() == nullptr && s->as<MovableListState>() == nullptr) return {};
  }
  auto v = try_get_value(ctx);
  const SevoListValue* list = v ? v->as_list() : nullptr;
  return list ? list->get() : std::vector<SevoValue>{};
}

size_t ContainerWrapper::map_len(const DecodeContext& ctx) {
  if (!ensure_value_decoded(ctx)) return 0;
  if (const State* s = decoded_state()) {
    const auto* m = s->as<MapState>();
    return m ? m->present_count() : 0;
  }
  const auto* cache = std::get_if<MapCache>(&std::get<Lazy>(slot_).value);
  return cache ? cache->entries.size() : 0;
}

std::optional<SevoValue> ContainerWrapper::map_get(const DecodeContext& ctx, std::string_view key) {
  if (!ensure_value_decoded(ctx)) return std::nullopt;
  if (const State* s = decoded_state()) {
    const auto* m = s->as<MapState>();
    const SevoValue* v = m ? m->get(key) : nullptr;
    return v ? std::optional<SevoValue>(*v) : std::nullopt;
  }
  const auto* cache = std::get_if<MapCache>(&std::get<Lazy>(slot_).value);
  if (cache == nullptr) return std::nullopt;
  auto it = cache->entries.find(std::string(key));
  if (it == cache->entries.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<InternalString, SevoValue>> ContainerWrapper::map_entries(const DecodeContext& ctx) {
  std::vector<std::pair<InternalString, SevoValue>> out;
  if (!ensure_value_decoded(ctx)) return out;
  if (const State* s = decoded_state()) {
    if (const auto* m = s->as<MapState>()) {
      m->entries().for_each([&](const InternalString& k, const MapValue& v) {
        if (v.value) out.emplace_back(k, *v.value);
      });
    }
    return out;
  }
  if (const auto* cache = std::get_if<MapCache>(&std::get<Lazy>(slot_).value)) {
    for (const auto& [k, v] : cache->entries) out.emplace_back(InternalString(k), v);
  }
  return out;
}

std::vector<InternalString> ContainerWrapper::map_keys(const DecodeContext& ctx) {
  std::vector<InternalString> keys;
  for (auto& [k, v] : map_entries(ctx)) keys.push_back(std::move(k));
  return keys;
}

std::optional<size_t> ContainerWrapper::text_unicode_len(const DecodeContext& ctx) {
  if (!ensure_value_decoded(ctx)) return std::nullopt;
  if (State* s = std::get_if<State>(&slot_)) {
    auto* t = s->as<RichtextState>();
    if (t == nullptr) return std::nullopt;
    return static_cast<size_t>(t->core().len_unicode());
  }
  const auto* text = std::get_if<TextValue>(&std::get<Lazy>(slot_).value);
  return text ? std::optional<size_t>(text->unicode) : std::nullopt;
}

std::optional<size_t> ContainerWrapper::text_utf8_len(const DecodeContext& ctx) {
  if (!ensure_value_decoded(ctx)) return std::nullopt;
  if (State* s = std::get_if<State>(&slot_)) {
    auto* t = s->as<RichtextState>();
    if (t == nullptr) return std::nullopt;
    return static_cast<size_t>(t->core().len(richtext::PositionUnit::Bytes));
  }
  const auto* text = std::get_if<TextValue>(&std::get<Lazy>(slot_).value);
  return text ? std::optional<size_t>(text->text.as_string()->get().size()) : std::nullopt;
}

std::optional<size_t> ContainerWrapper::text_utf16_len(const DecodeContext& ctx) {
  if (!ensure_value_decoded(ctx)) return std::nullopt;
  if (State* s = std::get_if<State>(&slot_)) {
    auto* t = s->as<RichtextState>();
    if (t == nullptr) return std::nullopt;
    return static_cast<size_t>(t->core().len(richtext::PositionUnit::Utf16));
  }
  const auto* text = std::get_if<TextValue>(&std::get<Lazy>(slot_).value);
  return text ? std::optional<size_t>(text->utf16) : std::nullopt;
}

bool ContainerWrapper::is_known_empty() const {
  SevoValue value;
  if (const State* s = decoded_state()) {
    if (s->is_unknown()) return false;
    value = s->get_value();
  } else {
    const auto& lazy = std::get<Lazy>(slot_);
    if (std::holds_alternative<std::monostate>(lazy.value) || kind_.is_unknown()) return false;
    if (const auto* v = std::get_if<SevoValue>(&lazy.value)) value = *v;
    if (const auto* t = std::get_if<TextValue>(&lazy.value)) value = t->text;
    if (const auto* m = std::get_if<MapCache>(&lazy.value)) return m->entries.empty();
  }
  if (const auto* d = value.as_double()) return *d == 0.0;
  if (const auto* s = value.as_string()) return s->get().empty();
  if (const auto* l = value.as_list()) return l->get().empty();
  if (const auto* m = value.as_map()) return m->get().empty();
  return false;
}

}  // namespace sevo
