#include "sevo/richtext/richtext_state.h"

#include <algorithm>
#include <bit>
#include <set>

#include "support/fatal.h"

namespace sevo {

using richtext::AnchorType;
using richtext::PositionUnit;
using richtext::RichtextStateChunk;
using richtext::StyleMeta;
using richtext::StyleOp;
using richtext::StyleOpRef;
using Item = RichtextStateDiffItem;

namespace {

TextMeta to_text_meta(const StyleMeta& m) {
  TextMeta t;
  t.entries.reserve(m.items.size());
  for (const auto& [k, item] : m.items) t.entries.emplace_back(k, item.value);
  return t;
}

Diff text_event(TextDiff d) {
  std::shared_ptr<TextDiff> event = std::make_shared<TextDiff>(std::move(d));
  return Diff(event);
}

SevoError bad_diff(std::string_view why) { return SevoError::decode_error("Invalid richtext diff: " + std::string(why)); }

}  // namespace

RichtextState::RichtextState(ContainerIdx idx, TextStyleConfig config)
    : text_(richtext::RichtextStateLoader()), config_(std::move(config)), idx_(idx) {}

support::Result<std::pair<SevoValue, support::ByteView>, SevoError> RichtextState::decode_value(
    support::ByteView bytes) {
  return richtext::decode_richtext_value(bytes);
}

support::Result<std::unique_ptr<RichtextState>, SevoError> RichtextState::decode_snapshot_fast(
    ContainerIdx idx, const SevoValue& value, support::ByteView state_bytes, const Configure& config) {
  auto loader = richtext::decode_richtext_state(value, state_bytes);
  if (!loader) return support::fail(loader.error());
  auto state = std::make_unique<RichtextState>(idx, config.text_style_config);
  state->text_ = std::move(*loader);
  state->version_id_ = 1;
  return state;
}

richtext::RichtextState& RichtextState::core() {
  if (auto* loader = std::get_if<richtext::RichtextStateLoader>(&text_)) {
    richtext::RichtextState built = std::move(*loader).into_state();
    text_ = std::move(built);
    loader_ids_.reset();
  }
  return std::get<richtext::RichtextState>(text_);
}

template <class F>
void RichtextState::for_each_chunk(F&& f) const {
  if (const auto* loader = std::get_if<richtext::RichtextStateLoader>(&text_)) {
    for (const RichtextStateChunk& c : loader->elements())
      if (!f(c)) return;
    return;
  }
  for (const RichtextStateChunk& c : std::get<richtext::RichtextState>(text_).tree())
    if (!f(c)) return;
}

// ---- local ops ----

support::Result<LocalOpEffect, SevoError> RichtextState::apply_local_op(const RawOp& raw, const Op& op) {
  const InnerListOp* list = op.content.as_list();
  if (!list) unreachable();
  richtext::RichtextState& rt = core();
  support::Result<void, SevoError> done;
  if (const auto* ins = std::get_if<InnerListInsertText>(&list->v)) {
    auto r = rt.place_text_at_entity_index(ins->pos, ins->slice, raw.id);
    if (!r) done = support::fail(r.error());
  } else if (const auto* del = std::get_if<DeleteSpanWithId>(&list->v)) {
    int64_t pos = del->span.pos;
    int64_t n = del->span.signed_len;
    if (n < 0) pos = pos + n + 1, n = -n;
    if (pos < 0) {
      done = support::fail(SevoError::out_of_bound(0, rt.len_entity(), "deletion span"));
    } else {
      auto r = rt.drain_by_entity_index(static_cast<uint64_t>(pos), static_cast<uint64_t>(n));
      if (!r) done = support::fail(r.error());
    }
  } else if (const auto* st = std::get_if<ListStyleStart>(&list->v)) {
    auto style = std::make_shared<StyleOp>(StyleOp{raw.id.lamport, raw.id.peer, raw.id.counter, st->key, st->value,
                                                   richtext::TextStyleInfoFlag{st->info}});
    done = rt.mark_with_entity_index(st->start, st->end, style);
  } else if (!std::holds_alternative<ListStyleEnd>(list->v)) {
    unreachable();
  }
  if (!done) return support::fail(done.error());
  ++version_id_;
  return LocalOpEffect{};
}

// ---- diffs ----

support::Result<void, SevoError> RichtextState::validate_diff(const StateDiff& diff) const {
  auto* rt = const_cast<StateDiff&>(diff).as_richtext();
  if (!rt) unreachable();
  return check_diff(*rt);
}

support::Result<void, SevoError> RichtextState::check_diff(const RichtextStateDiff& diff) const {
  uint64_t len = 0;
  if (const auto* loader = std::get_if<richtext::RichtextStateLoader>(&text_)) len = loader->entity_len();
  else len = std::get<richtext::RichtextState>(text_).len_entity();
  uint64_t p = 0;
  std::vector<StyleOpRef> starts;
  std::vector<StyleOpRef> ends_to_find;
  for (const Item& item : diff.delta.tree()) {
    if (item.is_retain()) {
      if (item.as_retain().len > len - p) return support::fail(bad_diff("retains beyond the end"));
      p += item.as_retain().len;
      continue;
    }
    if (item.as_replace().delete_ > len - p) return support::fail(bad_diff("deletes beyond the end"));
    len -= item.as_replace().delete_;
    const RichtextStateChunk& v = item.as_replace().value;
    if (v.is_anchor()) {
      if (v.anchor_type() == AnchorType::Start) {
        starts.push_back(v.style());
      } else {
        auto it = std::find_if(starts.begin(), starts.end(),
                               [&](const StyleOpRef& s) { return richtext::style_op_equal(s, v.style()); });
        if (it != starts.end()) starts.erase(it);
        else ends_to_find.push_back(v.style());
      }
    }
    len += v.entity_len();
    p += v.entity_len();
  }
  if (!ends_to_find.empty()) {
    // An End whose Start is not in the diff must find it in the text.
    for_each_chunk([&](const RichtextStateChunk& c) {
      if (c.is_anchor() && c.anchor_type() == AnchorType::Start) {
        auto it = std::find_if(ends_to_find.begin(), ends_to_find.end(),
                               [&](const StyleOpRef& s) { return richtext::style_op_equal(s, c.style()); });
        if (it != ends_to_find.end()) ends_to_find.erase(it);
      }
      return !ends_to_find.empty();
    });
    if (!ends_to_find.empty()) return support::fail(bad_diff("a style ends without a start"));
  }
  return {};
}

support::Result<void, SevoError> RichtextState::apply_diff(StateDiff diff, const ApplyContext&) {
  RichtextStateDiff* rt = diff.as_richtext();
  if (!rt) unreachable();
  return apply_diff(*rt);
}

Diff RichtextState::apply_diff_and_convert(StateDiff diff, const ApplyContext&) {
  RichtextStateDiff* rt = diff.as_richtext();
  if (!rt) unreachable();
  return text_event(apply_diff_and_convert(*rt));
}

Diff RichtextState::to_diff(DocContext&) const { return text_event(to_text_diff()); }

bool RichtextState::try_append_to_loader(const RichtextStateDiff& diff) {
  auto* loader = std::get_if<richtext::RichtextStateLoader>(&text_);
  if (!loader || loader->has_anchors()) return false;
  const uint64_t before = loader->entity_len();
  uint64_t p = 0, end = before;
  std::vector<const RichtextStateChunk*> collected;
  for (const Item& item : diff.delta.tree()) {
    if (item.is_retain()) {
      p += item.as_retain().len;
      if (p > before) return false;
      continue;
    }
    if (item.as_replace().delete_ > 0 || item.as_replace().value.is_anchor()) return false;
    if (item.as_replace().value.entity_len() == 0) continue;
    if (p != end) return false;
    collected.push_back(&item.as_replace().value);
    p += item.as_replace().value.entity_len();
    end += item.as_replace().value.entity_len();
  }
  if (collected.empty()) return false;
  for (const RichtextStateChunk* c : collected) loader->push(*c);
  loader_ids_.reset();
  return true;
}

support::Result<void, SevoError> RichtextState::apply_diff(const RichtextStateDiff& diff) {
  auto ok = check_diff(diff);
  if (!ok) return ok;
  ++version_id_;
  if (try_append_to_loader(diff)) return {};
  core();
  if (should_rebuild(diff)) rebuild(diff);
  else apply_general(diff);
  return {};
}

bool RichtextState::should_rebuild(const RichtextStateDiff& diff) {
  richtext::RichtextState& rt = core();
  if (rt.has_style()) return false;
  uint64_t k = 0, total = 0;
  for (const Item& item : diff.delta.tree()) {
    total += item.delta_len();
    if (item.is_retain()) continue;
    if (item.as_replace().value.is_anchor()) return false;
    if (item.as_replace().delete_ > 0) ++k;
    if (item.as_replace().value.entity_len() > 0) ++k;
  }
  if (k <= 255) return false;
  total = std::max<uint64_t>(total, 1);
  if (total / k > 32) return false;
  uint64_t n = rt.node_count();
  uint64_t b = static_cast<uint64_t>(std::bit_width(n));  // floor(log2 n) + 1
  unsigned __int128 cost = static_cast<unsigned __int128>(k) * b;
  unsigned __int128 bar = static_cast<unsigned __int128>(4) * (n + k);
  return cost >= bar;
}

void RichtextState::rebuild(const RichtextStateDiff& diff) {
  std::vector<RichtextStateChunk> old = core().chunks();
  std::vector<RichtextStateChunk> out;
  out.reserve(old.size() + diff.delta.tree().size());
  size_t i = 0;
  uint32_t off = 0;
  // Moves n entity units of old chunks past the walk, copying them when asked.
  auto advance = [&](uint64_t n, bool copy) {
    while (n > 0 && i < old.size()) {
      const RichtextStateChunk& c = old[i];
      uint32_t avail = c.entity_len() - off;
      uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(n, avail));
      if (copy) out.push_back(off == 0 && take == c.entity_len() ? c : c.slice(off, off + take));
      off += take;
      n -= take;
      if (off == c.entity_len()) ++i, off = 0;
    }
  };
  for (const Item& item : diff.delta.tree()) {
    if (item.is_retain()) {
      advance(item.as_retain().len, true);
      continue;
    }
    advance(item.as_replace().delete_, false);
    if (item.as_replace().value.entity_len() > 0) out.push_back(item.as_replace().value);
  }
  if (i < old.size() && off > 0) advance(old[i].entity_len() - off, true);
  for (; i < old.size(); ++i) out.push_back(std::move(old[i]));
  text_ = richtext::RichtextState::build_from_elements(std::move(out));
}

std::optional<std::pair<uint64_t, uint64_t>> RichtextState::find_start(const StyleOpRef& op) {
  uint64_t entity = 0, unicode = 0;
  for (const RichtextStateChunk& c : core().tree()) {
    if (c.is_anchor() && c.anchor_type() == AnchorType::Start && richtext::style_op_equal(c.style(), op))
      return std::pair<uint64_t, uint64_t>{entity, unicode};
    entity += c.entity_len();
    unicode += c.unicode_len();
  }
  return std::nullopt;
}

void RichtextState::apply_general(const RichtextStateDiff& diff) {
  richtext::RichtextState& rt = core();
  uint64_t p = 0;
  std::vector<std::pair<StyleOpRef, uint64_t>> pending;
  for (const Item& item : diff.delta.tree()) {
    if (item.is_retain()) {
      p += item.as_retain().len;
      continue;
    }
    if (item.as_replace().delete_ > 0) (void)rt.drain_by_entity_index(p, item.as_replace().delete_);
    const RichtextStateChunk& v = item.as_replace().value;
    if (v.is_text() && v.entity_len() == 0) continue;
    (void)rt.place_element_at_entity_index(p, v);
    if (v.is_anchor()) {
      if (v.anchor_type() == AnchorType::Start) {
        pending.emplace_back(v.style(), p);
      } else {
        std::optional<uint64_t> s;
        auto it = std::find_if(pending.begin(), pending.end(),
                               [&](const auto& e) { return richtext::style_op_equal(e.first, v.style()); });
        if (it != pending.end()) s = it->second, pending.erase(it);
        else if (auto found = find_start(v.style())) s = found->first;
        if (s) rt.add_style_over_entity_range(*s, p + 1, v.style());
      }
    }
    p += v.entity_len();
  }
}

TextDiff RichtextState::apply_diff_and_convert(const RichtextStateDiff& diff) {
  TextDiff result;
  if (!check_diff(diff)) return result;
  ++version_id_;
  richtext::RichtextState& rt = core();
  using Delta = TextDeltaRope<TextMeta>;
  Delta& text = result.delta;
  Delta styles;
  std::vector<Delta> end_deltas;
  uint64_t p = 0, t = 0;
  struct Pending {
    StyleOpRef op;
    uint64_t entity, event;
  };
  std::vector<Pending> pending;
  auto advance = [&](uint64_t x) {
    if (x > t) text.push_retain(x - t), t = x;
  };
  for (const Item& item : diff.delta.tree()) {
    if (item.is_retain()) {
      p += item.as_retain().len;
      continue;
    }
    if (item.as_replace().delete_ > 0) {
      std::set<std::string> removed_keys;
      auto removal = rt.drain_by_entity_index(p, item.as_replace().delete_, [&](RichtextStateChunk c) {
        if (c.is_anchor()) removed_keys.insert(std::string(c.style()->key.as_str()));
      });
      if (removal) {
        advance(removal->event_start);
        if (auto& ch = removal->style_change; ch && ch->entity_start < ch->entity_end &&
                                              ch->entity_end <= rt.len_entity()) {
          Delta d;
          d.push_retain(ch->event_start);
          std::vector<richtext::StyleRangeMap::RunView> runs;
          if (rt.style_ranges()) runs = rt.style_ranges()->runs_in_range(ch->entity_start, ch->entity_end);
          if (runs.empty()) runs.push_back({ch->entity_start, ch->entity_end, &richtext::empty_styles()});
          richtext::ContinuousIndexConverter conv(rt);
          for (const auto& run : runs) {
            uint64_t a = conv.convert_entity_index_to_event_index(run.from);
            uint64_t b = conv.convert_entity_index_to_event_index(run.to);
            if (b <= a) continue;
            TextMeta meta = to_text_meta(StyleMeta::from_styles(*run.styles));
            for (const std::string& k : removed_keys)
              if (!run.styles->find(k)) meta.set(k, SevoValue());
            d.push_retain(b - a, std::move(meta));
          }
          styles.compose(d);
        }
        text.push_delete(removal->event_end - removal->event_start);
      }
    }
    const RichtextStateChunk& v = item.as_replace().value;
    if (v.is_text() && v.entity_len() == 0) continue;
    auto placed = rt.place_element_at_entity_index(p, v);
    if (!placed) continue;
    uint64_t x = placed->first;
    advance(x);
    if (v.is_text()) {
      text.push_insert(StringSlice(v.text().text), to_text_meta(StyleMeta::from_styles(placed->second)));
      t = x + v.unicode_len();
    } else if (v.anchor_type() == AnchorType::Start) {
      pending.push_back(Pending{v.style(), p, x});
    } else {
      ++version_id_;
      std::optional<std::pair<uint64_t, uint64_t>> start;
      auto it = std::find_if(pending.begin(), pending.end(),
                             [&](const Pending& e) { return richtext::style_op_equal(e.op, v.style()); });
      if (it != pending.end()) start = {it->entity, it->event}, pending.erase(it);
      else start = find_start(v.style());
      if (start) {
        Delta d;
        d.push_retain(start->second);
        std::vector<richtext::StyleRangeMap::ReportEntry> report;
        rt.style_ranges_mut().add_style(start->first, p + 1, v.style(), &report);
        richtext::ContinuousIndexConverter conv(rt);
        for (const auto& piece : report) {
          uint64_t a = conv.convert_entity_index_to_event_index(piece.from);
          uint64_t b = conv.convert_entity_index_to_event_index(piece.to);
          if (b > a) d.push_retain(b - a, to_text_meta(piece.meta));
        }
        end_deltas.push_back(std::move(d));
      }
    }
    p += v.entity_len();
  }
  for (const Delta& d : end_deltas) styles.compose(d);
  text.compose(styles);
  return result;
}

TextDiff RichtextState::to_text_diff() const {
  TextDiff out;
  const richtext::RichtextState* rt = std::get_if<richtext::RichtextState>(&text_);
  std::optional<richtext::RichtextState> built;
  if (!rt) {
    built = richtext::RichtextStateLoader(std::get<richtext::RichtextStateLoader>(text_)).into_state();
    rt = &*built;
  }
  for (richtext::RichtextSpan& span : rt->iter())
    out.delta.push_insert(std::move(span.text), to_text_meta(span.attributes));
  return out;
}

// ---- values and copies ----

SevoValue RichtextState::get_value() const {
  if (const auto* loader = std::get_if<richtext::RichtextStateLoader>(&text_)) return SevoValue(loader->text());
  return SevoValue(std::get<richtext::RichtextState>(text_).to_plain_string());
}

std::unique_ptr<ContainerState> RichtextState::fork(const Configure& config) const {
  auto copy = std::make_unique<RichtextState>(idx_, config.text_style_config);
  copy->text_ = text_;
  return copy;
}

bool RichtextState::is_state_empty() const {
  if (const auto* loader = std::get_if<richtext::RichtextStateLoader>(&text_)) return loader->empty();
  return std::get<richtext::RichtextState>(text_).len_entity() == 0;
}

void RichtextState::encode_snapshot(support::Bytes& out) const {
  if (const auto* loader = std::get_if<richtext::RichtextStateLoader>(&text_)) {
    richtext::encode_richtext_snapshot(loader->elements(), out);
    return;
  }
  richtext::encode_richtext_snapshot(std::get<richtext::RichtextState>(text_).chunks(), out);
}

// ---- queries ----

std::optional<uint64_t> RichtextState::index_of_id(ID id, bool entity) const {
  if (auto* rt = std::get_if<richtext::RichtextState>(&text_)) {
    return const_cast<richtext::RichtextState*>(rt)->index_of_id(id, entity ? PositionUnit::Entity : PositionUnit::Unicode);
  }
  // The loader: a sorted table of its elements' ids, made on first use.
  const auto& elements = std::get<richtext::RichtextStateLoader>(text_).elements();
  if (!loader_ids_) {
    loader_ids_.emplace();
    loader_ids_->reserve(elements.size());
    uint64_t e = 0, u = 0;
    for (const RichtextStateChunk& c : elements) {
      ID key = richtext::ChunkIdIndex::key_of(c);
      loader_ids_->push_back(LoaderId{key, c.is_text() ? c.unicode_len() : 1u, e, u});
      e += c.entity_len();
      u += c.unicode_len();
    }
    std::stable_sort(loader_ids_->begin(), loader_ids_->end(),
                     [](const LoaderId& a, const LoaderId& b) { return a.key < b.key; });
  }
  auto it = std::upper_bound(loader_ids_->begin(), loader_ids_->end(), id,
                             [](ID x, const LoaderId& e) { return x < e.key; });
  if (it == loader_ids_->begin()) return std::nullopt;
  --it;
  if (it->key.peer != id.peer || int64_t{id.counter} >= int64_t{it->key.counter} + it->len) return std::nullopt;
  // Of two anchors of one mark, the earlier (the sort kept document order).
  ID key = it->key;
  while (it != loader_ids_->begin() && std::prev(it)->key == key) --it;
  uint64_t off = static_cast<uint64_t>(id.counter - it->key.counter);
  return (entity ? it->entity : it->unicode) + off;
}

std::optional<uint64_t> RichtextState::get_index_of_id(ID id) const { return index_of_id(id, true); }

// Event positions count as Unicode ones, so the flag changes nothing.
std::optional<uint64_t> RichtextState::get_text_index_of_id(ID id, bool) const { return index_of_id(id, false); }

uint64_t RichtextState::index_to_event_index(uint64_t index, PositionUnit unit) {
  return core().to_event_index(index, unit);
}

bool RichtextState::has_style_key_in_entity_range(std::string_view key, uint64_t start, uint64_t end) {
  return core().range_has_style_key(start, end, key);
}

support::Result<richtext::RichtextState::RangeStyles, SevoError> RichtextState::get_entity_range_and_styles_at_range(
    uint64_t start, uint64_t end, PositionUnit unit) {
  return core().get_entity_range_and_text_styles_at_range(start, end, unit);
}

uint64_t RichtextState::len_event() { return core().len_unicode(); }

std::string RichtextState::to_plain_string() { return core().to_plain_string(); }

}  // namespace sevo
