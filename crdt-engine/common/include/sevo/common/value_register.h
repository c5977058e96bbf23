#pragma once
// ValueRegister: the table of repeated values (peers, keys, tree ids,
// positions) that the engine's binary encodings write once and refer to by
// position. Registering a value returns its position, appending it when new,
// so positions and the table written afterwards always agree: both follow
// the order of first registration, never the hash.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sevo/common/fx_hash.h"
#include "sevo/common/internal_string.h"
#include "support/bytes.h"

namespace sevo {

// The fast multiplicative hash of the register kinds.
struct RegisterHash {
  uint64_t operator()(uint64_t v) const {
    FxHasher h;
    h.write_u64(v);
    return h.finish();
  }
  uint64_t operator()(const std::pair<uint64_t, int32_t>& v) const {
    FxHasher h;
    h.write_u64(v.first);
    h.write_u64(static_cast<uint32_t>(v.second));
    return h.finish();
  }
  uint64_t operator()(std::string_view s) const { return bytes(s.data(), s.size()); }
  uint64_t operator()(const InternalString& s) const { return (*this)(s.as_str()); }
  uint64_t operator()(const support::Bytes& b) const { return bytes(b.data(), b.size()); }

 private:
  static uint64_t bytes(const void* data, size_t size) {
    FxHasher h;
    h.write_bytes(data, size);
    h.write_u64(size);
    return h.finish();
  }
};

template <class T, class Hash = RegisterHash, class Eq = std::equal_to<T>>
class ValueRegister {
 public:
  // The value's position; a new value is appended (a copy is kept).
  size_t register_value(const T& value) {
    if (!values_.empty()) {
      if (size_t* found = find(value)) return *found - 1;
    }
    size_t pos = values_.size();
    values_.push_back(value);
    if ((values_.size()) * 2 > slots_.size()) grow();
    insert_slot(pos);
    return pos;
  }
  // The registered values in position order: the table to write.
  const std::vector<T>& values() const { return values_; }
  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  std::vector<T> take() && { return std::move(values_); }

 private:
  // Open addressing, linear probing; a slot holds position + 1, 0 is free.
  size_t* find(const T& value) {
    size_t mask = slots_.size() - 1;
    for (size_t i = Hash()(value) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == 0) return nullptr;
      if (Eq()(values_[slots_[i] - 1], value)) return &slots_[i];
    }
  }
  void insert_slot(size_t pos) {
    size_t mask = slots_.size() - 1;
    size_t i = Hash()(values_[pos]) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = pos + 1;
  }
  void grow() {
    slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
    for (size_t pos = 0; pos + 1 < values_.size(); ++pos) insert_slot(pos);
  }

  std::vector<T> values_;
  std::vector<size_t> slots_;
};

}  // namespace sevo
