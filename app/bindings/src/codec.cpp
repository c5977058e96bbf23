#include "morva/app/bindings/codec.h"

#include "support/json/utf8.h"

namespace morva::app::bindings {

Lift<support::ByteView> BufferReader::read_bytes(size_t n) {
  if (remaining() < n) return support::fail(binding_error(BindingErrorKind::kBufferOverflow));
  support::ByteView out = data_.subspan(offset_, n);
  offset_ += n;
  return out;
}

Lift<size_t> BufferReader::read_count() {
  auto n = read_int<int32_t>();
  if (!n) return support::fail(std::move(n.error()));
  if (*n < 0) return support::fail(binding_error(BindingErrorKind::kMalformedValue, "negative count"));
  return static_cast<size_t>(*n);
}

Lift<size_t> BufferReader::read_element_count() {
  auto n = read_count();
  if (n && *n > remaining()) return support::fail(binding_error(BindingErrorKind::kBufferOverflow));
  return n;
}

void BufferWriter::put_bytes(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
}

void BufferWriter::put_count(size_t n) {
  if (n > kMaxCount) {
    overflowed_ = true;
    n = 0;
  }
  put_int<int32_t>(static_cast<int32_t>(n));
}

Lift<std::string_view> read_text_view(BufferReader& r) {
  auto n = r.read_count();
  if (!n) return support::fail(std::move(n.error()));
  auto b = r.read_bytes(*n);
  if (!b) return support::fail(std::move(b.error()));
  std::string_view text = support::as_chars(*b);
  if (!support::json::is_utf8(text)) return support::fail(binding_error(BindingErrorKind::kMalformedValue, "text is not UTF-8"));
  return text;
}

Lift<int32_t> read_enum_case(BufferReader& r, int32_t cases) {
  auto v = r.read_int<int32_t>();
  if (!v) return v;
  if (*v < 1 || *v > cases) return support::fail(binding_error(BindingErrorKind::kUnexpectedEnumCase));
  return v;
}

}  // namespace morva::app::bindings
