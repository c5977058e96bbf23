#include "sevo/richtext/richtext_snapshot.h"

#include "sevo/common/utf8.h"
#include "sevo/containers/container_state.h"
#include "sevo/encoding/columnar.h"
#include "support/fatal.h"
#include "support/varint.h"

namespace sevo::richtext {
namespace {

// Reservations a corrupt count may not push past.
constexpr size_t kMaxReservedKeys = 65536;
constexpr size_t kMaxReservedMarks = 26214;

SevoError fail_with(std::string_view piece) {
  return SevoError::decode_error(std::string(kDecodeRichtextContext) + std::string(piece));
}
SevoError invalid_spans(std::string_view why) { return fail_with(": invalid spans: " + std::string(why)); }
SevoError invalid_spans(support::ReadError e) {
  return invalid_spans(e == support::ReadError::kUnexpectedEnd ? columnar::kUnexpectedEnd : columnar::kBadVarint);
}

struct EncodedMark {
  uint64_t key_idx = 0;
  SevoValue value;
  uint8_t info = 0;
};

}  // namespace

void RichtextStateLoader::push(RichtextStateChunk chunk) {
  if (chunk.is_anchor()) {
    const StyleOp& op = *chunk.style();
    if (chunk.anchor_type() == AnchorType::End) {
      auto it = start_anchor_pos_.find(op.id());
      if (it == start_anchor_pos_.end()) support::fatal("Style start not found");
      style_ranges_.push_back(LoadedStyleRange{chunk.style(), it->second, entity_len_ + 1});
      start_anchor_pos_.erase(it);
    } else {
      start_anchor_pos_.insert_or_assign(op.id(), entity_len_);
    }
  }
  entity_len_ += chunk.entity_len();
  elements_.push_back(std::move(chunk));
}

std::string RichtextStateLoader::text() const {
  size_t n = 0;
  for (const RichtextStateChunk& c : elements_) n += c.as_str().size();
  std::string out;
  out.reserve(n);
  for (const RichtextStateChunk& c : elements_) out.append(c.as_str());
  return out;
}

RichtextState RichtextStateLoader::into_state() && {
  RichtextState s = RichtextState::build_from_elements(std::move(elements_));
  for (const LoadedStyleRange& r : style_ranges_) s.add_style_over_entity_range(r.start, r.end, r.op);
  return s;
}

void encode_richtext_snapshot(const std::vector<RichtextStateChunk>& chunks, support::Bytes& out) {
  size_t text_len = 0;
  for (const RichtextStateChunk& c : chunks) text_len += c.as_str().size();
  support::write_uleb(out, text_len);
  for (const RichtextStateChunk& c : chunks) {
    std::string_view s = c.as_str();
    out.insert(out.end(), s.begin(), s.end());
  }

  PeerRegister peers;
  std::vector<std::string_view> keys;
  std::unordered_map<std::string_view, size_t> key_index;
  columnar::DeltaRleEncoder peer_col, counter_col, lamport_col, len_col;
  support::Bytes marks;
  size_t mark_count = 0;
  for (const RichtextStateChunk& c : chunks) {
    if (c.is_text()) {
      const TextChunk& t = c.text();
      support::check(t.unicode_len > 0, "assertion failed: t.unicode_len() > 0");
      peer_col.append(peers.register_peer(t.id.peer));
      counter_col.append(t.id.counter);
      lamport_col.append(static_cast<int32_t>(t.id.lamport - static_cast<uint32_t>(t.id.counter)));
      len_col.append(static_cast<int32_t>(t.unicode_len));
      continue;
    }
    const StyleOp& op = *c.style();
    peer_col.append(peers.register_peer(op.peer));
    int32_t lamport_offset = static_cast<int32_t>(op.lamport - static_cast<uint32_t>(op.cnt));
    if (c.anchor_type() == AnchorType::Start) {
      counter_col.append(op.cnt);
      lamport_col.append(lamport_offset);
      len_col.append(0);
      auto [it, added] = key_index.try_emplace(op.key.as_str(), keys.size());
      if (added) keys.push_back(op.key.as_str());
      support::write_uleb(marks, 3);
      support::write_uleb(marks, it->second);
      op.value.write_compact(marks);
      marks.push_back(op.info.data);
      ++mark_count;
    } else {
      counter_col.append(static_cast<int32_t>(static_cast<uint32_t>(op.cnt) + 1));
      lamport_col.append(lamport_offset);
      len_col.append(-1);
    }
  }
  peers.write(out);
  std::vector<support::Bytes> columns;
  columns.push_back(std::move(peer_col).finish());
  columns.push_back(std::move(counter_col).finish());
  columns.push_back(std::move(lamport_col).finish());
  columns.push_back(std::move(len_col).finish());
  columnar::write_column_group(out, columns, /*field_count=*/3);
  support::write_uleb(out, keys.size());
  for (std::string_view k : keys) {
    support::write_uleb(out, k.size());
    out.insert(out.end(), k.begin(), k.end());
  }
  support::write_uleb(out, mark_count);
  out.insert(out.end(), marks.begin(), marks.end());
}

support::Result<std::pair<SevoValue, support::ByteView>, SevoError> decode_richtext_value(support::ByteView bytes) {
  support::ByteReader in(bytes);
  auto n = in.uleb();
  if (!n || *n > in.remaining()) return support::fail(SevoError::decode_error("Decode list value failed"));
  auto text = in.take(static_cast<size_t>(*n));
  std::string_view s = support::as_chars(*text);
  if (!is_valid_utf8(s)) return support::fail(SevoError::decode_error("Decode list value failed"));
  return std::pair<SevoValue, support::ByteView>{SevoValue(std::string(s)), in.rest()};
}

support::Result<RichtextStateLoader, SevoError> decode_richtext_state(const SevoValue& value,
                                                                     support::ByteView state_bytes) {
  support::ByteReader in(state_bytes);
  auto peers = decode_peer_table(kDecodeRichtextContext, in);
  if (!peers) return support::fail(peers.error());
  const SevoStringValue* str = value.as_string();
  if (!str) return support::fail(fail_with(": value is not a string"));
  const std::string& text = **str;
  if (!is_valid_utf8(text)) return support::fail(fail_with(": value is not valid UTF-8"));
  BytesSlice buffer = BytesSlice::from_bytes(support::as_bytes(std::string_view(text)));

  // Fields 3 to 6: the span columns, the keys and the marks.
  auto group = columnar::read_column_group_rest(in.rest(), 4);
  if (!group) return support::fail(invalid_spans(group.error().message()));
  if (!in.take(in.remaining() - group->second.size())) return support::fail(invalid_spans("unexpected end of input"));
  auto key_count = in.uleb();
  if (!key_count) return support::fail(invalid_spans(key_count.error()));
  std::vector<InternalString> keys;
  keys.reserve(static_cast<size_t>(std::min<uint64_t>({*key_count, kMaxReservedKeys, in.remaining()})));
  for (uint64_t i = 0; i < *key_count; ++i) {
    auto len = in.uleb();
    if (!len) return support::fail(invalid_spans(len.error()));
    if (*len > in.remaining()) return support::fail(invalid_spans(columnar::kUnexpectedEnd));
    std::string_view k = support::as_chars(*in.take(static_cast<size_t>(*len)));
    if (!is_valid_utf8(k)) return support::fail(invalid_spans(columnar::kBadUtf8));
    keys.emplace_back(k);
  }
  auto mark_count = in.uleb();
  if (!mark_count) return support::fail(invalid_spans(mark_count.error()));
  std::vector<EncodedMark> marks;
  marks.reserve(static_cast<size_t>(std::min<uint64_t>({*mark_count, kMaxReservedMarks, in.remaining()})));
  for (uint64_t i = 0; i < *mark_count; ++i) {
    auto fields = in.uleb();
    if (!fields) return support::fail(invalid_spans(fields.error()));
    if (*fields != 3) return support::fail(invalid_spans("a mark has " + std::to_string(*fields) + " fields, not 3"));
    auto key_idx = in.uleb();
    if (!key_idx) return support::fail(invalid_spans(key_idx.error()));
    auto v = SevoValue::read_compact(in);
    if (!v) return support::fail(invalid_spans(v.error().message()));
    auto info = in.u8();
    if (!info) return support::fail(invalid_spans(info.error()));
    marks.push_back(EncodedMark{*key_idx, std::move(*v), *info});
  }

  columnar::DeltaRleDecoder<uint64_t> peer_col(group->first[0]);
  columnar::DeltaRleDecoder<int32_t> counter_col(group->first[1]);
  columnar::DeltaRleDecoder<int32_t> lamport_col(group->first[2]);
  columnar::DeltaRleDecoder<int32_t> len_col(group->first[3]);
  RichtextStateLoader loader;
  std::string_view rest = text;  // the text not yet covered
  size_t cursor = 0;
  size_t next_mark = 0;
  std::map<ID, StyleOpRef> open_ops;  // the ops of pending Start anchors
  while (true) {
    auto p = peer_col.next();
    auto c = counter_col.next();
    auto l = lamport_col.next();
    auto n = len_col.next();
    for (auto* e : {&c, &l, &n})
      if (!*e) return support::fail(invalid_spans(e->error().message()));
    if (!p) return support::fail(invalid_spans(p.error().message()));
    if (!*p || !*c || !*l || !*n) break;  // the shortest column ends the spans
    int32_t counter = **c;
    int32_t len = **n;
    auto id = decode_id_full(kDecodeRichtextContext, *peers, **p, counter, **l);
    if (!id) return support::fail(id.error());
    if (len == -1) {
      ID start_id{id->peer, counter == INT32_MIN ? INT32_MIN : counter - 1};
      if (!loader.has_pending_start(start_id)) return support::fail(fail_with(": unmatched style end"));
      // The anchor shares the op its Start anchor made.
      auto op = open_ops.find(start_id);
      loader.push(RichtextStateChunk::anchor(op->second, AnchorType::End));
      open_ops.erase(op);
    } else if (len < -1) {
      return support::fail(fail_with(": invalid text span length"));
    } else if (len > 0) {
      PrefixLens pre = prefix_of_chars(rest, static_cast<uint32_t>(len));
      if (pre.chars < static_cast<uint32_t>(len)) return support::fail(fail_with(": text span exceeds value length"));
      // The whole text was checked once above; each chunk is counted as it is cut.
      loader.push(RichtextStateChunk::from_counted(buffer.slice(cursor, cursor + pre.bytes), *id, pre.chars, pre.utf16));
      cursor += pre.bytes;
      rest.remove_prefix(pre.bytes);
    } else {
      if (next_mark >= marks.size()) return support::fail(fail_with(": missing style mark"));
      EncodedMark& m = marks[next_mark++];
      if (m.key_idx >= keys.size()) return support::fail(fail_with(": style key index out of range"));
      auto op = std::make_shared<StyleOp>(
          StyleOp{id->lamport, id->peer, counter, keys[static_cast<size_t>(m.key_idx)], m.value, TextStyleInfoFlag{m.info}});
      open_ops.insert_or_assign(ID{id->peer, counter}, op);
      loader.push(RichtextStateChunk::anchor(std::move(op), AnchorType::Start));
    }
  }
  if (!rest.empty()) return support::fail(fail_with(": text value not fully covered"));
  if (next_mark < marks.size()) return support::fail(fail_with(": unused style mark"));
  if (loader.has_anchors()) {
    // Every Start must have met its End.
    size_t starts = 0, ends = 0;
    for (const RichtextStateChunk& e : loader.elements()) {
      if (e.is_anchor()) (e.anchor_type() == AnchorType::Start ? starts : ends) += 1;
    }
    if (loader.style_ranges().size() != starts || starts != ends) return support::fail(fail_with(": unclosed style mark"));
  }
  return loader;
}

}  // namespace sevo::richtext
