#include "morva/ffi/call_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "morva/ffi/call_status.h"
#include "support/fatal.h"

namespace morva::ffi {

namespace {

uint8_t* allocate(size_t n) {
  auto* p = static_cast<uint8_t*>(std::malloc(n));
  if (p == nullptr) support::fatal("morva core: out of memory allocating a call buffer");
  return p;
}

}  // namespace

std::optional<std::string_view> buffer_fault(const CallBuffer& b) {
  if (b.data == nullptr) {
    if (b.capacity != 0) return "buffer has null data but a non-zero capacity";
    if (b.length != 0) return "buffer has null data but a non-zero length";
    return std::nullopt;
  }
  if (b.length > b.capacity) return "buffer length exceeds its capacity";
  return std::nullopt;
}

namespace {

void free_bytes(uint8_t* data, size_t) { std::free(data); }
BufferDeallocator g_deallocate = free_bytes;

// Every buffer may have held a secret (a passphrase, a key, a pairing code
// going in; a key or a page coming out): its bytes are wiped before the
// memory goes back to the allocator.
void wipe_and_free(uint8_t* data, size_t capacity) {
  support::secure_zero(data, capacity);
  g_deallocate(data, capacity);
}

}  // namespace

BufferDeallocator set_buffer_deallocator(BufferDeallocator d) {
  return std::exchange(g_deallocate, d ? d : free_bytes);
}

void release_buffer(CallBuffer b) {
  // A capacity of 0 owns nothing, whatever placeholder the data pointer holds.
  if (b.capacity != 0) wipe_and_free(b.data, static_cast<size_t>(b.capacity));
}

CallBuffer buffer_from(support::ByteView bytes) {
  if (bytes.empty()) return empty_buffer();
  uint8_t* p = allocate(bytes.size());
  std::memcpy(p, bytes.data(), bytes.size());
  return CallBuffer{bytes.size(), bytes.size(), p};
}

BufferWriter::~BufferWriter() {
  if (data_) wipe_and_free(data_, cap_);
}

void BufferWriter::reserve(size_t additional) {
  if (cap_ - len_ >= additional) return;
  if (additional > std::numeric_limits<size_t>::max() - len_) support::fatal("morva core: call buffer size overflow");
  size_t need = len_ + additional;
  size_t cap = cap_ * 2 > need ? cap_ * 2 : need;
  if (cap < 64) cap = 64;
  // Not realloc: the old block is wiped before it is given back.
  uint8_t* p = allocate(cap);
  if (len_ != 0) std::memcpy(p, data_, len_);
  if (data_) wipe_and_free(data_, cap_);
  data_ = p;
  cap_ = cap;
}

void BufferWriter::put(const void* data, size_t n) {
  if (n == 0) return;
  reserve(n);
  std::memcpy(data_ + len_, data, n);
  len_ += n;
}

CallBuffer BufferWriter::finish() {
  CallBuffer b{cap_, len_, data_};
  if (cap_ == 0) b = empty_buffer();
  data_ = nullptr;
  len_ = cap_ = 0;
  return b;
}

}  // namespace morva::ffi

using morva::ffi::buffer_fault;
using morva::ffi::empty_buffer;
using morva::ffi::kMaxBufferSize;
using morva::ffi::set_unexpected;

extern "C" {

MORVA_EXPORT CallBuffer ffi_morva_lib_buffer_alloc(uint64_t size, CallStatus* status) {
  if (size == 0) return empty_buffer();
  if (size > kMaxBufferSize) {
    set_unexpected(status, "buffer size exceeds the largest allocation the core supports");
    return empty_buffer();
  }
  void* p = std::calloc(static_cast<size_t>(size), 1);
  if (p == nullptr) support::fatal("morva core: out of memory allocating a call buffer");
  return CallBuffer{size, size, static_cast<uint8_t*>(p)};
}

MORVA_EXPORT CallBuffer ffi_morva_lib_buffer_from_bytes(ForeignByteSlice bytes, CallStatus* status) {
  if (bytes.data == nullptr) {
    if (bytes.length != 0) {
      set_unexpected(status, "byte slice has null data but a non-zero length");
    }
    return empty_buffer();
  }
  if (bytes.length < 0) {
    set_unexpected(status, "bytes length negative or overflowed");
    return empty_buffer();
  }
  return morva::ffi::buffer_from(support::ByteView(bytes.data, static_cast<size_t>(bytes.length)));
}

MORVA_EXPORT void ffi_morva_lib_buffer_free(CallBuffer buffer, CallStatus* status) {
  if (auto fault = buffer_fault(buffer)) {
    set_unexpected(status, *fault);
    return;
  }
  morva::ffi::release_buffer(buffer);
}

MORVA_EXPORT CallBuffer ffi_morva_lib_buffer_reserve(CallBuffer buffer, uint64_t additional, CallStatus* status) {
  if (auto fault = buffer_fault(buffer)) {
    set_unexpected(status, *fault);
    return empty_buffer();
  }
  if (buffer.capacity - buffer.length >= additional) return buffer;
  if (additional > std::numeric_limits<uint64_t>::max() - buffer.length) {
    morva::ffi::release_buffer(buffer);
    set_unexpected(status, "buffer capacity overflow");
    return empty_buffer();
  }
  uint64_t required = buffer.length + additional;
  uint64_t cap = buffer.capacity > std::numeric_limits<uint64_t>::max() / 2 ? required : buffer.capacity * 2;
  if (cap < required) cap = required;
  if (cap < 8) cap = 8;
  if (cap > kMaxBufferSize) {
    morva::ffi::release_buffer(buffer);
    set_unexpected(status, "buffer size exceeds the largest allocation the core supports");
    return empty_buffer();
  }
  auto* p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(cap)));
  if (p == nullptr) support::fatal("morva core: out of memory growing a call buffer");
  if (buffer.length != 0) std::memcpy(p, buffer.data, static_cast<size_t>(buffer.length));
  morva::ffi::release_buffer(buffer);
  return CallBuffer{cap, buffer.length, p};
}

}  // extern "C"
