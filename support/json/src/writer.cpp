#include "support/json/writer.h"

#include <charconv>
#include <cmath>

#include "support/json/error.h"

namespace support::json {

void append_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the pending run of bytes written unchanged
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void Writer::u64(uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::i64(int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::f64(double v) {
  before_value();
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  append_float(out_, v);
}

void Writer::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  first_.push_back(true);
}

void Writer::key(std::string_view k) {
  if (!first_.back()) out_ += ',';
  first_.back() = false;
  append_string(out_, k);
  out_ += ':';
  after_key_ = true;
}

void Writer::end_object() {
  first_.pop_back();
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
}

void Writer::end_array() {
  first_.pop_back();
  out_ += ']';
}

}  // namespace support::json
