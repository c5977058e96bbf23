#pragma once
// The register of one row: per field the stamp and value of the last
// accepted write, and the row's deletion record. Stored as a compact blob
// (the only form written); two older JSON forms are still read.
//
// Blob (integers unsigned little-endian, strings u32 length + UTF-8):
//   "MRVS" | version 1 | reserved 0 | u32 S, S x (u64 hlc, actor, op id)
//   | u32 F, F x (field id, u32 stamp index)
//   | u32 V, V x (field id, kind tag, presence 0/1 [, text])
//   | deletion tag 0/1 (restored)/2 (deleted) [, u32 stamp index]
// At most 16 MiB, 1,024 fields, 1,024 values, 1,025 distinct stamps.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morva/row_store/error.h"
#include "morva/codecs/sync/row_records.h"
#include "morva/row_store/types.h"
#include "support/bytes.h"

namespace morva::row_store {

using codecs::RegisterState;

namespace register_codec {

inline constexpr size_t kMaxBlob = 16777216;
inline constexpr size_t kMaxString = 8388608;
inline constexpr size_t kMaxEntries = 1024;
inline constexpr size_t kMaxStamps = 1025;

// The same register always encodes to the same bytes.
Result<support::Bytes> encode(const RegisterState& state);
// The register of a row without a stored one: each change's field mapped
// to its stamp and value, no deletion record.
Result<support::Bytes> encode_fresh(const std::vector<RowFieldChange>& changes);

}  // namespace register_codec

// Reads `versions` (a blob or an older JSON form) checked against the
// optional `deleted_stamp` column. Bounded by the bytes it is given.
Result<RegisterState> decode_row_register(support::ByteView versions,
                                          std::optional<support::ByteView> deleted_stamp);

}  // namespace morva::row_store
