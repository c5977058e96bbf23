#pragma once
// The compact JSON writer every codec writes with.
//
// No whitespace between tokens; strings escaped as the peers expect (quote,
// backslash, \b \t \n \f \r; other control characters as lower-case
// \u00xx; "/" and non-ASCII unchanged); integers in decimal; doubles in the one shortest
// round-trip form of append_float; a non-finite double as null. Commas are
// placed by the writer. The caller is responsible for a well-formed sequence
// of calls (a key before each object member, matching begin/end).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace support::json {

// Appends `s` as a JSON string literal (with its quotes) to `out`.
void append_string(std::string& out, std::string_view s);

class Writer {
 public:
  Writer() = default;

  void null();
  void boolean(bool v);
  void u64(uint64_t v);
  void i64(int64_t v);
  void f64(double v);
  void string(std::string_view s);
  // Appends `json`, which must be one complete compact JSON value.
  void raw(std::string_view json);

  void begin_object();
  // Requires: inside an object, and the previous member has its value.
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();

  std::string out_;
  std::vector<bool> first_;  // one entry per open container: nothing written in it yet
  bool after_key_ = false;
};

}  // namespace support::json
