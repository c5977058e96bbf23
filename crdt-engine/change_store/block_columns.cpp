#include "sevo/change_store/block_columns.h"

#include <algorithm>

namespace sevo {

using columnar::ColResult;

void encode_ops(Bytes& out, const std::vector<EncodedOp>& ops) {
  columnar::DeltaRleEncoder container, prop;
  columnar::RleEncoder<uint8_t> value_type;
  columnar::RleEncoder<uint32_t> len;
  for (const EncodedOp& op : ops) {
    container.append(op.container_index);
    prop.append(op.prop);
    value_type.append(op.value_type);
    len.append(op.len);
  }
  columnar::write_column_group(out, {std::move(container).finish(), std::move(prop).finish(),
                                     std::move(value_type).finish(), std::move(len).finish()});
}

ColResult<IterableEncodedOp> IterableEncodedOp::open(ByteView ops) {
  auto cols = columnar::read_column_group(ops, 4);
  if (!cols) return support::fail(cols.error());
  return IterableEncodedOp((*cols)[0], (*cols)[1], (*cols)[2], (*cols)[3]);
}

ColResult<std::optional<EncodedOp>> IterableEncodedOp::next() {
  EncodedOp op;
  auto a = container_.next();
  if (!a) return support::fail(a.error());
  auto b = prop_.next();
  if (!b) return support::fail(b.error());
  auto c = value_type_.next();
  if (!c) return support::fail(c.error());
  auto d = len_.next();
  if (!d) return support::fail(d.error());
  if (!*a || !*b || !*c || !*d) return std::optional<EncodedOp>();
  op.container_index = **a;
  op.prop = **b;
  op.value_type = **c;
  op.len = **d;
  return std::optional<EncodedOp>(op);
}

void encode_delete_start_ids(Bytes& out, const std::vector<EncodedDeleteStartId>& ids) {
  if (ids.empty()) return;
  columnar::DeltaRleEncoder peer, counter;
  columnar::RleEncoder<int64_t> len;
  for (const auto& id : ids) {
    peer.append(id.peer_idx);
    counter.append(id.counter);
    len.append(id.len);
  }
  columnar::write_column_group(out, {std::move(peer).finish(), std::move(counter).finish(), std::move(len).finish()});
}

ColResult<DeleteStartIdReader> DeleteStartIdReader::open(ByteView section) {
  if (section.empty()) return DeleteStartIdReader();
  auto cols = columnar::read_column_group(section, 3);
  if (!cols) return support::fail(cols.error());
  return DeleteStartIdReader((*cols)[0], (*cols)[1], (*cols)[2]);
}

ColResult<std::optional<EncodedDeleteStartId>> DeleteStartIdReader::next() {
  auto peer = peer_.next();
  if (!peer) return support::fail(peer.error());
  auto counter = counter_.next();
  if (!counter) return support::fail(counter.error());
  if (!*peer || !*counter) return std::optional<EncodedDeleteStartId>();
  auto len = len_.next();
  if (!len) return support::fail(len.error());
  if (!*len) return std::optional<EncodedDeleteStartId>();
  return std::optional<EncodedDeleteStartId>(EncodedDeleteStartId{**peer, **counter, **len});
}

ColResult<std::vector<EncodedDeleteStartId>> decode_delete_start_ids(ByteView section, size_t max_rows) {
  std::vector<EncodedDeleteStartId> out;
  auto reader = DeleteStartIdReader::open(section);
  if (!reader) return support::fail(reader.error());
  while (out.size() < max_rows) {
    auto row = reader->next();
    if (!row) return support::fail(row.error());
    if (!*row) break;
    out.push_back(**row);
  }
  return out;
}

void encode_position_arena(Bytes& out, const std::vector<Bytes>& positions) {
  if (positions.empty()) return;
  columnar::RleEncoder<uint64_t> prefix;
  Bytes rest;
  support::write_uleb(rest, positions.size());
  const Bytes* prev = nullptr;
  for (const Bytes& p : positions) {
    size_t common = 0;
    if (prev) {
      size_t n = std::min(prev->size(), p.size());
      while (common < n && (*prev)[common] == p[common]) ++common;
    }
    prefix.append(common);
    support::write_uleb(rest, p.size() - common);
    rest.insert(rest.end(), p.begin() + static_cast<ptrdiff_t>(common), p.end());
    prev = &p;
  }
  columnar::write_column_group(out, {std::move(prefix).finish(), std::move(rest)});
}

Result<std::vector<Bytes>, SevoError> decode_position_arena(ByteView section) {
  std::vector<Bytes> out;
  if (section.empty()) return out;
  auto col_fail = [](const ColumnarError& e) { return support::fail(SevoError::from_columnar(e)); };
  auto cols = columnar::read_column_group(section, 2);
  if (!cols) return col_fail(cols.error());
  columnar::Cursor rest((*cols)[1]);
  auto count = rest.u64();
  if (!count) return col_fail(count.error());
  // Each row takes at least its length byte.
  if (*count > (*cols)[1].size()) return col_fail(ColumnarError::serialize_error(columnar::kUnexpectedEnd));
  std::vector<ByteView> rests;
  rests.reserve(static_cast<size_t>(*count));
  for (uint64_t i = 0; i < *count; ++i) {
    auto r = rest.bytes();
    if (!r) return col_fail(r.error());
    rests.push_back(*r);
  }
  // Only as many prefixes as there are rows: a run may claim far more
  // elements than the section has bytes.
  std::vector<uint64_t> prefixes;
  columnar::RleDecoder<uint64_t> prefix_dec((*cols)[0]);
  while (prefixes.size() < rests.size()) {
    auto v = prefix_dec.next();
    if (!v) return col_fail(v.error());
    if (!*v) break;
    prefixes.push_back(**v);
  }
  size_t rows = prefixes.size();
  out.reserve(rows);
  for (size_t i = 0; i < rows; ++i) {
    uint64_t common = prefixes[i];
    if (i == 0 && common != 0) {
      return support::fail(SevoError::decode_error("Decode position arena failed: first common prefix is nonzero"));
    }
    if (i > 0 && common > out.back().size()) {
      return support::fail(SevoError::decode_error("Decode position arena failed: common prefix out of range"));
    }
    Bytes p;
    if (i > 0) p.assign(out.back().begin(), out.back().begin() + static_cast<ptrdiff_t>(common));
    p.insert(p.end(), rests[i].begin(), rests[i].end());
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace sevo
