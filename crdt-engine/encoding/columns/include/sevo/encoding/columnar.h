#pragma once
// The column codec: tables of like records are stored column by column, each
// column coded by its own strategy, and written one after another:
//
//  - bool runs: LEB128 run lengths alternating false/true, starting with false;
//  - run-or-literal groups (`Rle`): zigzag count c, then one value standing
//    for c copies (c > 0) or -c values (c < 0);
//  - delta runs (`DeltaRle`): 128-bit differences coded as `Rle`;
//  - delta-of-delta: optional head value, valid-bits byte, then a bit stream
//    of variable-length codes.
//
// A column table is a LEB128 field count, then per group a LEB128 column
// count followed by each column as a length-prefixed byte string.
// Decoders read from borrowed bytes and never trust a count before the bytes
// behind it were read; a run may not claim more than 1,000,000,000 elements.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sevo/common/error.h"
#include "support/bytes.h"
#include "support/result.h"
#include "support/varint.h"

namespace sevo::columnar {

using support::Bytes;
using support::ByteView;
using support::Result;

inline constexpr uint64_t kMaxRunLength = 1'000'000'000;

// Causes the record reader under the codec reports (inside ColumnarError's serialize error).
inline constexpr const char* kUnexpectedEnd = "unexpected end of input";
inline constexpr const char* kBadVarint = "malformed varint";
inline constexpr const char* kBadUtf8 = "invalid UTF-8";
inline constexpr const char* kBadOption = "invalid option tag";

template <class T>
using ColResult = Result<T, ColumnarError>;

std::string i128_to_string(__int128 v);

// ---- Reading single elements ----

// Record reader over a borrowed byte slice; every read is bounded by the slice.
class Cursor {
 public:
  explicit Cursor(ByteView data) : r_(data) {}
  ColResult<uint8_t> u8();
  ColResult<uint32_t> u32();
  ColResult<uint64_t> u64();
  ColResult<int32_t> i32();
  ColResult<int64_t> i64();
  ColResult<__int128> i128();
  ColResult<ByteView> take(size_t n);
  ColResult<ByteView> bytes();
  ColResult<std::string_view> str();
  // One byte 0 (absent) or 1 (present); anything else is kBadOption.
  ColResult<bool> option_tag();

  size_t position() const { return r_.position(); }
  bool at_end() const { return r_.at_end(); }
  // The bytes after the position.
  ByteView finalize() const { return r_.rest(); }

 private:
  support::ByteReader r_;
};

// How each column value type is written inside `Rle` groups.
template <class T>
struct Element;
template <>
struct Element<uint8_t> {
  static void write(Bytes& o, uint8_t v) { o.push_back(v); }
  static ColResult<uint8_t> read(Cursor& c) { return c.u8(); }
};
template <>
struct Element<uint32_t> {
  static void write(Bytes& o, uint32_t v) { support::write_uleb(o, v); }
  static ColResult<uint32_t> read(Cursor& c) { return c.u32(); }
};
template <>
struct Element<uint64_t> {
  static void write(Bytes& o, uint64_t v) { support::write_uleb(o, v); }
  static ColResult<uint64_t> read(Cursor& c) { return c.u64(); }
};
template <>
struct Element<int32_t> {
  static void write(Bytes& o, int32_t v) { support::write_zigzag(o, v); }
  static ColResult<int32_t> read(Cursor& c) { return c.i32(); }
};
template <>
struct Element<int64_t> {
  static void write(Bytes& o, int64_t v) { support::write_zigzag(o, v); }
  static ColResult<int64_t> read(Cursor& c) { return c.i64(); }
};
template <>
struct Element<__int128> {
  static void write(Bytes& o, __int128 v) { support::write_zigzag128(o, v); }
  static ColResult<__int128> read(Cursor& c) { return c.i128(); }
};

// ---- Encoders ----

class BoolRleEncoder {
 public:
  void append(bool v);
  Bytes finish() &&;

 private:
  Bytes out_;
  bool value_ = false;
  uint64_t run_ = 0;
};

template <class T>
class RleEncoder {
 public:
  void append(T v) {
    switch (state_) {
      case State::kEmpty:
        last_ = v;
        state_ = State::kSingle;
        break;
      case State::kSingle:
        if (v == last_) {
          run_ = 2;
          state_ = State::kRun;
        } else {
          literal_.assign(1, last_);
          last_ = v;
          state_ = State::kLiteral;
        }
        break;
      case State::kRun:
        if (v == last_) {
          ++run_;
        } else {
          write_run();
          last_ = v;
          state_ = State::kSingle;
        }
        break;
      case State::kLiteral:
        if (v != last_) {
          literal_.push_back(last_);
          last_ = v;
        } else {
          write_literal();
          run_ = 2;
          state_ = State::kRun;
        }
        break;
    }
  }

  Bytes finish() && {
    switch (state_) {
      case State::kEmpty: break;
      case State::kSingle: literal_.clear(); [[fallthrough]];
      case State::kLiteral: literal_.push_back(last_); write_literal(); break;
      case State::kRun: write_run(); break;
    }
    return std::move(out_);
  }

 private:
  enum class State { kEmpty, kSingle, kRun, kLiteral };
  void write_run() {
    support::write_zigzag(out_, static_cast<int64_t>(run_));
    Element<T>::write(out_, last_);
  }
  void write_literal() {
    support::write_zigzag(out_, -static_cast<int64_t>(literal_.size()));
    for (const T& x : literal_) Element<T>::write(out_, x);
    literal_.clear();
  }

  Bytes out_;
  State state_ = State::kEmpty;
  T last_{};
  uint64_t run_ = 0;
  std::vector<T> literal_;
};

// Differences from the previous element (the first from 0), in 128-bit
// arithmetic that saturates, coded as `Rle`.
class DeltaRleEncoder {
 public:
  void append(__int128 v);
  Bytes finish() &&;
  // The bytes so far; leaves an empty encoder.
  Bytes take_encoder();

 private:
  RleEncoder<__int128> rle_;
  __int128 absolute_ = 0;
};

class DeltaOfDeltaEncoder {
 public:
  // Fails with "delta overflow 64 bits" / "delta of delta overflow 64 bits";
  // a failed append changes nothing.
  ColResult<void> append(int64_t v);
  Bytes finish() &&;

 private:
  void write_bits(uint64_t bits, int count);

  std::optional<int64_t> head_;
  int64_t prev_ = 0;
  int64_t prev_delta_ = 0;
  bool has_second_ = false;
  std::vector<uint64_t> words_;
  int used_ = 64;  // bits used in the last word; 64 means "start a new word"
};

// Writes a column table of one group. `field_count` is the record's field
// count written in front (a record whose first field is this group and whose
// other fields follow it).
void write_column_group(Bytes& out, const std::vector<Bytes>& columns, uint64_t field_count = 1);
// Writes one group as a field of a larger record: the LEB128 column count,
// then each column as a length-prefixed byte string.
void write_columns(Bytes& out, const std::vector<Bytes>& columns);

// ---- Decoders ----

class BoolRleDecoder {
 public:
  explicit BoolRleDecoder(ByteView data) : c_(data) {}
  // The next value, nothing at the end of the column, or an error.
  ColResult<std::optional<bool>> try_next();
  ColResult<std::vector<bool>> decode();
  // Exactly n values and the bytes after the last one read.
  ColResult<std::pair<std::vector<bool>, ByteView>> take_n_finalize(size_t n);
  ByteView finalize() const { return c_.finalize(); }

 private:
  Cursor c_;
  bool value_ = true;
  uint64_t left_ = 0;
};

template <class T>
class RleDecoder {
 public:
  explicit RleDecoder(ByteView data) : c_(data) {}

  // The next value, nothing at the end of the column, or an error.
  ColResult<std::optional<T>> next() {
    if (left_ > 0) {
      --left_;
      if (!literal_) return std::optional<T>(value_);
      auto v = Element<T>::read(c_);
      if (!v) return support::fail(v.error());
      return std::optional<T>(*v);
    }
    auto header = c_.i64();
    if (!header) return std::optional<T>();  // no header: the column has ended
    int64_t n = *header;
    if (n == 0) return support::fail(ColumnarError::rle_decode_error("Invalid count"));
    uint64_t mag = n > 0 ? static_cast<uint64_t>(n) : -static_cast<uint64_t>(n);
    if (mag > kMaxRunLength) {
      return support::fail(ColumnarError::rle_decode_error("decode Rle count is too large : " + std::to_string(mag)));
    }
    literal_ = n < 0;
    auto v = Element<T>::read(c_);
    if (!v) return support::fail(v.error());
    value_ = *v;
    left_ = mag - 1;
    return std::optional<T>(*v);
  }

  // Exactly n values.
  ColResult<std::vector<T>> decode_n(size_t n) {
    std::vector<T> out;
    support::bounded_reserve(out, n);
    for (size_t i = 0; i < n; ++i) {
      auto v = next();
      if (!v) return support::fail(v.error());
      if (!*v) {
        return support::fail(
            ColumnarError::rle_decode_error("The elements of decoder is less than n(" + std::to_string(n) + ")"));
      }
      out.push_back(**v);
    }
    return out;
  }

  // Every value to the end of the column.
  ColResult<std::vector<T>> decode_all() {
    std::vector<T> out;
    for (;;) {
      auto v = next();
      if (!v) return support::fail(v.error());
      if (!*v) return out;
      out.push_back(**v);
    }
  }

  ByteView finalize() const { return c_.finalize(); }

 private:
  Cursor c_;
  uint64_t left_ = 0;
  bool literal_ = false;
  T value_{};
};

// Walks a `DeltaRle` column value by value; a running value outside T fails
// with "<value> cannot be safely converted from i128".
template <class T>
class DeltaRleDecoder {
 public:
  explicit DeltaRleDecoder(ByteView data) : rle_(data) {}
  ColResult<std::optional<T>> next();

 private:
  RleDecoder<__int128> rle_;
  __int128 absolute_ = 0;
};

// Decodes a whole `DeltaRle` column into T (int32_t, uint32_t, int64_t or uint64_t).
template <class T>
ColResult<std::vector<T>> decode_delta_rle(ByteView data);

class DeltaOfDeltaDecoder {
 public:
  static ColResult<DeltaOfDeltaDecoder> create(ByteView data);
  // Exactly n values and the bytes after the part of the bit stream used.
  ColResult<std::pair<std::vector<int64_t>, ByteView>> take_n_finalize(size_t n);

 private:
  DeltaOfDeltaDecoder() = default;
  bool read_bits(int count, uint64_t& out);

  std::optional<int64_t> head_;
  ByteView bits_;
  size_t byte_ = 0;
  int bit_ = 0;          // bits already taken from bits_[byte_]
  int last_valid_ = 8;   // valid bits in the last byte
};

// Reads a column table of one group with at least `n_columns` columns and
// returns the first `n_columns` of them as views.
ColResult<std::vector<ByteView>> read_column_group(ByteView data, size_t n_columns);
// Reads one group written by write_columns at the cursor: it must hold at
// least `n_columns` columns; the first `n_columns` are returned and the
// cursor is left after the whole group.
ColResult<std::vector<ByteView>> read_columns(Cursor& c, size_t n_columns);
// Reads a column table like read_column_group, skipping columns past the
// first `n_columns`, and returns the bytes after the group.
ColResult<std::pair<std::vector<ByteView>, ByteView>> read_column_group_rest(ByteView data, size_t n_columns);

}  // namespace sevo::columnar
