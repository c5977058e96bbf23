#pragma once
// Member-wise hashing of the values that cross the call interface. The seed
// is drawn anew in every run, so hash values mean something within one run
// only; what is fixed is which fields take part and in which order.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva::app::bindings {

class SecretText;

// The seed of this run.
uint64_t hash_seed();

class Hasher {
 public:
  Hasher() : state_(hash_seed()) {}

  void add_word(uint64_t v);
  void add(bool v) { add_word(v ? 1 : 0); }
  void add(uint16_t v) { add_word(v); }
  void add(int32_t v) { add_word(static_cast<uint32_t>(v)); }
  void add(uint32_t v) { add_word(v); }
  void add(int64_t v) { add_word(static_cast<uint64_t>(v)); }
  void add(uint64_t v) { add_word(v); }
  void add(std::string_view s);
  void add(const std::string& s) { add(std::string_view(s)); }
  void add(const char* s) { add(std::string_view(s)); }
  void add(const SecretText& s);
  void add(const std::vector<uint8_t>& b);
  template <class E>
    requires std::is_enum_v<E>
  void add(E e) {
    add_word(static_cast<uint64_t>(e));
  }
  template <class T>
  void add(const std::optional<T>& v) {
    add_word(v ? 1 : 0);
    if (v) add(*v);
  }
  template <class T>
  void add(const std::vector<T>& v) {
    add_word(v.size());
    for (const T& item : v) add(item);
  }
  template <class V>
  void add(const std::map<std::string, V>& m) {
    add_word(m.size());
    for (const auto& [k, v] : m) {
      add(k);
      add(v);
    }
  }
  // Records: every generated record has a hash_into(Hasher&) member.
  template <class R>
    requires requires(const R& r, Hasher& h) { r.hash_into(h); }
  void add(const R& r) {
    r.hash_into(*this);
  }

  size_t value() const;

 private:
  uint64_t state_;
};

}  // namespace morva::app::bindings
