#include "core/ffi/value_codec.h"

namespace morva::ffi {

LiftError not_enough_bytes(size_t remaining, size_t needed) {
  return LiftError{"not enough bytes remaining in buffer (" + std::to_string(remaining) + " < " +
                   std::to_string(needed) + ")"};
}

LiftResult<support::ByteView> ValueReader::take(size_t n) {
  if (r_.remaining() < n) return support::fail(not_enough_bytes(r_.remaining(), n));
  return *r_.take(n);
}

LiftResult<size_t> ValueReader::count() {
  auto n = be<int32_t>();
  if (!n) return support::fail(std::move(n.error()));
  if (*n < 0) return support::fail(LiftError{"out of range integral type conversion attempted"});
  return static_cast<size_t>(*n);
}

void write_count(BufferWriter& w, size_t n) {
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw InternalFault("value too large for the call interface: " + std::to_string(n) + " entries or bytes");
  }
  w.put_be<int32_t>(static_cast<int32_t>(n));
}

namespace {

// Width of a UTF-8 sequence by its first byte; 0 for a byte that cannot start one.
int utf8_width(uint8_t b) {
  if (b < 0x80) return 1;
  if (b < 0xC2) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF5) return 4;
  return 0;
}

bool is_cont(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::optional<std::string> utf8_fault(support::ByteView s) {
  const size_t n = s.size();
  size_t i = 0;
  // The first fault is described as the strict decoder does: the length of
  // the invalid run (1 to 3 bytes), or "incomplete" when the input ends
  // inside a sequence that was valid so far.
  auto invalid = [&](size_t start, int len) {
    return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " + std::to_string(start);
  };
  auto incomplete = [&](size_t start) { return "incomplete utf-8 byte sequence from index " + std::to_string(start); };
  while (i < n) {
    const size_t start = i;
    const uint8_t first = s[i];
    const int w = utf8_width(first);
    if (w == 1) {
      ++i;
      continue;
    }
    if (w == 0) return invalid(start, 1);
    if (i + 1 >= n) return incomplete(start);
    const uint8_t second = s[i + 1];
    bool second_ok = false;
    if (w == 2) {
      second_ok = is_cont(second);
    } else if (w == 3) {
      second_ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                  (first >= 0xE1 && first <= 0xEC && is_cont(second)) ||
                  (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                  (first >= 0xEE && first <= 0xEF && is_cont(second));
    } else {
      second_ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                  (first >= 0xF1 && first <= 0xF3 && is_cont(second)) ||
                  (first == 0xF4 && second >= 0x80 && second <= 0x8F);
    }
    if (!second_ok) return invalid(start, 1);
    for (int k = 2; k < w; ++k) {
      if (i + static_cast<size_t>(k) >= n) return incomplete(start);
      if (!is_cont(s[i + static_cast<size_t>(k)])) return invalid(start, k);
    }
    i += static_cast<size_t>(w);
  }
  return std::nullopt;
}

LiftResult<std::string> Codec<std::string>::read(ValueReader& r) {
  auto n = r.count();
  if (!n) return support::fail(std::move(n.error()));
  auto b = r.take(*n);
  if (!b) return support::fail(std::move(b.error()));
  if (auto fault = utf8_fault(*b)) return support::fail(LiftError{std::move(*fault)});
  return std::string(support::as_chars(*b));
}

LiftResult<int32_t> read_enum_case(ValueReader& r, std::string_view name, int32_t cases) {
  auto v = r.be<int32_t>();
  if (!v) return v;
  if (*v < 1 || *v > cases) {
    return support::fail(LiftError{"Invalid " + std::string(name) + " enum value: " + std::to_string(*v)});
  }
  return v;
}

}  // namespace morva::ffi
