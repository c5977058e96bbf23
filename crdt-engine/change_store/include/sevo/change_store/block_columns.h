#pragma once
// The column tables of a change block: the op rows, the start ids of the
// deletions and the tree-position arena. Each is a column group
// (uleb 1, uleb column count, then each column as a byte string).
//
//   ops:              container_index (delta runs, u32), prop (delta runs, i32),
//                     value_type (runs, u8), len (runs, u32)
//   delete_id_starts: peer_idx (delta runs), counter (delta runs, i32),
//                     len (runs, signed 64-bit); empty when there is no deletion
//   positions:        common_prefix_length (runs, u64), rest (a count, then
//                     each row as a byte string); empty when there is no position
#include <cstdint>
#include <optional>
#include <vector>

#include "sevo/common/error.h"
#include "sevo/encoding/columnar.h"

namespace sevo {

using support::Bytes;
using support::ByteView;
using support::Result;

struct EncodedOp {
  uint32_t container_index = 0;  // into the block's container-id table
  int32_t prop = 0;
  uint8_t value_type = 0;
  uint32_t len = 0;  // atoms
  friend bool operator==(const EncodedOp&, const EncodedOp&) = default;
};

struct EncodedDeleteStartId {
  uint64_t peer_idx = 0;
  int32_t counter = 0;
  int64_t len = 0;  // signed: negative for a backward deletion
  friend bool operator==(const EncodedDeleteStartId&, const EncodedDeleteStartId&) = default;
};

void encode_ops(Bytes& out, const std::vector<EncodedOp>& ops);

// Walks the op rows of an `ops` section one by one; the walk ends with the
// shortest column.
class IterableEncodedOp {
 public:
  static columnar::ColResult<IterableEncodedOp> open(ByteView ops);
  // The next row, nothing at the end, or the column's error.
  columnar::ColResult<std::optional<EncodedOp>> next();

 private:
  IterableEncodedOp(ByteView a, ByteView b, ByteView c, ByteView d)
      : container_(a), prop_(b), value_type_(c), len_(d) {}
  columnar::DeltaRleDecoder<uint32_t> container_;
  columnar::DeltaRleDecoder<int32_t> prop_;
  columnar::RleDecoder<uint8_t> value_type_;
  columnar::RleDecoder<uint32_t> len_;
};

void encode_delete_start_ids(Bytes& out, const std::vector<EncodedDeleteStartId>& ids);

// Walks the deletion starts of a block one row at a time. A run in these
// columns may claim up to a billion rows, so they are never expanded: the
// block decoder takes one row per deletion op it meets. Rows end with the
// shortest column.
class DeleteStartIdReader {
 public:
  // An empty section has no rows.
  static columnar::ColResult<DeleteStartIdReader> open(ByteView section);
  // The next row, nothing at the end, or the column's error.
  columnar::ColResult<std::optional<EncodedDeleteStartId>> next();

 private:
  DeleteStartIdReader() = default;
  DeleteStartIdReader(ByteView a, ByteView b, ByteView c) : peer_(a), counter_(b), len_(c) {}
  columnar::DeltaRleDecoder<uint64_t> peer_{ByteView()};
  columnar::DeltaRleDecoder<int32_t> counter_{ByteView()};
  columnar::RleDecoder<int64_t> len_{ByteView()};
};

// At most `max_rows` rows of a deletion-start section.
columnar::ColResult<std::vector<EncodedDeleteStartId>> decode_delete_start_ids(ByteView section, size_t max_rows);

// `positions` in index order (the block writes them sorted).
void encode_position_arena(Bytes& out, const std::vector<Bytes>& positions);
// Column faults are converted as the engine converts column errors; broken
// prefixes fail with "Decode position arena failed: ...".
Result<std::vector<Bytes>, SevoError> decode_position_arena(ByteView section);

}  // namespace sevo
