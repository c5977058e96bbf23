#include "morva/ffi/value_codec.h"

#include "support/utf8.h"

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

std::optional<std::string> utf8_fault(support::ByteView s) {
  // The first fault is described as the strict decoder does: the length of
  // the invalid run (1 to 3 bytes), or "incomplete" when the input ends
  // inside a sequence that was valid so far.
  auto fault = support::first_utf8_fault(s);
  if (!fault) return std::nullopt;
  if (fault->incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(fault->index);
  return "invalid utf-8 sequence of " + std::to_string(fault->length) + " bytes from index " +
         std::to_string(fault->index);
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
