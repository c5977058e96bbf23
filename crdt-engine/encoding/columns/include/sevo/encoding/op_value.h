#pragma once
// The values of ops inside a change block. An op row carries a kind code; the
// value's bytes follow, op after op, in the block's value section, with no
// separators. Whole values are written in a tagged, self-delimiting nested
// form. Keys and peers are indices into the block's tables; a container value
// carries only its type and takes its id from the op that holds it.
//
// Every reader here is bounded by its input and fails with the
// data-corruption error.
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "sevo/common/error.h"
#include "sevo/common/id.h"
#include "sevo/common/internal_string.h"
#include "sevo/common/value.h"
#include "support/bytes.h"
#include "support/result.h"
#include "support/varint.h"

namespace sevo {

enum class OpValueKind : uint8_t {
  Null = 0,
  True = 1,
  False = 2,
  I64 = 3,
  F64 = 4,
  Str = 5,
  Binary = 6,
  ContainerIdx = 7,
  DeleteOnce = 8,
  DeleteSeq = 9,
  DeltaInt = 10,
  SevoValue = 11,
  MarkStart = 12,
  TreeMove = 13,
  ListMove = 14,
  ListSet = 15,
  RawTreeMove = 16,
  Future = 17,  // codes 17..127, kept unread
};

// The kind of a code byte of the ops table: bit 7 is ignored.
struct OpValueCode {
  OpValueKind kind;
  uint8_t code;  // the 7-bit code
};
OpValueCode op_value_kind_from_code(uint8_t code);

// Lists and maps may not claim more entries than this.
inline constexpr uint64_t kMaxValueCollection = 268'435'456;

// Hands out the block's key indices while values are written.
class ValueEncodeRegister {
 public:
  virtual ~ValueEncodeRegister() = default;
  virtual size_t key_index(std::string_view key) = 0;
};

// Signed LEB128 (sign in bit 6 of the last byte), distinct from zigzag.
void write_sleb(support::Bytes& out, int64_t v);
support::Result<int64_t, SevoError> read_sleb(support::ByteReader& r);
support::Result<uint64_t, SevoError> read_uleb128(support::ByteReader& r);

// Appends the tagged form of `value`; returns the bytes written.
size_t write_value(support::Bytes& out, const SevoValue& value, ValueEncodeRegister& registers);

// One tagged value; containers inside get ids of (peer, counter), list items
// at the top level (peer, counter + index). Nesting is read with an explicit
// stack; lists and maps nested deeper than kMaxValueDepth are refused, since
// such a value could not be compared, copied or released without deep recursion.
support::Result<SevoValue, SevoError> read_value(support::ByteReader& r, const std::vector<InternalString>& keys,
                                                 PeerID peer, Counter counter);
support::Result<SevoValue, SevoError> read_nested_value(support::ByteReader& r,
                                                        const std::vector<InternalString>& keys, PeerID peer,
                                                        Counter counter);

struct MarkStartValue {
  uint32_t len = 0;
  InternalString key;
  SevoValue value;
  uint8_t info = 0;
};
struct EncodedTreeMove {
  uint64_t target_idx = 0;
  bool is_parent_null = false;
  uint64_t parent_idx = 0;
  uint64_t position = 0;
};
struct RawTreeMove {
  uint64_t subject_peer_idx = 0;
  Counter subject_cnt = 0;
  bool is_parent_null = false;
  uint64_t parent_peer_idx = 0;
  Counter parent_cnt = 0;
  uint64_t position_idx = 0;
};
struct ListMoveValue {
  uint32_t from = 0;
  uint64_t from_idx = 0;
  uint32_t lamport = 0;
};
struct ListSetValue {
  uint64_t peer_idx = 0;
  uint32_t lamport = 0;
  SevoValue value;
};
struct FutureValue {
  uint8_t code = 0;
  support::ByteView bytes;  // borrowed from the value section
};
struct NoPayload {
  OpValueKind kind;  // Null, True, False, DeleteOnce or DeleteSeq
};

// A decoded op value; strings and byte arrays borrow from the value section.
using OpValue = std::variant<NoPayload, int64_t /*I64*/, double /*F64*/, std::string_view /*Str*/,
                             support::ByteView /*Binary*/, uint64_t /*ContainerIdx*/, int32_t /*DeltaInt*/,
                             SevoValue, MarkStartValue, EncodedTreeMove, ListMoveValue, ListSetValue, RawTreeMove,
                             FutureValue>;

// Reads one op value of `kind`, leaving the reader just after it.
support::Result<OpValue, SevoError> read_op_value(OpValueCode kind, support::ByteReader& r,
                                                  const std::vector<InternalString>& keys, PeerID peer,
                                                  Counter counter);

// Writers of the op values the change-block writer produces.
void write_raw_tree_move(support::Bytes& out, const RawTreeMove& m);
void write_list_move(support::Bytes& out, const ListMoveValue& m);
void write_double_be(support::Bytes& out, double v);
// Whether a counter increment is written as I64 (true) or F64.
bool counter_increment_fits_i64(double x);

}  // namespace sevo
