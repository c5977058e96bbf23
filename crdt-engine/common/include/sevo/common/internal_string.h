#pragma once
// InternalString: the string type for names and keys that recur many times.
// Texts of up to 7 bytes live inside the 8-byte value; longer texts are
// shared through one process-wide interning table, so a key used by many ops
// is stored once and copying it costs one reference-count increment.
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace sevo {

// One interned text. Owned jointly by its handles and the interning table.
struct InternedRecord {
  std::atomic<size_t> strong{1};
  size_t len = 0;
  char* data = nullptr;  // owned; never changes
};

class InternalString {
 public:
  static constexpr size_t kMaxInline = 7;

  InternalString() : InternalString(std::string_view{}) {}
  InternalString(std::string_view text);  // NOLINT: implicit like a string
  InternalString(const char* text) : InternalString(std::string_view(text)) {}
  InternalString(const std::string& text) : InternalString(std::string_view(text)) {}
  InternalString(const InternalString& other);
  InternalString(InternalString&& other) noexcept;
  InternalString& operator=(const InternalString& other);
  InternalString& operator=(InternalString&& other) noexcept;
  ~InternalString();

  std::string_view as_str() const;
  operator std::string_view() const { return as_str(); }  // NOLINT
  size_t size() const { return as_str().size(); }
  bool empty() const { return size() == 0; }
  bool is_inline() const { return (word_[0] & 0x0f) == 1; }

  // The quoted debug form: InternalString("bold").
  std::string debug() const;

  friend bool operator==(const InternalString& a, const InternalString& b) {
    return a.as_str() == b.as_str();
  }
  friend std::strong_ordering operator<=>(const InternalString& a, const InternalString& b) {
    return a.as_str().compare(b.as_str()) <=> 0;
  }

  // For tests: the record behind a shared value, nullptr when inline.
  const InternedRecord* record_for_testing() const;

 private:
  void release();
  InternedRecord* record() const;

  // Inline: word_[0] = length << 4 | 1, then up to 7 bytes, zero-padded.
  // Shared: the record pointer; records are 16-byte aligned, so the low
  // nibble of the first byte is never 1.
  alignas(8) unsigned char word_[8];
};

std::ostream& operator<<(std::ostream& os, const InternalString& s);

// Returns a reference (strong count already taken) to the record holding
// these bytes, creating and registering it when needed.
InternedRecord* get_or_init_internalized_string(std::string_view bytes);

// Snapshot of the interning table, for tests and diagnostics.
struct InterningStats {
  size_t entries;
  size_t capacity;
  size_t sweep_threshold;
};
InterningStats interning_stats();

// Rust-style quoted debug text of a string: "a\"b\n".
std::string debug_quote(std::string_view text);

}  // namespace sevo

template <>
struct std::hash<sevo::InternalString> {
  size_t operator()(const sevo::InternalString& s) const;
};
