#include "sevo/change_store/block_header.h"

#include <limits>

#include "sevo/common/utf8.h"
#include "sevo/encoding/columnar.h"
#include "support/varint.h"

namespace sevo {
namespace {

using support::ByteReader;
using support::ReadError;

SevoError block_error(const char* what) { return SevoError::decode_error(std::string("Decode block error: ") + what); }

std::string read_error_text(ReadError e) {
  return e == ReadError::kUnexpectedEnd ? "failed to fill whole buffer"
                                        : "The number being read is larger than can be represented";
}
SevoError record_error(ReadError e) { return SevoError::decode_error("Decode block error " + read_error_text(e)); }

void write_section(Bytes& out, ByteView s) {
  support::write_uleb(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

Result<EncodedBlock, SevoError> EncodedBlock::parse(ByteView bytes) {
  ByteReader r(bytes);
  EncodedBlock b;
  for (uint32_t* field : {&b.counter_start, &b.counter_len, &b.lamport_start, &b.lamport_len, &b.n_changes}) {
    auto v = r.uleb32_strict();
    if (!v) return support::fail(record_error(v.error()));
    *field = *v;
  }
  for (ByteView* section : {&b.header, &b.change_meta, &b.cids, &b.keys, &b.positions, &b.ops, &b.delete_id_starts,
                            &b.values}) {
    auto len = r.uleb();
    if (!len) return support::fail(record_error(len.error()));
    if (*len > r.remaining()) return support::fail(record_error(ReadError::kUnexpectedEnd));
    *section = *r.take(static_cast<size_t>(*len));
  }
  return b;
}

void EncodedBlock::write(Bytes& out) const {
  for (uint32_t v : {counter_start, counter_len, lamport_start, lamport_len, n_changes}) support::write_uleb(out, v);
  for (ByteView s : {header, change_meta, cids, keys, positions, ops, delete_id_starts, values}) write_section(out, s);
}

Result<BlockRanges, SevoError> read_block_ranges(ByteView bytes) {
  ByteReader r(bytes);
  BlockRanges out;
  const std::pair<uint64_t*, const char*> fields[] = {{&out.counter_start, "counter start"},
                                                      {&out.counter_len, "counter length"},
                                                      {&out.lamport_start, "lamport start"},
                                                      {&out.lamport_len, "lamport length"}};
  for (const auto& [field, name] : fields) {
    auto v = r.uleb();
    if (!v) {
      return support::fail(
          SevoError::decode_error(std::string("Failed to read ") + name + ": " + read_error_text(v.error())));
    }
    *field = *v;
  }
  return out;
}

Result<ChangesBlockHeader, SevoError> decode_block_meta_from_bytes(ByteView bytes) {
  auto block = EncodedBlock::parse(bytes);
  if (!block) return support::fail(block.error());
  return decode_block_meta(*block);
}

Result<ChangesBlockHeader, SevoError> decode_block_meta(const EncodedBlock& block) {
  const size_t n = block.n_changes;
  if (n == 0) return support::fail(block_error("empty change block"));
  ByteReader r(block.header);

  auto peer_count = r.uleb();
  if (!peer_count) return support::fail(record_error(peer_count.error()));
  if (*peer_count >= (uint64_t{1} << 61)) return support::fail(block_error("peer length overflow"));
  if (*peer_count == 0 || r.remaining() < *peer_count * 8) return support::fail(block_error("invalid peer table"));
  ChangesBlockHeader h;
  h.peers.reserve(static_cast<size_t>(*peer_count));  // bounded by the bytes just checked
  for (uint64_t i = 0; i < *peer_count; ++i) h.peers.push_back(*r.le<uint64_t>());

  // Lengths of all changes but the last; each takes at least one byte, so
  // reading stops at the end of the header long before n could matter.
  std::vector<Counter> lens;
  support::bounded_reserve(lens, n);
  Counter sum = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    auto len = r.uleb();
    if (!len) return support::fail(record_error(len.error()));
    Counter l = static_cast<Counter>(static_cast<uint32_t>(*len));
    if (__builtin_add_overflow(sum, l, &sum)) return support::fail(block_error("counter length overflow"));
    lens.push_back(l);
  }
  Counter last_len;
  if (__builtin_sub_overflow(static_cast<Counter>(block.counter_len), sum, &last_len)) {
    return support::fail(block_error("invalid counter length"));
  }
  lens.push_back(last_len);

  // Dependency columns.
  auto invalid_deps = [] { return support::fail(block_error("invalid deps")); };
  auto self_flags = columnar::BoolRleDecoder(r.rest()).take_n_finalize(n);
  if (!self_flags) return invalid_deps();
  columnar::RleDecoder<uint64_t> deps_len_dec(self_flags->second);
  auto deps_len = deps_len_dec.decode_n(n);
  if (!deps_len) return invalid_deps();
  ByteView rest = deps_len_dec.finalize();
  uint64_t total = 0;
  for (uint64_t d : *deps_len) {
    if (__builtin_add_overflow(total, d, &total)) return invalid_deps();
  }
  // Each dependency after the first costs at least one bit of the counter column.
  if (total > 8 * static_cast<uint64_t>(rest.size()) + 1) return invalid_deps();
  columnar::RleDecoder<uint64_t> peer_idx_dec(rest);
  auto dep_peers = peer_idx_dec.decode_n(static_cast<size_t>(total));
  if (!dep_peers) return invalid_deps();
  auto dod = columnar::DeltaOfDeltaDecoder::create(peer_idx_dec.finalize());
  if (!dod) return invalid_deps();
  auto dep_counters = dod->take_n_finalize(static_cast<size_t>(total));
  if (!dep_counters) return invalid_deps();

  h.peer = h.peers[0];
  h.n_changes = n;
  h.counter_start = static_cast<Counter>(block.counter_start);
  h.deps.reserve(n);  // n - 1 lengths were read, so n is bounded by the header size
  Counter running = h.counter_start;
  size_t next_dep = 0;
  for (size_t i = 0; i < n; ++i) {
    Frontiers deps;
    if (self_flags->first[i]) {
      if (running == std::numeric_limits<Counter>::min()) return support::fail(block_error("invalid self dependency"));
      deps.push(ID{h.peer, running - 1});
    }
    for (uint64_t k = 0; k < (*deps_len)[i]; ++k) {
      if (next_dep >= dep_peers->size() || next_dep >= dep_counters->first.size()) return invalid_deps();
      uint64_t idx = (*dep_peers)[next_dep];
      if (idx >= h.peers.size()) return support::fail(block_error("invalid peer index"));
      deps.push(ID{h.peers[idx], static_cast<Counter>(dep_counters->first[next_dep])});
      ++next_dep;
    }
    h.deps.push_back(std::move(deps));
    if (__builtin_add_overflow(running, lens[i], &running)) return support::fail(block_error("counter overflow"));
  }

  h.counters.reserve(n + 1);
  Counter c = h.counter_start;
  for (size_t i = 0; i < n; ++i) {
    h.counters.push_back(c);
    if (__builtin_add_overflow(c, lens[i], &c)) return support::fail(block_error("counter overflow"));
  }
  Counter end;
  if (__builtin_add_overflow(h.counter_start, static_cast<Counter>(block.counter_len), &end)) {
    return support::fail(block_error("counter overflow"));
  }
  h.counters.push_back(end);

  auto invalid_lamport = [] { return support::fail(block_error("invalid lamport")); };
  h.lamports.reserve(n);
  if (n > 1) {
    auto lam = columnar::DeltaOfDeltaDecoder::create(dep_counters->second);
    if (!lam) return invalid_lamport();
    auto values = lam->take_n_finalize(n - 1);
    if (!values) return invalid_lamport();
    for (int64_t v : values->first) h.lamports.push_back(static_cast<Lamport>(v));
  }
  Lamport top, last;
  if (__builtin_add_overflow(block.lamport_start, block.lamport_len, &top) ||
      __builtin_sub_overflow(top, static_cast<Lamport>(last_len), &last)) {
    return invalid_lamport();
  }
  h.lamports.push_back(last);
  return h;
}

Result<std::vector<InternalString>, SevoError> decode_keys(ByteView keys) {
  ByteReader r(keys);
  std::vector<InternalString> out;
  while (!r.at_end()) {
    auto len = r.uleb();
    if (!len || *len > r.remaining()) return support::fail(SevoError::decode_data_corruption_error());
    std::string_view text = support::as_chars(*r.take(static_cast<size_t>(*len)));
    if (!is_valid_utf8(text)) return support::fail(SevoError::decode_data_corruption_error());
    out.emplace_back(text);
  }
  return out;
}

void encode_keys(Bytes& out, const std::vector<InternalString>& keys) {
  for (const auto& k : keys) {
    std::string_view s = k.as_str();
    support::write_uleb(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
  }
}

Result<std::vector<ContainerID>, SevoError> decode_cids(ByteView cids, const std::vector<InternalString>& keys,
                                                          const std::vector<PeerID>& peers) {
  auto fail_col = [](const char* cause) {
    return support::fail(SevoError::from_columnar(ColumnarError::serialize_error(cause)));
  };
  columnar::Cursor c(cids);
  auto count = c.u64();
  if (!count) return support::fail(SevoError::from_columnar(count.error()));
  // A row takes at least five bytes.
  if (*count > cids.size() / 5) return fail_col(columnar::kUnexpectedEnd);
  std::vector<ContainerID> out;
  out.reserve(static_cast<size_t>(*count));
  for (uint64_t i = 0; i < *count; ++i) {
    auto fields = c.u8();
    if (!fields) return support::fail(SevoError::from_columnar(fields.error()));
    if (*fields != 4) return fail_col("a container row has 4 fields");
    auto is_root = c.u8();
    if (!is_root) return support::fail(SevoError::from_columnar(is_root.error()));
    if (*is_root > 1) return fail_col("is_root is not a bool");
    auto kind = c.u8();
    if (!kind) return support::fail(SevoError::from_columnar(kind.error()));
    auto peer_idx = c.u64();
    if (!peer_idx) return support::fail(SevoError::from_columnar(peer_idx.error()));
    auto key_or_counter = c.i32();
    if (!key_or_counter) return support::fail(SevoError::from_columnar(key_or_counter.error()));
    ContainerType type = ContainerType::from_byte(*kind);
    if (*is_root) {
      auto k = static_cast<uint32_t>(*key_or_counter);
      if (*key_or_counter < 0 || k >= keys.size()) return support::fail(SevoError::decode_data_corruption_error());
      out.push_back(ContainerID::root(keys[k], type));
    } else {
      if (*peer_idx >= peers.size()) return support::fail(SevoError::decode_data_corruption_error());
      out.push_back(ContainerID::normal(peers[*peer_idx], *key_or_counter, type));
    }
  }
  return out;
}

Result<BlockTables, SevoError> decode_header_keys_and_cids(ByteView bytes, const ChangesBlockHeader* known) {
  auto block = EncodedBlock::parse(bytes);
  if (!block) return support::fail(block.error());
  BlockTables t;
  if (known) {
    t.header = *known;
  } else {
    auto h = decode_block_meta(*block);
    if (!h) return support::fail(h.error());
    t.header = std::move(*h);
  }
  auto keys = decode_keys(block->keys);
  if (!keys) return support::fail(keys.error());
  t.keys = std::move(*keys);
  auto cids = decode_cids(block->cids, t.keys, t.header.peers);
  if (!cids) return support::fail(cids.error());
  t.cids = std::move(*cids);
  return t;
}

void encode_block_header(Bytes& out, const std::vector<PeerID>& peers, const std::vector<HeaderChange>& changes) {
  support::write_uleb(out, peers.size());
  for (PeerID p : peers) support::put_le<uint64_t>(out, p);
  for (size_t i = 0; i + 1 < changes.size(); ++i) support::write_uleb(out, changes[i].len);
  columnar::BoolRleEncoder self;
  columnar::RleEncoder<uint64_t> deps_len, dep_peer;
  columnar::DeltaOfDeltaEncoder dep_counter, lamports;
  for (size_t i = 0; i < changes.size(); ++i) {
    const HeaderChange& c = changes[i];
    self.append(c.dep_on_self);
    deps_len.append(c.deps.size());
    for (const auto& [idx, counter] : c.deps) {
      dep_peer.append(idx);
      (void)dep_counter.append(counter);  // 32-bit counters cannot overflow 64-bit differences
    }
    if (i + 1 < changes.size()) (void)lamports.append(c.lamport);
  }
  for (Bytes col : {std::move(self).finish(), std::move(deps_len).finish(), std::move(dep_peer).finish(),
                    std::move(dep_counter).finish(), std::move(lamports).finish()}) {
    out.insert(out.end(), col.begin(), col.end());
  }
}

void encode_change_meta(Bytes& out, const std::vector<HeaderChange>& changes) {
  columnar::DeltaOfDeltaEncoder timestamps;
  columnar::RleEncoder<uint32_t> lens;
  for (const auto& c : changes) {
    // Timestamps far enough apart to overflow a 64-bit difference are kept
    // out of the column rather than corrupt it; the engine never makes them.
    (void)timestamps.append(c.timestamp);
    lens.append(c.commit_msg ? static_cast<uint32_t>(c.commit_msg->size()) : 0);
  }
  for (Bytes col : {std::move(timestamps).finish(), std::move(lens).finish()}) out.insert(out.end(), col.begin(), col.end());
  for (const auto& c : changes) {
    if (c.commit_msg) out.insert(out.end(), c.commit_msg->begin(), c.commit_msg->end());
  }
}

Result<std::vector<ChangeMetaEntry>, SevoError> decode_change_meta(ByteView change_meta, size_t n) {
  auto corrupt = [] { return support::fail(SevoError::decode_data_corruption_error()); };
  auto ts = columnar::DeltaOfDeltaDecoder::create(change_meta);
  if (!ts) return corrupt();
  auto timestamps = ts->take_n_finalize(n);
  if (!timestamps) return corrupt();
  columnar::RleDecoder<uint32_t> len_dec(timestamps->second);
  auto lens = len_dec.decode_n(n);
  if (!lens) return corrupt();
  ByteView messages = len_dec.finalize();
  std::vector<ChangeMetaEntry> out;
  out.reserve(n);  // n timestamps were read, each taking at least a bit
  uint32_t offset = 0;
  for (size_t i = 0; i < n; ++i) {
    ChangeMetaEntry e;
    e.timestamp = timestamps->first[i];
    uint32_t len = (*lens)[i];
    if (len != 0) {
      uint32_t end;
      if (__builtin_add_overflow(offset, len, &end) || end > messages.size()) return corrupt();
      std::string_view text = support::as_chars(messages.subspan(offset, len));
      if (!is_valid_utf8(text)) return corrupt();  // "Invalid UTF8 String"
      e.commit_msg = std::make_shared<const std::string>(text);
      offset = end;
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace sevo
