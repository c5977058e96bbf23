#include "sevo/common/append_only_bytes.h"

#include <algorithm>
#include <cstring>

#include "sevo/common/rle.h"
#include "support/fatal.h"

namespace sevo {

class RawBytes {
 public:
  explicit RawBytes(size_t capacity)
      : data_(capacity ? new uint8_t[capacity] : nullptr), capacity_(capacity) {}
  ~RawBytes() { delete[] data_; }
  RawBytes(const RawBytes&) = delete;
  RawBytes& operator=(const RawBytes&) = delete;

  uint8_t* data_;
  size_t capacity_;
  std::atomic<size_t> strong_{1};
};

RawBytesRef::RawBytesRef(size_t capacity) : raw_(new RawBytes(capacity)) {}
RawBytesRef::RawBytesRef(const RawBytesRef& other) : raw_(other.raw_) {
  if (raw_) raw_->strong_.fetch_add(1, std::memory_order_relaxed);
}
RawBytesRef::RawBytesRef(RawBytesRef&& other) noexcept : raw_(other.raw_) { other.raw_ = nullptr; }
RawBytesRef& RawBytesRef::operator=(RawBytesRef other) noexcept {
  std::swap(raw_, other.raw_);
  return *this;
}
RawBytesRef::~RawBytesRef() {
  if (raw_ && raw_->strong_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete raw_;
}
uint8_t* RawBytesRef::data() const { return raw_ ? raw_->data_ : nullptr; }
size_t RawBytesRef::capacity() const { return raw_ ? raw_->capacity_ : 0; }

namespace {
std::string decimal_list(support::ByteView bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}
}  // namespace

BytesSlice::BytesSlice(RawBytesRef raw, uint32_t start, uint32_t end)
    : raw_(std::move(raw)), start_(start), end_(end) {
  support::check(start_ <= end_ && end_ <= raw_.capacity(), "BytesSlice out of its buffer");
}

BytesSlice BytesSlice::from_bytes(support::ByteView bytes) {
  support::check(bytes.size() <= UINT32_MAX, "BytesSlice above 4 GiB");
  RawBytesRef raw(bytes.size());
  if (!bytes.empty()) std::memcpy(raw.data(), bytes.data(), bytes.size());
  return BytesSlice(std::move(raw), 0, static_cast<uint32_t>(bytes.size()));
}

support::ByteView BytesSlice::bytes() const {
  support::check(end_ <= raw_.capacity() && start_ <= end_, "BytesSlice out of its buffer");
  if (start_ == end_) return {};
  return {raw_.data() + start_, static_cast<size_t>(end_ - start_)};
}

BytesSlice BytesSlice::slice(size_t from, size_t to) const {
  support::check(from <= to && to <= atom_len(), "BytesSlice::slice out of range");
  return BytesSlice(raw_, start_ + static_cast<uint32_t>(from), start_ + static_cast<uint32_t>(to));
}

bool BytesSlice::is_mergable(const BytesSlice& other) const {
  return same_block(other) && end_ == other.start_;
}

void BytesSlice::merge(const BytesSlice& other) {
  if (!is_mergable(other)) support::fatal("MergeFailed");
  end_ = other.end_;
}

std::string BytesSlice::debug() const {
  return "BytesSlice { data: " + decimal_list(bytes()) + ", start: " + std::to_string(start_) +
         ", end: " + std::to_string(end_) + " }";
}

bool operator==(const BytesSlice& a, const BytesSlice& b) {
  auto x = a.bytes();
  auto y = b.bytes();
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

std::strong_ordering operator<=>(const BytesSlice& a, const BytesSlice& b) {
  auto x = a.bytes();
  auto y = b.bytes();
  return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
}

AppendOnlyBytes::AppendOnlyBytes(size_t capacity) : raw_(capacity) {}

AppendOnlyBytes::AppendOnlyBytes(const AppendOnlyBytes& other)
    : raw_(other.capacity()), len_(other.len_) {
  if (len_) std::memcpy(raw_.data(), other.raw_.data(), len_);
}

AppendOnlyBytes& AppendOnlyBytes::operator=(const AppendOnlyBytes& other) {
  if (this != &other) *this = AppendOnlyBytes(other);
  return *this;
}

void AppendOnlyBytes::push_slice(support::ByteView bytes) {
  if (bytes.empty()) return;
  support::check(bytes.size() <= UINT32_MAX - len_, "AppendOnlyBytes above 4 GiB");
  size_t need = len_ + bytes.size();
  if (need > capacity()) {
    // Slices of the old block keep it alive and unchanged; the written bytes
    // are copied so offsets stay the same in the new block.
    size_t cap = std::max<size_t>({need, capacity() * 2, 64});
    cap = std::min<size_t>(cap, UINT32_MAX);
    RawBytesRef fresh(cap);
    if (len_) std::memcpy(fresh.data(), raw_.data(), len_);
    raw_ = std::move(fresh);
  }
  std::memcpy(raw_.data() + len_, bytes.data(), bytes.size());
  len_ = need;
}

support::ByteView AppendOnlyBytes::as_bytes() const {
  if (len_ == 0) return {};
  return {raw_.data(), len_};
}

BytesSlice AppendOnlyBytes::slice(size_t from, size_t to) const {
  support::check(from <= to && to <= len_, "AppendOnlyBytes::slice out of range");
  return BytesSlice(raw_, static_cast<uint32_t>(from), static_cast<uint32_t>(to));
}

std::string AppendOnlyBytes::debug() const {
  return "AppendOnlyBytes { data: " + decimal_list(as_bytes()) + ", len: " + std::to_string(len_) +
         " }";
}

namespace {
bool is_char_boundary(const std::string& s, size_t i) {
  return i == 0 || i == s.size() ||
         (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}
}  // namespace

std::string slice_string(const std::string& text, size_t from, size_t to) {
  if (from > to || to > text.size() || !is_char_boundary(text, from) ||
      !is_char_boundary(text, to)) {
    support::fatal("byte index is not a char boundary or out of range while slicing a string");
  }
  return text.substr(from, to - from);
}

}  // namespace sevo
