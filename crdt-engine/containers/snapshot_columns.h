#pragma once
// Column helpers shared by the state snapshot codecs of this folder.
#include <string>
#include <string_view>
#include <vector>

#include "sevo/common/error.h"
#include "sevo/common/value.h"
#include "sevo/encoding/columnar.h"

namespace sevo::snapshot {

// A delta-run column of the values.
template <class T>
support::Bytes delta_column(const std::vector<T>& values) {
  columnar::DeltaRleEncoder e;
  for (T v : values) e.append(static_cast<__int128>(v));
  return std::move(e).finish();
}

// Up to `max_rows` values of a delta-run column: the limit keeps a few bytes
// that claim a long run from allocating more than the caller can use.
template <class T>
columnar::ColResult<std::vector<T>> read_delta_column(support::ByteView column, size_t max_rows) {
  columnar::DeltaRleDecoder<T> d(column);
  std::vector<T> out;
  while (out.size() < max_rows) {
    auto v = d.next();
    if (!v) return support::fail(v.error());
    if (!*v) break;
    out.push_back(**v);
  }
  return out;
}

// A LEB128 count, then that many compact values, as one list value and the
// bytes after it. Each value takes at least one byte, so the count cannot
// outrun the input. Any fault is the DecodeError `error`.
support::Result<std::pair<SevoValue, support::ByteView>, SevoError> read_value_list(support::ByteView bytes,
                                                                                    std::string_view error);

// Reads the field count that opens a record; fewer than `fields` fields
// fail like a truncated record.
inline columnar::ColResult<void> read_record_fields(columnar::Cursor& c, uint64_t fields) {
  auto n = c.u64();
  if (!n) return support::fail(n.error());
  if (*n < fields) {
    return support::fail(ColumnarError::serialize_error("expected " + std::to_string(fields) + " fields, found " +
                                                        std::to_string(*n)));
  }
  return {};
}

inline SevoError decode_failure(std::string_view context, std::string_view piece) {
  return SevoError::decode_error(std::string(context) + std::string(piece));
}

}  // namespace sevo::snapshot
