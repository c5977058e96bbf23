#pragma once
// SevoValue: the engine's one dynamic value — what a map entry or list
// element holds, what ops carry as inserted content, and the deep value of a
// container. Strings, bytes, lists and maps are shared, immutable while
// shared, and changed through copy-on-write.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "sevo/common/container_id.h"
#include "sevo/common/error.h"
#include "sevo/common/fx_hash.h"
#include "support/bytes.h"
#include "support/result.h"
#include "support/varint.h"

namespace sevo {

class SevoValue;

// The entries of a map value.
using ValueMap = std::unordered_map<std::string, SevoValue, FxStringHash, std::equal_to<>>;

// A reference-counted pointer to an immutable buffer. Copies share the
// buffer; make_mut copies it first unless this holder is its only owner.
// Reference counts are atomic, so holders may move between threads.
template <class T>
class SharedHolder {
 public:
  SharedHolder() : ptr_(std::make_shared<T>()) {}
  explicit SharedHolder(T content) : ptr_(std::make_shared<T>(std::move(content))) {}

  const T& get() const { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }

  // Mutable access; never changes a buffer another holder can see.
  T& make_mut() {
    if (ptr_.use_count() != 1) ptr_ = std::make_shared<T>(*ptr_);
    return *ptr_;
  }
  // Takes the content out, without copying when this is the only holder.
  // The holder is empty afterwards and may only be destroyed or assigned.
  T unwrap() && {
    std::shared_ptr<T> p = std::move(ptr_);
    if (p.use_count() == 1) return std::move(*p);
    return *p;
  }
  bool same_holder(const SharedHolder& other) const { return ptr_ == other.ptr_; }
  long use_count() const { return ptr_.use_count(); }

 private:
  std::shared_ptr<T> ptr_;
};

using SevoStringValue = SharedHolder<std::string>;
using SevoBinaryValue = SharedHolder<support::Bytes>;
using SevoListValue = SharedHolder<std::vector<SevoValue>>;
using SevoMapValue = SharedHolder<ValueMap>;

// Nesting deeper than this is refused by readers and reported by is_too_deep.
inline constexpr size_t kMaxValueDepth = 128;

// What a failed conversion reports: a fixed text such as "not a string".
using ValueCastError = std::string_view;

class SevoValue {
 public:
  // Declared order; also the first word fed to the hash.
  enum class Kind : uint8_t { Null, Bool, Double, I64, Binary, String, List, Map, Container };

  SevoValue() = default;
  SevoValue(std::nullptr_t) {}                                                    // NOLINT
  SevoValue(bool b) : v_(b) {}                                                    // NOLINT
  SevoValue(double d) : v_(d) {}                                                  // NOLINT
  SevoValue(int64_t i) : v_(i) {}                                                 // NOLINT
  SevoValue(int i) : v_(int64_t{i}) {}                                            // NOLINT
  SevoValue(std::string s) : v_(SevoStringValue(std::move(s))) {}                 // NOLINT
  SevoValue(std::string_view s) : SevoValue(std::string(s)) {}                    // NOLINT
  SevoValue(const char* s) : SevoValue(std::string(s)) {}                         // NOLINT
  SevoValue(SevoStringValue s) : v_(std::move(s)) {}                              // NOLINT
  SevoValue(support::Bytes b) : v_(SevoBinaryValue(std::move(b))) {}              // NOLINT
  SevoValue(SevoBinaryValue b) : v_(std::move(b)) {}                              // NOLINT
  SevoValue(std::vector<SevoValue> list) : v_(SevoListValue(std::move(list))) {}  // NOLINT
  SevoValue(SevoListValue list) : v_(std::move(list)) {}                          // NOLINT
  SevoValue(ValueMap map) : v_(SevoMapValue(std::move(map))) {}                    // NOLINT
  SevoValue(SevoMapValue map) : v_(std::move(map)) {}                             // NOLINT
  SevoValue(ContainerID id) : v_(std::move(id)) {}                                // NOLINT

  static SevoValue binary(support::ByteView bytes) {
    return support::Bytes(bytes.begin(), bytes.end());
  }
  // The List value of a borrowed slice; elements share their holders.
  static SevoValue list(const SevoValue* first, size_t count) {
    return std::vector<SevoValue>(first, first + count);
  }
  // A Map from (key, value) pairs, or from a map with another hash; a key
  // that occurs twice keeps the value of its last occurrence.
  template <class Entries>
  static SevoValue map_from(const Entries& entries) {
    ValueMap map;
    for (const auto& [key, value] : entries) map.insert_or_assign(std::string(key), value);
    return map;
  }
  static SevoValue map_from(std::initializer_list<std::pair<std::string_view, SevoValue>> entries) {
    return map_from<std::initializer_list<std::pair<std::string_view, SevoValue>>>(entries);
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_container() const { return kind() == Kind::Container; }

  // Typed access without copying; nullptr when the variant differs.
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const double* as_double() const { return std::get_if<double>(&v_); }
  const int64_t* as_i64() const { return std::get_if<int64_t>(&v_); }
  const SevoBinaryValue* as_binary() const { return std::get_if<SevoBinaryValue>(&v_); }
  const SevoStringValue* as_string() const { return std::get_if<SevoStringValue>(&v_); }
  const SevoListValue* as_list() const { return std::get_if<SevoListValue>(&v_); }
  const SevoMapValue* as_map() const { return std::get_if<SevoMapValue>(&v_); }
  const ContainerID* as_container() const { return std::get_if<ContainerID>(&v_); }
  SevoStringValue* as_string_mut() { return std::get_if<SevoStringValue>(&v_); }
  SevoBinaryValue* as_binary_mut() { return std::get_if<SevoBinaryValue>(&v_); }
  SevoListValue* as_list_mut() { return std::get_if<SevoListValue>(&v_); }
  SevoMapValue* as_map_mut() { return std::get_if<SevoMapValue>(&v_); }

  // Conversions that consume the value; each fails with a fixed text.
  support::Result<ContainerID, ValueCastError> into_container() &&;
  support::Result<SevoStringValue, ValueCastError> into_string() &&;
  support::Result<SevoBinaryValue, ValueCastError> into_binary() &&;
  support::Result<SevoListValue, ValueCastError> into_list() &&;
  support::Result<SevoMapValue, ValueCastError> into_map() &&;
  support::Result<double, ValueCastError> into_double() &&;
  support::Result<int32_t, ValueCastError> into_i32() &&;
  support::Result<bool, ValueCastError> into_bool() &&;

  // The value under `key` when this is a Map holding it; nullptr otherwise.
  const SevoValue* get_by_key(std::string_view key) const;
  // Like get_by_key, but a shared static Null instead of nullptr. Never fails.
  const SevoValue& operator[](std::string_view key) const;
  // Calls `visit` once per list element or map value (in map order).
  void visit_children(const std::function<void(const SevoValue&)>& visit) const;

  // 0 for scalars; 1 + the deepest child for lists and maps. Iterative.
  size_t get_depth() const;
  bool is_too_deep() const { return get_depth() > kMaxValueDepth; }

  // Variant index, then payload (see the compact form's table).
  void write_compact(support::Bytes& out) const;
  support::Bytes to_compact_bytes() const;
  // Reads one value and leaves the reader after it. DecodeError on malformed
  // input or nesting deeper than kMaxValueDepth.
  static support::Result<SevoValue, SevoError> read_compact(support::ByteReader& in);
  // Reads one value that must fill the whole input.
  static support::Result<SevoValue, SevoError> from_compact_bytes(support::ByteView bytes);

  friend bool operator==(const SevoValue& a, const SevoValue& b);

 private:
  std::variant<std::monostate, bool, double, int64_t, SevoBinaryValue, SevoStringValue,
               SevoListValue, SevoMapValue, ContainerID>
      v_;
};

}  // namespace sevo

template <>
struct std::hash<sevo::SevoValue> {
  size_t operator()(const sevo::SevoValue& v) const;
};
