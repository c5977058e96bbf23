#pragma once
// The export blob every document leaves and enters the engine in: the magic
// "sevo", a 16-byte checksum field, the encode mode (big-endian) at offset
// 20 and the body from offset 22 to the end. Modes 3 and 4 carry an
// xxHash32 of bytes 20.. at 16..20; the outdated modes 1 and 2 an MD5 over
// the same bytes in all sixteen bytes. This file also holds the framing of
// the two fast bodies: the three length-prefixed sections of a snapshot and
// the LEB128-framed change blocks of an update body.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sevo/common/error.h"
#include "sevo/encoding/encode_mode.h"
#include "support/bytes.h"
#include "support/result.h"
#include "support/varint.h"

namespace sevo {

inline constexpr size_t kBlobHeaderLen = 22;

// A blob whose header has been read; every view points into the blob.
struct ParsedBlob {
  support::ByteView covered;  // bytes 20.. (mode and body): what the checksum covers
  support::ByteView body;     // bytes 22..
  std::array<uint8_t, 16> checksum{};
  EncodeMode mode = EncodeMode::FastUpdates;  // one of 1 to 4
};

// Appends a body to the buffer, or fails; the buffer is discarded then.
using BlobBodyWriter = std::function<support::Result<void, SevoEncodeError>(support::Bytes&)>;

// Builds a blob of `mode` (3 or 4) whose body `write_body` appends; the
// buffer starts with room for `capacity` bytes.
support::Result<support::Bytes, SevoEncodeError> encode_blob(EncodeMode mode, size_t capacity,
                                                             const BlobBodyWriter& write_body);

// Reads the header of `blob` and, when asked, checks its checksum.
support::Result<ParsedBlob, SevoError> parse_blob_header(support::ByteView blob,
                                                         bool check_checksum);

support::Result<void, SevoError> check_blob_checksum(const ParsedBlob& blob);

// The three sections of a fast snapshot body, viewing the body.
struct SnapshotSections {
  support::ByteView oplog;
  support::ByteView state;  // the single byte "E" when the snapshot has no state
  support::ByteView shallow_root_state;
};

// A section length must fit the 32-bit length field; a longer section fails
// the export with "snapshot length overflow" instead of a corrupt blob.
support::Result<void, SevoEncodeError> check_snapshot_section_len(uint64_t len);

// Appends the three sections, each after its 32-bit little-endian length;
// an absent state is written as the one byte "E".
support::Result<void, SevoEncodeError> write_snapshot_sections(
    support::ByteView oplog, std::optional<support::ByteView> state,
    support::ByteView shallow_root_state, support::Bytes& out);

// The next section length of a snapshot body; `reader` advances by four.
support::Result<uint32_t, SevoError> read_section_len(support::ByteReader& reader);

// Splits a fast snapshot body into its sections; each must fit in what
// remains and nothing may follow the third.
support::Result<SnapshotSections, SevoError> decode_snapshot_sections(support::ByteView body);

// The op-log section of a fast snapshot body, the only one change import needs.
support::Result<support::ByteView, SevoError> snapshot_oplog_section(support::ByteView body);

// The lengths of a fast snapshot body must fill it exactly; the metadata
// reader refuses any other body as corrupt.
support::Result<void, SevoError> check_snapshot_section_lengths(support::ByteView body);

// Appends one update-body entry: the block's length in LEB128, then the block.
void write_update_entry(support::ByteView block, support::Bytes& out);

// The change blocks of a fast update body, viewing the body, in order. Each
// entry takes at least one byte, so the count is bounded by the body size.
support::Result<std::vector<support::ByteView>, SevoError> split_update_blocks(
    support::ByteView body);

}  // namespace sevo
