#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "support/json/source.h"
#include "support/json/utf8.h"

namespace support::json {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Index of the first quote, backslash or control byte in s[from, n), or n.
// Eight bytes at a time: the lowest flagged byte of each test is exact.
size_t find_special(const char* s, size_t from, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t i = from;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    const uint64_t quote = w ^ (kOnes * '"');
    const uint64_t slash = w ^ (kOnes * '\\');
    const uint64_t hit = ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) | ((w - kOnes * 0x20) & ~w);
    const uint64_t flags = hit & kHigh;
    if (flags != 0) {
      // Little-endian: the first byte in memory is the lowest.
      if constexpr (std::endian::native == std::endian::little) return i + static_cast<size_t>(std::countr_zero(flags) / 8);
      break;
    }
  }
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c < 0x20) return i;
  }
  return n;
}

}  // namespace

std::string Number::describe() const {
  switch (kind) {
    case Kind::kUnsigned: return found_integer(u);
    case Kind::kSigned: return found_integer(i);
    case Kind::kFloat: return found_float(f);
  }
  return {};
}

TextSource::TextSource(std::string_view text, const Dialect& d) : Source(d, Origin::kText), text_(text) {}

int TextSource::peek_byte() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

Error TextSource::error_at(std::string_view msg, size_t offset) const {
  return Error(std::string(msg), position_of(text_, offset));
}

Error TextSource::locate(Error e) {
  e.locate(position_of(text_, pos_));
  return e;
}

Error TextSource::fail_in_container(Error e, char close) {
  if (!e.positioned() && peek_byte() == close) {
    ++pos_;
    --depth_;
    first_.pop_back();
  }
  return locate(std::move(e));
}

Result<Kind> TextSource::peek() {
  int c = peek_byte();
  switch (c) {
    case -1: return fail(peek_error(syntax::kEofValue));
    case 'n': return Kind::kNull;
    case 't':
    case 'f': return Kind::kBool;
    case '"': return Kind::kString;
    case '[': return Kind::kArray;
    case '{': return Kind::kObject;
    default:
      if (c == '-' || is_digit(c)) return Kind::kNumber;
      return fail(peek_error(syntax::kExpectedValue));
  }
}

Status TextSource::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail(error_here(syntax::kEofValue));
    char c = text_[pos_++];
    if (c != expected) return fail(error_here(syntax::kExpectedIdent));
  }
  return {};
}

Status TextSource::read_null() {
  peek_byte();
  ++pos_;  // 'n'
  return parse_ident("ull");
}

Result<bool> TextSource::read_bool() {
  peek_byte();
  if (text_[pos_++] == 't') {
    if (auto s = parse_ident("rue"); !s) return fail(s.error());
    return true;
  }
  if (auto s = parse_ident("alse"); !s) return fail(s.error());
  return false;
}

Result<std::string_view> TextSource::read_string() {
  peek_byte();
  ++pos_;  // '"'
  return parse_string(true);
}

Result<std::string_view> TextSource::parse_string(bool validate) {
  const size_t start = pos_;
  bool escaped = false;
  scratch_.clear();
  size_t run = pos_;
  const size_t n = text_.size();
  const char* s = text_.data();
  for (;;) {
    pos_ = find_special(s, pos_, n);
    if (pos_ >= n) return fail(error_here(syntax::kEofString));
    unsigned char c = static_cast<unsigned char>(s[pos_]);
    if (c == '"') {
      std::string_view raw = text_.substr(start, pos_ - start);
      ++pos_;
      // Escapes yield ASCII or whole characters, so the raw bytes between
      // the quotes decide whether the string is UTF-8. Skipped strings are
      // checked too: bytes that are not UTF-8 make no JSON text.
      if (!is_utf8(raw)) return fail(error_here(syntax::kInvalidUnicode));
      if (!escaped) return raw;
      scratch_.append(s + run, pos_ - 1 - run);
      return std::string_view(scratch_);
    }
    if (c < 0x20) {
      ++pos_;
      return fail(error_here(syntax::kControlCharacter));
    }
    // Backslash.
    escaped = true;
    scratch_.append(s + run, pos_ - run);
    ++pos_;
    if (pos_ >= n) return fail(error_here(syntax::kEofString));
    char e = s[pos_++];
    switch (e) {
      case '"': scratch_ += '"'; break;
      case '\\': scratch_ += '\\'; break;
      case '/': scratch_ += '/'; break;
      case 'b': scratch_ += '\b'; break;
      case 'f': scratch_ += '\f'; break;
      case 'n': scratch_ += '\n'; break;
      case 'r': scratch_ += '\r'; break;
      case 't': scratch_ += '\t'; break;
      case 'u': {
        auto hex4 = [&]() -> Result<uint32_t> {
          if (pos_ + 4 > n) {
            pos_ = n;
            return fail(error_here(syntax::kEofString));
          }
          uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            int h = hex_value(static_cast<unsigned char>(s[pos_++]));
            if (h < 0) return fail(error_here(syntax::kInvalidEscape));
            v = (v << 4) | static_cast<uint32_t>(h);
          }
          return v;
        };
        auto first = hex4();
        if (!first) return fail(first.error());
        uint32_t cp = *first;
        if (!validate) break;  // skipping: any four hex digits do, paired or not
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error_here(syntax::kLoneLeadingSurrogate));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ >= n) return fail(error_here(syntax::kEofString));
          if (s[pos_] != '\\') {
            ++pos_;
            return fail(error_here(syntax::kUnexpectedEndOfHexEscape));
          }
          ++pos_;
          if (pos_ >= n) return fail(error_here(syntax::kEofString));
          if (s[pos_] != 'u') {
            ++pos_;
            return fail(error_here(syntax::kUnexpectedEndOfHexEscape));
          }
          ++pos_;
          auto second = hex4();
          if (!second) return fail(second.error());
          if (*second < 0xDC00 || *second > 0xDFFF) return fail(error_here(syntax::kLoneLeadingSurrogate));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        push_utf8(scratch_, cp);
        break;
      }
      default: return fail(error_here(syntax::kInvalidEscape));
    }
    run = pos_;
  }
}

Result<Number> TextSource::float_from_span(size_t start) {
  const char* b = text_.data() + start;
  const char* e = text_.data() + pos_;
  double v = 0;
  auto r = std::from_chars(b, e, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Out of range is either too large (refused) or too small (zero). Find
    // the decimal exponent of the first significant digit to tell which.
    const char* p = b;
    bool negative = *p == '-';
    if (negative) ++p;
    int64_t lead = 0;
    bool seen = false;
    int64_t int_digits = 0;
    for (; p < e && is_digit(*p); ++p) {
      if (seen || *p != '0') {
        if (!seen) lead = 0;
        seen = true;
        ++int_digits;
      }
    }
    if (seen) lead = int_digits - 1;
    if (p < e && *p == '.') {
      ++p;
      int64_t k = 0;
      for (; p < e && is_digit(*p); ++p) {
        ++k;
        if (!seen && *p != '0') {
          seen = true;
          lead = -k;
        }
      }
    }
    int64_t exp = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
      ++p;
      bool neg_exp = false;
      if (*p == '+' || *p == '-') neg_exp = *p++ == '-';
      for (; p < e; ++p) {
        if (exp < 100000000) exp = exp * 10 + (*p - '0');
      }
      if (neg_exp) exp = -exp;
    }
    if (seen && lead + exp > 0) return fail(error_here(syntax::kNumberOutOfRange));
    return Number::from_f64(negative ? -0.0 : 0.0);
  }
  return Number::from_f64(v);
}

Result<bool> TextSource::scan_number() {
  // Checks the syntax of the number at the cursor and moves past it; gives
  // whether it has a fraction or an exponent.
  const size_t n = text_.size();
  const char* s = text_.data();
  if (s[pos_] == '-') ++pos_;
  if (pos_ >= n) return fail(error_here(syntax::kEofValue));
  char c = s[pos_++];
  if (c == '0') {
    if (pos_ < n && is_digit(s[pos_])) return fail(peek_error(syntax::kInvalidNumber));
  } else if (c >= '1' && c <= '9') {
    while (pos_ < n && is_digit(s[pos_])) ++pos_;
  } else {
    return fail(error_here(syntax::kInvalidNumber));
  }
  bool is_float = false;
  if (pos_ < n && s[pos_] == '.') {
    is_float = true;
    ++pos_;
    size_t digits = 0;
    for (; pos_ < n && is_digit(s[pos_]); ++pos_) ++digits;
    if (digits == 0) return fail(peek_error(pos_ < n ? syntax::kInvalidNumber : syntax::kEofValue));
  }
  if (pos_ < n && (s[pos_] == 'e' || s[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < n && (s[pos_] == '+' || s[pos_] == '-')) ++pos_;
    if (pos_ >= n) return fail(error_here(syntax::kEofValue));
    if (!is_digit(s[pos_++])) return fail(error_here(syntax::kInvalidNumber));
    while (pos_ < n && is_digit(s[pos_])) ++pos_;
  }
  return is_float;
}

Result<Number> TextSource::parse_number() {
  peek_byte();
  const size_t start = pos_;
  auto is_float = scan_number();
  if (!is_float) return fail(is_float.error());
  if (*is_float) return float_from_span(start);
  const bool negative = text_[start] == '-';
  const char* digits = text_.data() + start + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  auto r = std::from_chars(digits, text_.data() + pos_, magnitude);
  if (r.ec != std::errc()) return float_from_span(start);  // beyond u64
  if (!negative) return Number::from_u64(magnitude);
  // Minus zero and negatives beyond i64 are doubles.
  if (magnitude == 0 || magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return float_from_span(start);
  return Number::from_i64(static_cast<int64_t>(0 - magnitude));
}

Result<Number> TextSource::read_number() { return parse_number(); }

Status TextSource::begin_array() {
  peek_byte();
  if (++depth_ > dialect().max_depth) return fail(peek_error(syntax::kRecursionLimit));
  ++pos_;
  first_.push_back(true);
  return {};
}

Status TextSource::begin_object() {
  peek_byte();
  if (++depth_ > dialect().max_depth) return fail(peek_error(syntax::kRecursionLimit));
  ++pos_;
  first_.push_back(true);
  return {};
}

Result<bool> TextSource::next_element() {
  int c = peek_byte();
  if (c == -1) return fail(peek_error(syntax::kEofList));
  if (c == ']') {
    ++pos_;
    --depth_;
    first_.pop_back();
    return false;
  }
  if (first_.back()) {
    first_.back() = false;
    return true;
  }
  if (c != ',') return fail(peek_error(syntax::kExpectedListCommaOrEnd));
  ++pos_;
  c = peek_byte();
  if (c == ']') return fail(peek_error(syntax::kTrailingComma));
  if (c == -1) return fail(peek_error(syntax::kEofValue));
  return true;
}

Status TextSource::end_record_array(size_t) {
  int c = peek_byte();
  if (c == ']') {
    ++pos_;
    --depth_;
    first_.pop_back();
    return {};
  }
  if (c == -1) return fail(peek_error(syntax::kEofList));
  if (c == ',') {
    ++pos_;
    if (peek_byte() == ']') return fail(peek_error(syntax::kTrailingComma));
  }
  return fail(peek_error(syntax::kTrailingCharacters));
}

Result<std::optional<std::string_view>> TextSource::next_key() {
  int c = peek_byte();
  if (c == -1) return fail(peek_error(syntax::kEofObject));
  if (c == '}') {
    ++pos_;
    --depth_;
    first_.pop_back();
    return std::optional<std::string_view>();
  }
  if (first_.back()) {
    first_.back() = false;
    if (c != '"') return fail(peek_error(syntax::kKeyMustBeString));
  } else {
    if (c != ',') return fail(peek_error(syntax::kExpectedObjectCommaOrEnd));
    ++pos_;
    c = peek_byte();
    if (c == '}') return fail(peek_error(syntax::kTrailingComma));
    if (c == -1) return fail(peek_error(syntax::kEofValue));
    if (c != '"') return fail(peek_error(syntax::kKeyMustBeString));
  }
  ++pos_;
  auto k = parse_string(true);
  if (!k) return fail(k.error());
  return std::optional<std::string_view>(*k);
}

Status TextSource::colon() {
  int c = peek_byte();
  if (c == ':') {
    ++pos_;
    return {};
  }
  if (c == -1) return fail(peek_error(syntax::kEofObject));
  return fail(peek_error(syntax::kExpectedColon));
}

Status TextSource::skip_value() {
  // Iterative: a stack of open containers, one byte each, so that a deeply
  // nested unknown value cannot exhaust the call stack.
  std::string stack;
  // After "{" or ",": the key (a string), then the colon.
  auto member_key = [&](int c) -> Status {
    if (c != '"') return fail(peek_error(syntax::kKeyMustBeString));
    ++pos_;
    if (auto s = parse_string(false); !s) return fail(s.error());
    return colon();
  };
  for (;;) {
    // A value starts here.
    int c = peek_byte();
    if (c == '[' || c == '{') {
      const char close = c == '[' ? ']' : '}';
      ++pos_;
      c = peek_byte();
      if (c == -1) return fail(peek_error(close == ']' ? syntax::kEofList : syntax::kEofObject));
      if (c != close) {
        if (close == '}') {
          if (auto s = member_key(c); !s) return s;
        }
        stack += static_cast<char>(close);
        continue;
      }
      ++pos_;  // empty container
    } else if (c == '"') {
      ++pos_;
      if (auto s = parse_string(false); !s) return fail(s.error());
    } else if (c == 'n' || c == 't' || c == 'f') {
      ++pos_;
      if (auto s = parse_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse"); !s) return s;
    } else if (c == '-' || is_digit(c)) {
      if (auto s = scan_number(); !s) return fail(s.error());
    } else {
      return fail(peek_error(c == -1 ? syntax::kEofValue : syntax::kExpectedValue));
    }
    // After a value: close containers until one wants another value.
    for (;;) {
      if (stack.empty()) return {};
      const char close = stack.back();
      const bool list = close == ']';
      c = peek_byte();
      if (c == close) {
        ++pos_;
        stack.pop_back();
        continue;
      }
      if (c == -1) return fail(peek_error(list ? syntax::kEofList : syntax::kEofObject));
      if (c != ',') return fail(peek_error(list ? syntax::kExpectedListCommaOrEnd : syntax::kExpectedObjectCommaOrEnd));
      ++pos_;
      c = peek_byte();
      if (c == close) return fail(peek_error(syntax::kTrailingComma));
      if (!list) {
        if (c == -1) return fail(peek_error(syntax::kEofValue));
        if (auto s = member_key(c); !s) return s;
      }
      break;
    }
  }
}

Error TextSource::invalid_type_here(std::string_view expected) {
  int c = peek_byte();
  switch (c) {
    case 'n': {
      ++pos_;
      if (auto s = parse_ident("ull"); !s) return s.error();
      return locate(invalid_type(found_null(), expected));
    }
    case 't':
    case 'f': {
      auto b = read_bool();
      if (!b) return b.error();
      return locate(invalid_type(found_bool(*b), expected));
    }
    case '"': {
      auto s = read_string();
      if (!s) return s.error();
      return locate(invalid_type(found_string(*s), expected));
    }
    case '[': return locate(invalid_type(found_sequence(), expected));
    case '{': return locate(invalid_type(found_map(), expected));
    default:
      if (c == '-' || is_digit(c)) {
        auto num = parse_number();
        if (!num) return num.error();
        return locate(invalid_type(num->describe(), expected));
      }
      return peek_error(c == -1 ? syntax::kEofValue : syntax::kExpectedValue);
  }
}

Status TextSource::hold_into(Arena& a) {
  const uint64_t idx = a.nodes.size();
  a.nodes.emplace_back();
  auto k = peek();
  if (!k) return fail(k.error());
  switch (*k) {
    case Kind::kNull: {
      if (auto s = read_null(); !s) return s;
      a.nodes[idx] = Node{NodeKind::kNull, 0, 0, pos_};
      return {};
    }
    case Kind::kBool: {
      auto b = read_bool();
      if (!b) return fail(b.error());
      a.nodes[idx] = Node{*b ? NodeKind::kTrue : NodeKind::kFalse, 0, 0, pos_};
      return {};
    }
    case Kind::kNumber: {
      auto num = parse_number();
      if (!num) return fail(num.error());
      Node nd{NodeKind::kUnsigned, 0, num->u, pos_};
      if (num->kind == Number::Kind::kSigned) {
        nd.kind = NodeKind::kSigned;
        nd.payload = static_cast<uint64_t>(num->i);
      } else if (num->kind == Number::Kind::kFloat) {
        nd.kind = NodeKind::kFloat;
        std::memcpy(&nd.payload, &num->f, sizeof(double));
      }
      a.nodes[idx] = nd;
      return {};
    }
    case Kind::kString: {
      auto s = read_string();
      if (!s) return fail(s.error());
      a.nodes[idx] = Node{NodeKind::kString, s->size(), a.strings.size(), pos_};
      a.strings += *s;
      return {};
    }
    case Kind::kArray:
    case Kind::kObject: {
      const bool object = *k == Kind::kObject;
      const uint64_t at = pos_;
      if (auto s = object ? begin_object() : begin_array(); !s) return s;
      uint64_t count = 0;
      for (;; ++count) {
        if (object) {
          auto key = next_key();
          if (!key) return fail(key.error());
          if (!*key) break;
          a.nodes.push_back(Node{NodeKind::kString, (*key)->size(), a.strings.size(), pos_});
          a.strings += **key;
          if (auto s = colon(); !s) return s;
        } else {
          auto more = next_element();
          if (!more) return fail(more.error());
          if (!*more) break;
        }
        if (auto s = hold_into(a); !s) return s;
      }
      a.nodes[idx] = Node{object ? NodeKind::kObject : NodeKind::kArray, count, a.nodes.size(), at};
      return {};
    }
  }
  return {};
}

Result<Held> TextSource::hold_value() {
  auto arena = std::make_shared<Arena>();
  // Held values are mostly small commands: start with room for one.
  arena->nodes.reserve(32);
  arena->strings.reserve(256);
  if (auto s = hold_into(*arena); !s) return fail(s.error());
  return Held{std::move(arena), 0, true};
}

Status TextSource::finish() {
  if (peek_byte() != -1) return fail(peek_error(syntax::kTrailingCharacters));
  return {};
}

Error TextSource::expected_value_here() {
  int c = peek_byte();
  return peek_error(c == -1 ? syntax::kEofValue : syntax::kExpectedValue);
}

Status TextSource::end_enum_object() {
  int c = peek_byte();
  if (c == '}') {
    ++pos_;
    --depth_;
    first_.pop_back();
    return {};
  }
  if (c == -1) return fail(error_here(syntax::kEofObject));
  return fail(error_here(syntax::kExpectedValue));
}

}  // namespace support::json
