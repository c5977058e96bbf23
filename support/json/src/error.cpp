#include "support/json/error.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace support::json {

Position position_of(std::string_view text, size_t offset) {
  Position p;
  size_t line_start = 0;
  uint64_t line = 1;
  const char* base = text.data();
  // An error at the end of the input may point one past its last byte;
  // only the bytes present are scanned for line breaks.
  const char* end = base + std::min(offset, text.size());
  for (const char* c = base; c < end;) {
    const void* nl = std::memchr(c, '\n', static_cast<size_t>(end - c));
    if (nl == nullptr) break;
    c = static_cast<const char*>(nl) + 1;
    line_start = static_cast<size_t>(c - base);
    ++line;
  }
  p.line = line;
  p.column = offset - line_start;
  return p;
}

std::string Error::text() const {
  if (!at_) return message_;
  return message_ + " at line " + std::to_string(at_->line) + " column " + std::to_string(at_->column);
}

std::string found_null() { return "null"; }
std::string found_bool(bool v) { return v ? "boolean `true`" : "boolean `false`"; }
std::string found_integer(uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string found_integer(int64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string found_float(double v) {
  std::string out = "floating point `";
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
  } else {
    append_float(out, v);
  }
  out += '`';
  return out;
}

std::string found_string(std::string_view s) {
  // The string as a debug literal: quotes, backslashes and control
  // characters (C0, DEL and the C1 range U+0080..U+009F) escaped, everything
  // else as it is.
  static const char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // U+0080..U+009F are the two bytes C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80) {
      const unsigned char cp = static_cast<unsigned char>(s[++i]);
      out += "\\u{";
      out += kHex[cp >> 4];
      out += kHex[cp & 15];
      out += '}';
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

Error missing_field(std::string_view key) { return Error("missing field `" + std::string(key) + "`"); }
Error duplicate_field(std::string_view key) { return Error("duplicate field `" + std::string(key) + "`"); }
Error unknown_field(std::string_view key, const std::string& expected_list) {
  return Error("unknown field `" + std::string(key) + "`, expected " + expected_list);
}
Error unknown_variant(std::string_view name, const std::string& expected_list) {
  return Error("unknown variant `" + std::string(name) + "`, expected " + expected_list);
}
Error invalid_length(uint64_t n, std::string_view expected) {
  return Error("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}
Error invalid_type(std::string_view found, std::string_view expected) {
  return Error("invalid type: " + std::string(found) + ", expected " + std::string(expected));
}
Error invalid_value(std::string_view found, std::string_view expected) {
  return Error("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}
Error untagged_mismatch(std::string_view enum_name) {
  return Error("data did not match any variant of untagged enum " + std::string(enum_name));
}

std::string length_form(std::string_view expecting, size_t fields) {
  return std::string(expecting) + " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements");
}

std::string elements_in_sequence(size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

void append_float(std::string& out, double v) {
  assert(std::isfinite(v));
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits, then laid out in the one form we write.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  char digits[24];
  size_t len = 0;
  for (size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') digits[len++] = sci[i];
  }
  int exp = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  const int n = static_cast<int>(len);
  const int kk = exp + 1;  // position of the decimal point after the first digit
  if (n <= kk && kk <= 16) {
    out.append(digits, len);
    out.append(static_cast<size_t>(kk - n), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out.append(digits, static_cast<size_t>(kk));
    out += '.';
    out.append(digits + kk, static_cast<size_t>(n - kk));
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out.append(digits, len);
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, len - 1);
    }
    out += 'e';
    out += std::to_string(exp);
  }
}

std::string format_float(double v) {
  std::string s;
  append_float(s, v);
  return s;
}

}  // namespace support::json
