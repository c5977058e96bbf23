#include "sevo/encoding/columnar.h"

#include <algorithm>
#include <limits>

#include "sevo/common/utf8.h"

namespace sevo::columnar {
namespace {

ColumnarError from_read(support::ReadError e) {
  return ColumnarError::serialize_error(e == support::ReadError::kUnexpectedEnd ? kUnexpectedEnd : kBadVarint);
}

template <class T>
ColResult<T> lift(support::Result<T, support::ReadError> r) {
  if (!r) return support::fail(from_read(r.error()));
  return *r;
}

constexpr __int128 kI128Max = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
constexpr __int128 kI128Min = -kI128Max - 1;

__int128 saturating_add(__int128 a, __int128 b) {
  __int128 r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI128Max : kI128Min;
  return r;
}

}  // namespace

std::string i128_to_string(__int128 v) {
  if (v == 0) return "0";
  bool neg = v < 0;
  unsigned __int128 u = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string s;
  while (u > 0) {
    s.push_back(static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  if (neg) s.push_back('-');
  std::reverse(s.begin(), s.end());
  return s;
}

// ---- Cursor ----

ColResult<uint8_t> Cursor::u8() { return lift(r_.u8()); }
ColResult<uint32_t> Cursor::u32() { return lift(r_.uleb32_strict()); }
ColResult<uint64_t> Cursor::u64() { return lift(r_.uleb()); }
ColResult<int32_t> Cursor::i32() {
  auto v = lift(r_.uleb32_strict());
  if (!v) return support::fail(v.error());
  return static_cast<int32_t>(*v >> 1) ^ -static_cast<int32_t>(*v & 1);
}
ColResult<int64_t> Cursor::i64() { return lift(r_.zigzag()); }
ColResult<__int128> Cursor::i128() { return lift(r_.zigzag128()); }
ColResult<ByteView> Cursor::take(size_t n) { return lift(r_.take(n)); }
ColResult<ByteView> Cursor::bytes() {
  auto n = u64();
  if (!n) return support::fail(n.error());
  if (*n > r_.remaining()) return support::fail(ColumnarError::serialize_error(kUnexpectedEnd));
  return take(static_cast<size_t>(*n));
}
ColResult<std::string_view> Cursor::str() {
  auto b = bytes();
  if (!b) return support::fail(b.error());
  std::string_view s = support::as_chars(*b);
  if (!is_valid_utf8(s)) return support::fail(ColumnarError::serialize_error(kBadUtf8));
  return s;
}
ColResult<bool> Cursor::option_tag() {
  auto b = u8();
  if (!b) return support::fail(b.error());
  if (*b > 1) return support::fail(ColumnarError::serialize_error(kBadOption));
  return *b == 1;
}

// ---- Encoders ----

void BoolRleEncoder::append(bool v) {
  if (v == value_) {
    ++run_;
    return;
  }
  support::write_uleb(out_, run_);
  value_ = v;
  run_ = 1;
}

Bytes BoolRleEncoder::finish() && {
  if (run_ != 0) support::write_uleb(out_, run_);
  return std::move(out_);
}

void DeltaRleEncoder::append(__int128 v) {
  __int128 delta;
  if (__builtin_sub_overflow(v, absolute_, &delta)) delta = v > absolute_ ? kI128Max : kI128Min;
  absolute_ = v;
  rle_.append(delta);
}

Bytes DeltaRleEncoder::finish() && { return std::move(rle_).finish(); }

Bytes DeltaRleEncoder::take_encoder() {
  Bytes out = std::move(rle_).finish();
  rle_ = RleEncoder<__int128>();
  absolute_ = 0;
  return out;
}

void DeltaOfDeltaEncoder::write_bits(uint64_t bits, int count) {
  while (count > 0) {
    if (words_.empty() || used_ == 64) {
      words_.push_back(0);
      used_ = 0;
    }
    int free = 64 - used_;
    int take = std::min(free, count);
    uint64_t chunk = bits >> (count - take);
    if (take < 64) chunk &= (uint64_t{1} << take) - 1;
    words_.back() |= chunk << (free - take);
    used_ += take;
    count -= take;
  }
}

ColResult<void> DeltaOfDeltaEncoder::append(int64_t v) {
  if (!head_) {
    head_ = v;
    prev_ = v;
    return {};
  }
  has_second_ = true;
  int64_t delta, dod;
  if (__builtin_sub_overflow(v, prev_, &delta)) return support::fail(ColumnarError::rle_encode_error("delta overflow 64 bits"));
  if (__builtin_sub_overflow(delta, prev_delta_, &dod)) {
    return support::fail(ColumnarError::rle_encode_error("delta of delta overflow 64 bits"));
  }
  if (dod == 0) {
    write_bits(0, 1);
  } else if (dod >= -63 && dod <= 64) {
    write_bits(0b10, 2);
    write_bits(static_cast<uint64_t>(dod + 63), 7);
  } else if (dod >= -255 && dod <= 256) {
    write_bits(0b110, 3);
    write_bits(static_cast<uint64_t>(dod + 255), 9);
  } else if (dod >= -2047 && dod <= 2048) {
    write_bits(0b1110, 4);
    write_bits(static_cast<uint64_t>(dod + 2047), 12);
  } else if (dod >= -1048575 && dod <= 1048576) {
    write_bits(0b11110, 5);
    write_bits(static_cast<uint64_t>(dod + 1048575), 21);
  } else {
    write_bits(0b11111, 5);
    write_bits(static_cast<uint64_t>(dod), 64);
  }
  prev_ = v;
  prev_delta_ = delta;
  return {};
}

Bytes DeltaOfDeltaEncoder::finish() && {
  Bytes out;
  if (head_) {
    out.push_back(1);
    support::write_zigzag(out, *head_);
  } else {
    out.push_back(0);
  }
  int used = words_.empty() ? 0 : used_;
  uint8_t valid = static_cast<uint8_t>(used % 8);
  if (valid == 0 && has_second_ && used > 0) valid = 8;
  out.push_back(valid);
  for (size_t i = 0; i < words_.size(); ++i) {
    size_t n = i + 1 < words_.size() ? 8 : static_cast<size_t>((used + 7) / 8);
    for (size_t b = 0; b < n; ++b) out.push_back(static_cast<uint8_t>(words_[i] >> (56 - 8 * b)));
  }
  return out;
}

void write_column_group(Bytes& out, const std::vector<Bytes>& columns, uint64_t field_count) {
  support::write_uleb(out, field_count);
  write_columns(out, columns);
}

void write_columns(Bytes& out, const std::vector<Bytes>& columns) {
  support::write_uleb(out, columns.size());
  for (const Bytes& c : columns) {
    support::write_uleb(out, c.size());
    out.insert(out.end(), c.begin(), c.end());
  }
}

// ---- Decoders ----

ColResult<std::optional<bool>> BoolRleDecoder::try_next() {
  if (left_ > 0) {
    --left_;
    return std::optional<bool>(value_);
  }
  for (;;) {
    auto n = c_.u64();
    if (!n) return std::optional<bool>();
    if (*n > kMaxRunLength) {
      return support::fail(ColumnarError::rle_decode_error("decode Rle count is too large : " + std::to_string(*n)));
    }
    value_ = !value_;
    if (*n == 0) continue;
    left_ = *n - 1;
    return std::optional<bool>(value_);
  }
}

ColResult<std::vector<bool>> BoolRleDecoder::decode() {
  std::vector<bool> out;
  for (;;) {
    auto v = try_next();
    if (!v) return support::fail(v.error());
    if (!*v) return out;
    out.push_back(**v);
  }
}

ColResult<std::pair<std::vector<bool>, ByteView>> BoolRleDecoder::take_n_finalize(size_t n) {
  std::vector<bool> out;
  support::bounded_reserve(out, n);
  for (size_t i = 0; i < n; ++i) {
    auto v = try_next();
    if (!v) return support::fail(v.error());
    if (!*v) {
      return support::fail(
          ColumnarError::rle_decode_error("The elements of decoder is less than n(" + std::to_string(n) + ")"));
    }
    out.push_back(**v);
  }
  return std::pair{std::move(out), c_.finalize()};
}

template <class T>
ColResult<std::optional<T>> DeltaRleDecoder<T>::next() {
  auto d = rle_.next();
  if (!d) return support::fail(d.error());
  if (!*d) return std::optional<T>();
  absolute_ = saturating_add(absolute_, **d);
  if (absolute_ < static_cast<__int128>(std::numeric_limits<T>::min()) ||
      absolute_ > static_cast<__int128>(std::numeric_limits<T>::max())) {
    return support::fail(ColumnarError::rle_decode_error(i128_to_string(absolute_) + " cannot be safely converted from i128"));
  }
  return std::optional<T>(static_cast<T>(absolute_));
}
template class DeltaRleDecoder<int32_t>;
template class DeltaRleDecoder<uint32_t>;
template class DeltaRleDecoder<int64_t>;
template class DeltaRleDecoder<uint64_t>;

template <class T>
ColResult<std::vector<T>> decode_delta_rle(ByteView data) {
  DeltaRleDecoder<T> dec(data);
  std::vector<T> out;
  for (;;) {
    auto v = dec.next();
    if (!v) return support::fail(v.error());
    if (!*v) return out;
    out.push_back(**v);
  }
}
template ColResult<std::vector<int32_t>> decode_delta_rle<int32_t>(ByteView);
template ColResult<std::vector<uint32_t>> decode_delta_rle<uint32_t>(ByteView);
template ColResult<std::vector<uint64_t>> decode_delta_rle<uint64_t>(ByteView);
template ColResult<std::vector<int64_t>> decode_delta_rle<int64_t>(ByteView);

ColResult<DeltaOfDeltaDecoder> DeltaOfDeltaDecoder::create(ByteView data) {
  Cursor c(data);
  auto tag = c.option_tag();
  if (!tag) return support::fail(tag.error());
  DeltaOfDeltaDecoder d;
  if (*tag) {
    auto head = c.i64();
    if (!head) return support::fail(head.error());
    d.head_ = *head;
  }
  auto valid = c.u8();
  if (!valid) return support::fail(ColumnarError::rle_decode_error("Invalid DeltaOfDelta input"));
  d.last_valid_ = std::min<int>(*valid, 8);
  d.bits_ = c.finalize();
  return d;
}

bool DeltaOfDeltaDecoder::read_bits(int count, uint64_t& out) {
  size_t total = bits_.empty() ? 0 : (bits_.size() - 1) * 8 + static_cast<size_t>(last_valid_);
  size_t pos = byte_ * 8 + static_cast<size_t>(bit_);
  if (pos + static_cast<size_t>(count) > total) return false;
  out = 0;
  for (int i = 0; i < count; ++i) {
    out = (out << 1) | ((bits_[byte_] >> (7 - bit_)) & 1);
    if (++bit_ == 8) {
      bit_ = 0;
      ++byte_;
    }
  }
  return true;
}

ColResult<std::pair<std::vector<int64_t>, ByteView>> DeltaOfDeltaDecoder::take_n_finalize(size_t n) {
  std::vector<int64_t> out;
  support::bounded_reserve(out, n);
  int64_t prev = 0, prev_delta = 0;
  auto short_input = [n] {
    return support::fail(ColumnarError::rle_decode_error("The elements of decoder is less than n (" + std::to_string(n) + ")"));
  };
  for (size_t i = 0; i < n; ++i) {
    if (i == 0 && head_) {
      prev = *head_;
      out.push_back(prev);
      continue;
    }
    int ones = 0;
    uint64_t bit = 0;
    while (ones < 5) {
      if (!read_bits(1, bit)) return short_input();
      if (bit == 0) break;
      ++ones;
    }
    static constexpr int kValueBits[] = {0, 7, 9, 12, 21, 64};
    static constexpr int64_t kBias[] = {0, 63, 255, 2047, 1048575, 0};
    int64_t dod = 0;
    if (ones > 0) {
      uint64_t v = 0;
      if (!read_bits(kValueBits[ones], v)) return short_input();
      dod = ones == 5 ? static_cast<int64_t>(v) : static_cast<int64_t>(v) - kBias[ones];
    }
    prev_delta = static_cast<int64_t>(static_cast<uint64_t>(prev_delta) + static_cast<uint64_t>(dod));
    prev = static_cast<int64_t>(static_cast<uint64_t>(prev) + static_cast<uint64_t>(prev_delta));
    out.push_back(prev);
  }
  size_t used = byte_ + (bit_ > 0 ? 1 : 0);
  return std::pair{std::move(out), bits_.subspan(std::min(used, bits_.size()))};
}

namespace {
ColResult<std::vector<ByteView>> read_columns_impl(Cursor& c, size_t n_columns, bool skip_rest);
}  // namespace

ColResult<std::vector<ByteView>> read_column_group(ByteView data, size_t n_columns) {
  Cursor c(data);
  auto fields = c.u64();
  if (!fields) return support::fail(fields.error());
  if (*fields < 1) return support::fail(ColumnarError::serialize_error("missing column group"));
  return read_columns_impl(c, n_columns, false);
}

ColResult<std::vector<ByteView>> read_columns(Cursor& c, size_t n_columns) {
  return read_columns_impl(c, n_columns, true);
}

ColResult<std::pair<std::vector<ByteView>, ByteView>> read_column_group_rest(ByteView data, size_t n_columns) {
  Cursor c(data);
  auto fields = c.u64();
  if (!fields) return support::fail(fields.error());
  if (*fields < 1) return support::fail(ColumnarError::serialize_error("missing column group"));
  auto cols = read_columns_impl(c, n_columns, true);
  if (!cols) return support::fail(cols.error());
  return std::pair<std::vector<ByteView>, ByteView>{std::move(*cols), c.finalize()};
}

namespace {

ColResult<std::vector<ByteView>> read_columns_impl(Cursor& c, size_t n_columns, bool skip_rest) {
  auto cols = c.u64();
  if (!cols) return support::fail(cols.error());
  if (*cols < n_columns) {
    return support::fail(ColumnarError::serialize_error("expected " + std::to_string(n_columns) +
                                                                              " columns, found " + std::to_string(*cols)));
  }
  std::vector<ByteView> out;
  for (size_t i = 0; i < n_columns; ++i) {
    auto col = c.bytes();
    if (!col) return support::fail(col.error());
    out.push_back(*col);
  }
  for (uint64_t i = n_columns; skip_rest && i < *cols; ++i) {
    auto col = c.bytes();
    if (!col) return support::fail(col.error());
  }
  return out;
}

}  // namespace

}  // namespace sevo::columnar
