#include "sevo/handlers/text_handler.h"

#include <cstdio>
#include <limits>
#include <shared_mutex>

#include "sevo/diff/text_diff.h"
#include "sevo/handlers/handler.h"
#include "sevo/richtext/text_update.h"

namespace sevo {
namespace {

using richtext::PositionUnit;

PositionUnit to_unit(TextPosUnit u) { return static_cast<PositionUnit>(static_cast<uint8_t>(u)); }

SevoError misuse_inner_state() { return SevoError::misuse_detached_container("inner_state"); }

size_t saturating_add(size_t a, size_t b) {
  return b > std::numeric_limits<size_t>::max() - a ? std::numeric_limits<size_t>::max() : a + b;
}

// ---- the plain value: a string without anchors ----

size_t unit_len_of_char(uint32_t cp, TextPosUnit u) {
  switch (u) {
    case TextPosUnit::Utf8:
      return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    case TextPosUnit::Utf16:
      return cp >= 0x10000 ? 2 : 1;
    default:
      return 1;
  }
}

// Decodes the scalar at byte i of valid UTF-8 and advances i.
uint32_t next_char(std::string_view s, size_t& i) {
  uint8_t b = static_cast<uint8_t>(s[i]);
  size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

size_t plain_len(std::string_view s, TextPosUnit u) {
  if (u == TextPosUnit::Utf8) return s.size();
  size_t n = 0;
  for (size_t i = 0; i < s.size();) n += unit_len_of_char(next_char(s, i), u);
  return n;
}

// The number of characters that end at or before `index` in unit `u`; none
// past the end.
std::optional<size_t> plain_char_index(std::string_view s, size_t index, TextPosUnit u) {
  size_t pos = 0;
  size_t chars = 0;
  for (size_t i = 0; i < s.size();) {
    size_t w = unit_len_of_char(next_char(s, i), u);
    if (pos + w > index) return index >= pos ? std::optional<size_t>(chars) : std::nullopt;
    pos += w;
    ++chars;
  }
  if (index > pos) return std::nullopt;
  return chars;
}

// The position in unit `u` of the character index; also its byte offset.
std::optional<std::pair<size_t, size_t>> plain_unit_index(std::string_view s, size_t chars, TextPosUnit u) {
  size_t pos = 0;
  size_t i = 0;
  for (size_t c = 0; c < chars; ++c) {
    if (i >= s.size()) return std::nullopt;
    pos += unit_len_of_char(next_char(s, i), u);
  }
  return std::make_pair(pos, i);
}

std::string plain_string(const BasicHandler& basic) {
  SevoValue v = basic.get_value();
  const auto* s = v.as_string();
  return s ? s->get() : std::string();
}

std::optional<std::map<std::string, SevoValue>> attributes_of(const richtext::StyleMeta& meta) {
  SevoValue v = meta.to_value();
  const auto* map = v.as_map();
  if (!map || map->get().empty()) return std::nullopt;
  return std::map<std::string, SevoValue>(map->get().begin(), map->get().end());
}

}  // namespace

template <class F>
auto TextHandler::read_state(F&& f) const -> std::optional<std::invoke_result_t<F, richtext::RichtextState&>> {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    return f(record().value.state);
  }
  if (!basic().is_state_decoded()) return std::nullopt;
  auto r = basic().with_state([&](State& s) { return f(s.as<RichtextState>()->core()); });
  if (!r) return std::nullopt;
  return std::move(*r);
}

TextHandler TextHandler::new_detached() { return TextHandler(std::make_shared<Record>()); }

ContainerID TextHandler::id() const {
  return is_attached() ? basic().id() : detached_placeholder_id(ContainerType::Text);
}

std::string TextHandler::debug() const {
  return is_attached() ? "TextHandler(" + basic().id().debug() + ")" : "TextHandler(Unattached)";
}

// ---- lengths and positions ----

size_t TextHandler::len(TextPosUnit unit) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    return record().value.state.len(to_unit(unit));
  }
  if (unit == TextPosUnit::Entity) {
    auto r = basic().with_state([](State& s) { return s.as<RichtextState>()->core().len_entity(); });
    return r ? *r : 0;
  }
  return basic().doc()->with_state([&](DocState& state) -> size_t {
    switch (unit) {
      case TextPosUnit::Utf8:
        return state.container_text_len(basic().idx(), 0);
      case TextPosUnit::Utf16:
        return state.container_text_len(basic().idx(), 2);
      default:
        return state.container_text_unicode_len(basic().idx());
    }
  });
}

std::optional<size_t> TextHandler::convert_pos(size_t index, TextPosUnit from, TextPosUnit to) const {
  if (from == to) return index;
  if (from == TextPosUnit::Entity || to == TextPosUnit::Entity) return std::nullopt;
  auto from_state = read_state([&](richtext::RichtextState& st) -> std::optional<size_t> {
    if (index > st.len(to_unit(from))) return std::nullopt;
    uint64_t ev = st.to_event_index(index, to_unit(from));
    if (to == TextPosUnit::Unicode || to == TextPosUnit::Event) return ev;
    if (ev > st.len_unicode()) return std::nullopt;
    return st.unicode_index_to_unit(ev, to_unit(to));
  });
  if (from_state) return *from_state;
  std::string s = plain_string(basic());
  auto chars = plain_char_index(s, index, from);
  if (!chars) return std::nullopt;
  auto out = plain_unit_index(s, *chars, to);
  if (!out) return std::nullopt;
  return out->first;
}

support::Result<void, SevoError> TextHandler::check_char_boundary(size_t pos, TextPosUnit unit) const {
  if (unit != TextPosUnit::Utf8 && unit != TextPosUnit::Utf16) return {};
  size_t l = len(unit);
  if (pos > l || l == len_unicode()) return {};
  auto u = convert_pos(pos, unit, TextPosUnit::Unicode);
  std::optional<size_t> back = u ? convert_pos(*u, TextPosUnit::Unicode, unit) : std::nullopt;
  if (back && *back == pos) return {};
  return support::fail(unit == TextPosUnit::Utf8 ? SevoError::utf8_in_unicode_code_point(pos)
                                                 : SevoError::utf16_in_unicode_code_point(pos));
}

// ---- reads ----

support::Result<std::string, SevoError> TextHandler::slice(size_t start, size_t end, TextPosUnit unit) const {
  if (end < start) return support::fail(SevoError::end_index_less_than_start_index(start, end));
  if (start == end) return std::string();
  auto read = [&](richtext::RichtextState& st) -> support::Result<std::string, SevoError> {
    size_t l = st.len(to_unit(unit));
    if (end > l) return support::fail(out_of_bound(end, l));
    uint64_t s = st.to_event_index(start, to_unit(unit));
    uint64_t e = st.to_event_index(end, to_unit(unit));
    return st.text_of_unicode_range(s, e - s);
  };
  if (!is_attached() || unit == TextPosUnit::Entity || basic().is_state_decoded()) {
    if (!is_attached()) return *read_state(read);
    auto r = basic().with_state([&](State& st) { return read(st.as<RichtextState>()->core()); });
    if (!r) return support::propagate(std::move(r));
    return std::move(*r);
  }
  std::string s = plain_string(basic());
  size_t l = plain_len(s, unit);
  if (end > l) return support::fail(out_of_bound(end, l));
  auto a = plain_unit_index(s, *plain_char_index(s, start, unit), TextPosUnit::Utf8);
  auto b = plain_unit_index(s, *plain_char_index(s, end, unit), TextPosUnit::Utf8);
  return s.substr(a->second, b->second - a->second);
}

support::Result<char32_t, SevoError> TextHandler::char_at(size_t pos, TextPosUnit unit) const {
  auto read = [&](richtext::RichtextState& st) -> support::Result<char32_t, SevoError> {
    size_t l = st.len(to_unit(unit));
    if (pos >= l) return support::fail(out_of_bound(pos, l));
    auto c = st.char_at_event_index(st.to_event_index(pos, to_unit(unit)));
    if (!c) return support::fail(out_of_bound(pos, l));
    return *c;
  };
  if (!is_attached()) return *read_state(read);
  if (unit == TextPosUnit::Entity || basic().is_state_decoded()) {
    auto r = basic().with_state([&](State& st) { return read(st.as<RichtextState>()->core()); });
    if (!r) return support::propagate(std::move(r));
    return std::move(*r);
  }
  std::string s = plain_string(basic());
  size_t l = plain_len(s, unit);
  if (pos >= l) return support::fail(out_of_bound(pos, l));
  auto chars = plain_char_index(s, pos, unit);
  auto at = chars ? plain_unit_index(s, *chars, TextPosUnit::Utf8) : std::nullopt;
  if (!at || at->second >= s.size()) return support::fail(out_of_bound(pos, l));
  size_t i = at->second;
  return static_cast<char32_t>(next_char(s, i));
}

std::string TextHandler::to_string() const {
  if (is_attached()) return plain_string(basic());
  std::lock_guard<std::mutex> lock(record().mutex);
  return record().value.state.to_plain_string();
}

bool TextHandler::is_empty() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    return record().value.state.len_entity() == 0;
  }
  if (!basic().is_state_decoded()) return plain_string(basic()).empty();
  auto r = basic().with_state([](State& s) {
    RichtextState* rt = s.as<RichtextState>();
    return rt->is_built() ? rt->core().len_entity() == 0 : rt->is_state_empty();
  });
  return r ? *r : true;
}

std::optional<Cursor> TextHandler::get_cursor(size_t event_pos, Side side) const {
  if (!is_attached()) return std::nullopt;
  auto r = basic().with_state([&](State& s) {
    richtext::RichtextState& st = s.as<RichtextState>()->core();
    uint64_t l = st.len_unicode();
    std::optional<ID> id = event_pos < l ? st.char_id_at(event_pos, PositionUnit::Event) : std::nullopt;
    if (l != 0 && event_pos < l && !id) return std::optional<Cursor>();
    return std::optional<Cursor>(make_cursor(basic().id(), event_pos, l, side, id));
  });
  return r ? *r : std::nullopt;
}

std::optional<uint64_t> TextHandler::version_id() const {
  if (!is_attached()) return std::nullopt;
  auto r = basic().with_state([](State& s) { return s.as<RichtextState>()->version_id(); });
  if (!r) return std::nullopt;
  return *r;
}

void TextHandler::check() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    return;
  }
  auto r = basic().with_state([](State& s) { return s.as<RichtextState>() != nullptr; });
  support::check(!r || *r, "a text container holds a state of another kind");
}

void TextHandler::diagnose() const {
  auto line = [](richtext::RichtextState& st) {
    size_t style_nodes = 0;
    if (const richtext::StyleRangeMap* styles = st.style_ranges()) {
      // Leaves plus the internal nodes above them.
      size_t level = styles->tree().size();
      style_nodes = level;
      while (level > 1) {
        level = (level + btree::kBulkChildren - 1) / btree::kBulkChildren;
        style_nodes += level;
      }
    }
    std::printf("rope_nodes: %zu, style_nodes: %zu, text_len: %llu\n", st.node_count(), style_nodes,
                static_cast<unsigned long long>(st.len(PositionUnit::Bytes)));
  };
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    line(record().value.state);
    return;
  }
  // A state still in its loaded-from-bytes form prints nothing.
  (void)basic().with_state([&](State& s) {
    RichtextState* rt = s.as<RichtextState>();
    if (rt && rt->is_built()) line(rt->core());
  });
}

// ---- edits ----

support::Result<void, SevoError> TextHandler::insert(size_t pos, std::string_view text, TextPosUnit unit) const {
  if (!is_attached()) {
    size_t l = len(unit);
    if (pos > l) return support::fail(out_of_bound(pos, l));
    auto ok = check_char_boundary(pos, unit);
    if (!ok) return ok;
    if (text.empty()) return {};
    std::lock_guard<std::mutex> lock(record().mutex);
    richtext::RichtextState& st = record().value.state;
    auto x = st.entity_index_for_text_insert(pos, to_unit(unit));
    if (!x) return support::propagate(std::move(x));
    // Detached text makes no ops: every character carries the placeholder id.
    IdFull placeholder{std::numeric_limits<PeerID>::max(), 0, 0};
    auto r = st.place_text_at_entity_index(x->first, BytesSlice::from_bytes(support::as_bytes(text)), placeholder);
    if (!r) return support::propagate(std::move(r));
    return {};
  }
  if (text.empty()) {
    size_t l = len(unit);
    if (pos > l) return support::fail(out_of_bound(pos, l));
    return check_char_boundary(pos, unit);
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return insert_with_txn(txn, pos, text, unit); });
}

support::Result<void, SevoError> TextHandler::insert_with_txn(Transaction& txn, size_t pos, std::string_view text,
                                                              TextPosUnit unit) const {
  auto r = insert_with_txn_and_attr(txn, pos, text, nullptr, unit);
  if (!r) return support::propagate(std::move(r));
  return {};
}

support::Result<std::vector<std::pair<InternalString, SevoValue>>, SevoError> TextHandler::insert_with_txn_and_attr(
    Transaction& txn, size_t pos, std::string_view text, const std::map<std::string, SevoValue>* attrs,
    TextPosUnit unit) const {
  using Overrides = std::vector<std::pair<InternalString, SevoValue>>;
  if (text.empty()) return Overrides{};
  ListSlice slice = ListSlice::from_borrowed_str(text);
  uint32_t n = static_cast<uint32_t>(slice.atom_len());
  if (attrs == nullptr && unit == TextPosUnit::Unicode) {
    if (!is_attached()) return support::fail(misuse_inner_state());
    // Without styles an entity position is the Unicode position.
    auto plain = basic().with_state([&](State& s) -> std::optional<uint64_t> {
      richtext::RichtextState& st = s.as<RichtextState>()->core();
      if (st.has_style()) return std::nullopt;
      return st.len_unicode();
    });
    if (!plain) return support::propagate(std::move(plain));
    if (*plain) {
      if (pos > **plain) return support::fail(out_of_bound(pos, **plain));
      auto r = txn.apply_local_op(basic().idx(), RawOpContent{ListOp{RawListInsert{std::move(slice), pos}}},
                                  EventHint{EventHint::InsertText{static_cast<uint32_t>(pos), n, n, {}}},
                                  *basic().doc());
      if (!r) return support::propagate(std::move(r));
      return Overrides{};
    }
  }
  if (unit != TextPosUnit::Entity) {
    size_t l = len(unit == TextPosUnit::Event ? TextPosUnit::Unicode : unit);
    if (pos > l) return support::fail(out_of_bound(pos, l));
  }
  auto ok = check_char_boundary(pos, unit);
  if (!ok) return support::propagate(std::move(ok));
  if (!is_attached()) return support::fail(misuse_inner_state());

  struct Placement {
    uint64_t entity = 0;
    uint64_t event = 0;
    std::map<std::string, SevoValue> styles;
  };
  auto placed = basic().with_state([&](State& s) -> support::Result<Placement, SevoError> {
    richtext::RichtextState& st = s.as<RichtextState>()->core();
    auto x = st.entity_index_for_text_insert(pos, to_unit(unit));
    if (!x) {
      return support::fail(unit == TextPosUnit::Utf8 ? SevoError::utf8_in_unicode_code_point(pos)
                                                     : SevoError::utf16_in_unicode_code_point(pos));
    }
    Placement p;
    p.entity = x->first;
    p.event = unit == TextPosUnit::Event ? pos : st.to_event_index(pos, to_unit(unit));
    if (st.has_style() && p.entity > 0) {
      auto attrs_now = attributes_of(richtext::StyleMeta::from_styles(st.style_ranges()->styles_for_insert(p.entity)));
      if (attrs_now) p.styles = std::move(*attrs_now);
    }
    return p;
  });
  if (!placed) return support::propagate(std::move(placed));
  auto inner = std::move(*placed);
  if (!inner) return support::propagate(std::move(inner));
  Placement& p = *inner;

  Overrides overrides;
  if (attrs) {
    for (const auto& [k, v] : p.styles) {
      auto it = attrs->find(k);
      if (it == attrs->end()) {
        overrides.emplace_back(InternalString(k), SevoValue());
      } else if (!(it->second == v)) {
        overrides.emplace_back(InternalString(k), it->second);
      }
    }
    for (const auto& [k, v] : *attrs) {
      if (!p.styles.count(k)) overrides.emplace_back(InternalString(k), v);
    }
  }
  auto r = txn.apply_local_op(
      basic().idx(), RawOpContent{ListOp{RawListInsert{std::move(slice), static_cast<size_t>(p.entity)}}},
      EventHint{EventHint::InsertText{static_cast<uint32_t>(p.event), n, n, std::move(p.styles)}}, *basic().doc());
  if (!r) return support::propagate(std::move(r));
  return overrides;
}

support::Result<void, SevoError> TextHandler::delete_(size_t pos, size_t n, TextPosUnit unit) const {
  if (n == 0) return {};
  // The transaction step makes the same checks; doing them twice cost a
  // length read per deletion.
  if (is_attached()) {
    return run_in_txn(*basic().doc(), [&](Transaction& txn) { return delete_with_txn(txn, pos, n, unit); });
  }
  size_t end = saturating_add(pos, n);
  size_t l = len(unit);
  if (end > l) return support::fail(out_of_bound(end, l));
  auto ok = check_char_boundary(pos, unit);
  if (!ok) return ok;
  ok = check_char_boundary(end, unit);
  if (!ok) return ok;
  std::lock_guard<std::mutex> lock(record().mutex);
  richtext::RichtextState& st = record().value.state;
  auto pieces = st.text_pieces_in_range(pos, end - pos, to_unit(unit));
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    auto r = st.drain_by_entity_index(it->entity_start, it->entity_end - it->entity_start);
    if (!r) return support::propagate(std::move(r));
  }
  return {};
}

support::Result<void, SevoError> TextHandler::delete_with_txn(Transaction& txn, size_t pos, size_t n,
                                                              TextPosUnit unit) const {
  if (n == 0) return {};
  size_t end = saturating_add(pos, n);
  size_t l = len(unit);
  if (end > l) return support::fail(out_of_bound(end, l));
  auto ok = check_char_boundary(pos, unit);
  if (!ok) return ok;
  ok = check_char_boundary(end, unit);
  if (!ok) return ok;
  if (!is_attached()) return support::fail(misuse_inner_state());
  struct Plan {
    uint64_t event_end = 0;
    std::vector<richtext::TextPieceRange> pieces;
  };
  auto plan = basic().with_state([&](State& s) {
    richtext::RichtextState& st = s.as<RichtextState>()->core();
    bool plain = unit == TextPosUnit::Unicode && !st.has_style();
    uint64_t a = plain ? pos : st.to_event_index(pos, to_unit(unit));
    uint64_t b = plain ? end : st.to_event_index(end, to_unit(unit));
    return Plan{b, st.text_pieces_in_range(a, b - a, PositionUnit::Event)};
  });
  if (!plan) return support::propagate(std::move(plan));
  // Back to front: the entity positions of earlier runs stay valid.
  uint64_t running = plan->event_end;
  for (auto it = plan->pieces.rbegin(); it != plan->pieces.rend(); ++it) {
    running -= it->len;
    DeleteSpan span{static_cast<int64_t>(it->entity_start), static_cast<int64_t>(it->entity_end - it->entity_start)};
    auto r = txn.apply_local_op(
        basic().idx(), RawOpContent{ListOp{DeleteSpanWithId{IdFull{it->peer, 0, it->counter}, span}}},
        EventHint{EventHint::DeleteText{DeleteSpan{static_cast<int64_t>(running), static_cast<int64_t>(it->len)},
                                        static_cast<size_t>(it->len)}},
        *basic().doc());
    if (!r) return r;
  }
  return {};
}

support::Result<std::string, SevoError> TextHandler::splice(size_t pos, size_t n, std::string_view text,
                                                            TextPosUnit unit) const {
  size_t end = saturating_add(pos, n);
  size_t l = len(unit);
  if (end > l) return support::fail(out_of_bound(end, l));
  auto removed = slice(pos, end, unit);
  if (!removed) return removed;
  auto r = delete_(pos, n, unit);
  if (!r) return support::propagate(std::move(r));
  r = insert(pos, text, unit);
  if (!r) return support::propagate(std::move(r));
  return removed;
}

support::Result<void, SevoError> TextHandler::splice_utf8(size_t pos, size_t n, std::string_view text) const {
  auto r = delete_(pos, n, TextPosUnit::Utf8);
  if (!r) return r;
  return insert(pos, text, TextPosUnit::Utf8);
}

support::Result<void, SevoError> TextHandler::splice_utf16(size_t pos, size_t n, std::string_view text) const {
  auto r = delete_(pos, n, TextPosUnit::Utf16);
  if (!r) return r;
  return insert(pos, text, TextPosUnit::Utf16);
}

support::Result<void, SevoError> TextHandler::clear() const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    richtext::RichtextState& st = record().value.state;
    auto pieces = st.text_pieces_in_range(0, st.len_unicode(), PositionUnit::Unicode);
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      auto r = st.drain_by_entity_index(it->entity_start, it->entity_end - it->entity_start);
      if (!r) return support::propagate(std::move(r));
    }
    return {};
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) {
    return delete_with_txn(txn, 0, len_unicode(), TextPosUnit::Unicode);
  });
}

// ---- marks and deltas ----

support::Result<void, SevoError> TextHandler::mark(size_t start, size_t end, std::string_view key,
                                                   SevoValue value) const {
  if (!is_attached()) {
    // The same refusals, in the same order, as mark_with_txn.
    if (start >= end) return support::fail(SevoError::arg_err("Start must be less than end"));
    auto ok = ensure_no_regular_container_value(value);
    if (!ok) return ok;
    return support::fail(misuse_inner_state());
  }
  return run_in_txn(*basic().doc(),
                    [&](Transaction& txn) { return mark_with_txn(txn, start, end, key, std::move(value)); });
}

support::Result<void, SevoError> TextHandler::unmark(size_t start, size_t end, std::string_view key,
                                                     TextPosUnit unit) const {
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    return record().value.state.unmark(start, end, key, to_unit(unit));
  }
  return run_in_txn(*basic().doc(), [&](Transaction& txn) -> support::Result<void, SevoError> {
    if (start >= end) return support::fail(SevoError::arg_err("Start must be less than end"));
    // The range in event positions, checked against the length in `unit`.
    auto range = basic().with_state([&](State& s) -> support::Result<std::pair<size_t, size_t>, SevoError> {
      richtext::RichtextState& st = s.as<RichtextState>()->core();
      size_t l = st.len(to_unit(unit));
      if (end > l) return support::fail(out_of_bound(end, l));
      return std::pair<size_t, size_t>(st.to_event_index(start, to_unit(unit)), st.to_event_index(end, to_unit(unit)));
    });
    if (!range) return support::propagate(std::move(range));
    if (!*range) return support::propagate(std::move(*range));
    return mark_with_txn(txn, (*range)->first, (*range)->second, key, SevoValue());
  });
}

support::Result<void, SevoError> TextHandler::mark_with_txn(Transaction& txn, size_t start, size_t end,
                                                            std::string_view key, SevoValue value) const {
  if (start >= end) return support::fail(SevoError::arg_err("Start must be less than end"));
  auto ok = ensure_no_regular_container_value(value);
  if (!ok) return ok;
  if (!is_attached()) return support::fail(misuse_inner_state());
  InternalString k(key);
  struct Plan {
    bool skip = false;
    uint64_t entity_start = 0, entity_end = 0;
    uint8_t flag = 0;
  };
  const Configure& config = basic().doc()->config();
  auto planned = basic().with_state([&](State& s) -> support::Result<Plan, SevoError> {
    richtext::RichtextState& st = s.as<RichtextState>()->core();
    uint64_t l = st.len_unicode();
    if (l < end) return support::fail(out_of_bound(end, l));
    auto range = st.get_entity_range_and_text_styles_at_range(start, end, PositionUnit::Event);
    if (!range) return support::propagate(std::move(range));
    Plan p;
    p.entity_start = range->entity_start;
    p.entity_end = range->entity_end;
    bool same = range->styles && range->styles->has_key_value(key, value);
    bool present = st.range_has_style_key(p.entity_start, p.entity_end, key);
    if (same || (value.is_null() && !present)) {
      p.skip = true;
      return p;
    }
    std::shared_lock<std::shared_mutex> styles(config.text_style_config->first);
    auto flag = value.is_null() ? config.text_style_config->second.get_style_flag_for_unmark(key)
                                : config.text_style_config->second.get_style_flag(key);
    if (!flag) return support::fail(SevoError::style_config_missing(k));
    p.flag = *flag;
    return p;
  });
  if (!planned) return support::propagate(std::move(planned));
  auto plan = std::move(*planned);
  if (!plan) return support::propagate(std::move(plan));
  if (plan->skip) return {};
  auto r = txn.apply_local_op(
      basic().idx(),
      RawOpContent{ListOp{ListStyleStart{static_cast<uint32_t>(plan->entity_start),
                                         static_cast<uint32_t>(plan->entity_end), k, value, plan->flag}}},
      EventHint{EventHint::Mark{static_cast<uint32_t>(start), static_cast<uint32_t>(end), k, value}},
      *basic().doc());
  if (!r) return r;
  return txn.apply_local_op(basic().idx(), RawOpContent{ListOp{ListStyleEnd{}}}, EventHint{EventHint::MarkEnd{}},
                            *basic().doc());
}

support::Result<void, SevoError> TextHandler::apply_delta(const std::vector<TextDelta>& delta) const {
  if (!is_attached()) return support::fail(SevoError::not_implemented("`apply_delta` on a detached text container"));
  return run_in_txn(*basic().doc(), [&](Transaction& txn) { return apply_delta_with_txn(txn, delta); });
}

support::Result<void, SevoError> TextHandler::apply_delta_with_txn(Transaction& txn,
                                                                   const std::vector<TextDelta>& delta) const {
  struct Pending {
    std::vector<std::pair<InternalString, SevoValue>> styles;
    size_t start = 0, end = 0;
  };
  std::vector<Pending> pending;
  size_t index = 0;
  const std::map<std::string, SevoValue> no_attrs;
  for (const TextDelta& item : delta) {
    switch (item.kind) {
      case TextDelta::Kind::Insert: {
        size_t n = ListSlice::from_borrowed_str(item.insert).atom_len();
        if (n == 0) break;
        if (n > std::numeric_limits<size_t>::max() - index) {
          return support::fail(out_of_bound(std::numeric_limits<size_t>::max(), len_unicode()));
        }
        auto overrides = insert_with_txn_and_attr(txn, index, item.insert,
                                                  item.attributes ? &*item.attributes : &no_attrs, TextPosUnit::Event);
        if (!overrides) return support::propagate(std::move(overrides));
        pending.push_back(Pending{std::move(*overrides), index, index + n});
        index += n;
        break;
      }
      case TextDelta::Kind::Retain: {
        if (item.count > std::numeric_limits<size_t>::max() - index) {
          return support::fail(out_of_bound(std::numeric_limits<size_t>::max(), len_unicode()));
        }
        size_t end = index + item.count;
        if (item.attributes && !item.attributes->empty()) {
          Pending p{{}, index, end};
          for (const auto& [k, v] : *item.attributes) p.styles.emplace_back(InternalString(k), v);
          pending.push_back(std::move(p));
        }
        index = end;
        break;
      }
      case TextDelta::Kind::Delete: {
        auto r = delete_with_txn(txn, index, item.count, TextPosUnit::Event);
        if (!r) return r;
        break;
      }
    }
  }
  size_t l = len_unicode();
  for (const Pending& p : pending) {
    if (p.start > l) {
      // Formatting past the end would have to invent text: refused rather
      // than appending up to the retain's count of newlines.
      return support::fail(out_of_bound(p.start, l));
    }
    if (p.start == l) {
      auto r = insert_with_txn(txn, l, "\n", TextPosUnit::Event);
      if (!r) return r;
      l = p.start + 1;
    }
    for (const auto& [k, v] : p.styles) {
      auto r = mark_with_txn(txn, p.start, p.end, k.as_str(), v);
      if (!r) return r;
    }
  }
  return {};
}

std::vector<TextDelta> TextHandler::get_delta() const {
  auto build = [](richtext::RichtextState& st) {
    std::vector<TextDelta> out;
    for (const richtext::RichtextSpan& span : st.iter()) {
      auto attrs = attributes_of(span.attributes);
      if (!out.empty() && out.back().attributes == attrs) {
        out.back().insert.append(span.text.as_str());
      } else {
        out.push_back(TextDelta::insert_text(std::string(span.text.as_str()), std::move(attrs)));
      }
    }
    return out;
  };
  if (!is_attached()) return *read_state(build);
  auto r = basic().with_state([&](State& s) { return build(s.as<RichtextState>()->core()); });
  return r ? std::move(*r) : std::vector<TextDelta>{};
}

support::Result<std::vector<TextDelta>, SevoError> TextHandler::slice_delta(size_t start, size_t end,
                                                                           TextPosUnit unit) const {
  if (end < start) return support::fail(SevoError::end_index_less_than_start_index(start, end));
  if (start == end) return std::vector<TextDelta>{};
  size_t l = len(unit);
  if (end > l) return support::fail(out_of_bound(end, l));
  auto ok = check_char_boundary(start, unit);
  if (!ok) return support::propagate(std::move(ok));
  ok = check_char_boundary(end, unit);
  if (!ok) return support::propagate(std::move(ok));
  auto build = [&](richtext::RichtextState& st) -> support::Result<std::vector<TextDelta>, SevoError> {
    auto pieces = st.delta_of_range(start, end, to_unit(unit));
    if (!pieces) return support::propagate(std::move(pieces));
    std::vector<TextDelta> out;
    for (auto& piece : *pieces) out.push_back(TextDelta::insert_text(std::move(piece.text), attributes_of(piece.attributes)));
    return out;
  };
  if (!is_attached()) return *read_state(build);
  auto r = basic().with_state([&](State& s) { return build(s.as<RichtextState>()->core()); });
  if (!r) return support::propagate(std::move(r));
  return std::move(*r);
}

SevoValue TextHandler::get_richtext_value() const {
  auto build = [](richtext::RichtextState& st) { return st.get_richtext_value(); };
  if (!is_attached()) return *read_state(build);
  auto r = basic().with_state([&](State& s) { return build(s.as<RichtextState>()->core()); });
  return r ? std::move(*r) : SevoValue(std::vector<SevoValue>{});
}

support::Result<TextHandler, SevoError> TextHandler::attach(Transaction& txn, const BasicHandler& parent,
                                                            const ContainerID& new_id) const {
  std::shared_ptr<DocInner> doc = is_attached() ? basic().doc() : parent.doc();
  TextHandler target{BasicHandler(new_id, doc)};
  if (!is_attached()) {
    std::lock_guard<std::mutex> lock(record().mutex);
    std::vector<TextDelta> items;
    for (const richtext::RichtextSpan& span : record().value.state.iter()) {
      items.push_back(TextDelta::insert_text(std::string(span.text.as_str()), attributes_of(span.attributes)));
    }
    auto r = target.apply_delta_with_txn(txn, items);
    if (!r) return support::propagate(std::move(r));
    record().attached = target.basic();
    return target;
  }
  auto r = target.apply_delta_with_txn(txn, get_delta());
  if (!r) return support::propagate(std::move(r));
  return target;
}

std::optional<TextHandler> TextHandler::get_attached() const {
  auto basic = attached_form();
  if (!basic) return std::nullopt;
  return TextHandler(std::move(*basic));
}

}  // namespace sevo


namespace sevo {
namespace {

class HandlerEditor final : public richtext::UnicodeTextEditor {
 public:
  explicit HandlerEditor(const TextHandler& text) : text_(text) {}
  support::Result<void, SevoError> delete_unicode(uint64_t pos, uint64_t len) override {
    return text_.delete_unicode(pos, len);
  }
  support::Result<void, SevoError> insert_unicode(uint64_t pos, std::string_view text) override {
    return text_.insert_unicode(pos, text);
  }

 private:
  const TextHandler& text_;
};

// Hands the diff's edits to a hook that turns them into text edits.
template <class Hook>
class HookAdapter final : public diff_impl::DiffHandler {
 public:
  explicit HookAdapter(Hook& hook) : hook_(hook) {}
  void insert(size_t old_index, size_t new_index, size_t len) override { hook_.insert_new(old_index, new_index, len); }
  void remove(size_t old_index, size_t len) override { hook_.delete_old(old_index, len); }

 private:
  Hook& hook_;
};

std::u32string to_chars(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) out.push_back(static_cast<char32_t>(next_char(s, i)));
  return out;
}

// Lines keep their "\n"; a last line without one is kept when not empty.
std::vector<uint32_t> to_line_ids(std::string_view s, std::map<std::string, uint32_t, std::less<>>& table,
                                  std::vector<std::shared_ptr<const std::string>>& lines) {
  std::vector<uint32_t> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    size_t end = nl == std::string_view::npos ? s.size() : nl + 1;
    std::string_view line = s.substr(start, end - start);
    auto it = table.find(line);
    if (it == table.end()) {
      it = table.emplace(std::string(line), static_cast<uint32_t>(lines.size())).first;
      lines.push_back(std::make_shared<const std::string>(line));
    }
    out.push_back(it->second);
    start = end;
  }
  return out;
}

template <class Hook>
support::Result<void, TextUpdateError> run_diff(Hook& hook, const TextUpdateOptions& options,
                                                std::span<const uint32_t> old_seq, std::span<const uint32_t> new_seq) {
  HookAdapter<Hook> adapter(hook);
  diff_impl::DiffOptions diff_options;
  diff_options.timeout_ms = options.time_limit_ms;
  diff_options.use_refined_search = options.refined;
  auto r = diff_impl::diff(adapter, diff_options, old_seq, new_seq);
  if (!r) return support::fail(TextUpdateError{std::nullopt});
  if (hook.error()) return support::fail(TextUpdateError{*hook.error()});
  return {};
}

}  // namespace

support::Result<void, TextUpdateError> TextHandler::update(std::string_view text,
                                                           const TextUpdateOptions& options) const {
  std::u32string new_chars = to_chars(text);
  std::u32string old_chars = to_chars(to_string());
  std::vector<uint32_t> new_seq(new_chars.begin(), new_chars.end());
  std::vector<uint32_t> old_seq(old_chars.begin(), old_chars.end());
  HandlerEditor editor(*this);
  richtext::DiffHook hook(editor, std::move(new_chars));
  return run_diff(hook, options, old_seq, new_seq);
}

support::Result<void, TextUpdateError> TextHandler::update_by_line(std::string_view text,
                                                                   const TextUpdateOptions& options) const {
  std::map<std::string, uint32_t, std::less<>> table;
  std::vector<std::shared_ptr<const std::string>> lines;
  std::string old_text = to_string();
  std::vector<uint32_t> old_seq = to_line_ids(old_text, table, lines);
  std::vector<uint32_t> new_seq = to_line_ids(text, table, lines);
  HandlerEditor editor(*this);
  richtext::DiffHookForLine hook(editor, old_seq, new_seq, std::move(lines));
  return run_diff(hook, options, old_seq, new_seq);
}

}  // namespace sevo
