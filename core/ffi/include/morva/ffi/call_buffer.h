#pragma once
// Buffers that cross the call interface. Every CallBuffer's memory comes from
// the core's allocator (malloc/free here), whichever side holds it; these
// helpers take buffers over, build them without extra copies and release them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ffi/morva_core.h"
#include "support/bytes.h"

namespace morva::ffi {

// The largest buffer the core hands out or grows to (4 GiB). Above it
// ffi_morva_lib_buffer_alloc and ffi_morva_lib_buffer_reserve refuse.
inline constexpr uint64_t kMaxBufferSize = uint64_t{1} << 32;

inline CallBuffer empty_buffer() { return CallBuffer{0, 0, nullptr}; }

// Names the structural fault of a buffer, or nothing when it is well formed.
// Checked in this order: null data with a capacity, null data with a length,
// a length beyond the capacity.
std::optional<std::string_view> buffer_fault(const CallBuffer& b);

// Wipes and releases a well-formed buffer's memory. Requires: buffer_fault(b)
// is empty.
void release_buffer(CallBuffer b);

// Where released buffer memory goes (after it is wiped); std::free unless a
// test installs another. Returns the previous one; null restores std::free.
using BufferDeallocator = void (*)(uint8_t* data, size_t capacity);
BufferDeallocator set_buffer_deallocator(BufferDeallocator d);

// A copy of `bytes` in a new buffer; an empty input gives an empty buffer.
CallBuffer buffer_from(support::ByteView bytes);
inline CallBuffer buffer_from(std::string_view text) { return buffer_from(support::as_bytes(text)); }

inline support::ByteView buffer_view(const CallBuffer& b) {
  return {b.data, static_cast<size_t>(b.length)};
}

// Sole owner of a buffer taken over from the caller; releases it when it goes.
// Requires: the buffer is well formed (checked by whoever takes it over).
class OwnedBuffer {
 public:
  OwnedBuffer() : b_(empty_buffer()) {}
  explicit OwnedBuffer(CallBuffer b) : b_(b) {}
  OwnedBuffer(OwnedBuffer&& o) noexcept : b_(o.release()) {}
  OwnedBuffer& operator=(OwnedBuffer&& o) noexcept {
    if (this != &o) {
      release_buffer(b_);
      b_ = o.release();
    }
    return *this;
  }
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  ~OwnedBuffer() { release_buffer(b_); }

  support::ByteView bytes() const { return buffer_view(b_); }
  std::string_view text() const { return support::as_chars(bytes()); }
  // Gives the buffer up without releasing it.
  CallBuffer release() {
    CallBuffer b = b_;
    b_ = empty_buffer();
    return b;
  }

 private:
  CallBuffer b_;
};

// Grows one allocation and hands it over as a CallBuffer without copying.
// Running out of memory ends the process.
class BufferWriter {
 public:
  BufferWriter() = default;
  BufferWriter(const BufferWriter&) = delete;
  BufferWriter& operator=(const BufferWriter&) = delete;
  ~BufferWriter();

  void reserve(size_t additional);
  void put(const void* data, size_t n);
  void put_u8(uint8_t v) {
    reserve(1);
    data_[len_++] = v;
  }
  template <class T>
  void put_be(T v) {
    reserve(sizeof(T));
    auto u = static_cast<uint64_t>(v);
    for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i) data_[len_++] = static_cast<uint8_t>(u >> (8 * i));
  }
  size_t size() const { return len_; }
  // Hands the bytes over; the writer is empty afterwards.
  CallBuffer finish();

 private:
  uint8_t* data_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
};

}  // namespace morva::ffi
