#include "morva/crdt/order_key.h"

#include "support/fatal.h"

namespace morva::crdt::frac {

namespace {

constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kBase = 62;

using error::Error;
template <class T>
using Result = error::Result<T>;

Error frac_error(std::string message) { return Error::crypto("fractional-indexing: " + std::move(message)); }

std::string smallest_integer() { return "A" + std::string(26, '0'); }

std::optional<int> digit_value(char c) {
  auto at = kDigits.find(c);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<int>(at);
}

Result<size_t> head_integer_length(char head) {
  if (head >= 'a' && head <= 'z') return static_cast<size_t>(head - 'a' + 2);
  if (head >= 'A' && head <= 'Z') return static_cast<size_t>('Z' - head + 2);
  return support::fail(frac_error("invalid order key head: " + std::string(1, head)));
}

struct Parts {
  std::string_view integer;
  std::string_view fraction;
};

Result<Parts> split_integer_part(std::string_view key) {
  if (key.empty()) return support::fail(frac_error("empty key"));
  SUPPORT_TRY_ASSIGN(const size_t n, head_integer_length(key[0]));
  if (n > key.size()) return support::fail(frac_error("invalid order key: " + std::string(key)));
  return Parts{key.substr(0, n), key.substr(n)};
}

Result<void> check_integer_part(std::string_view integer) {
  if (integer.empty()) return support::fail(frac_error("empty integer"));
  SUPPORT_TRY_ASSIGN(const size_t n, head_integer_length(integer[0]));
  if (n != integer.size()) {
    return support::fail(frac_error("invalid integer part of order key: " + std::string(integer)));
  }
  return {};
}

Result<void> check_order_key(std::string_view key) {
  if (key == smallest_integer()) return support::fail(frac_error("invalid order key: " + std::string(key)));
  SUPPORT_TRY_ASSIGN(const Parts parts, split_integer_part(key));
  if (!parts.fraction.empty() && parts.fraction.back() == '0')
    return support::fail(frac_error("invalid order key: " + std::string(key)));
  return {};
}

// The next (+1) or previous (-1) integer part: digits carry or borrow from
// the last; past the first digit the head moves and the length with it.
// None past the greatest ("z…z") or the smallest ("A0…0") integer.
Result<std::optional<std::string>> step_integer_part(std::string_view integer, int dir) {
  SUPPORT_TRY(check_integer_part(integer));
  const char head = integer[0];
  std::string digits(integer.substr(1));
  const int wrap_from = dir > 0 ? kBase - 1 : 0;
  const char wrap_to = dir > 0 ? '0' : 'z';
  for (size_t i = digits.size(); i-- > 0;) {
    auto v = digit_value(digits[i]);
    if (!v) return support::fail(frac_error("bad digit"));
    if (*v == wrap_from) {
      digits[i] = wrap_to;
      continue;
    }
    digits[i] = kDigits[static_cast<size_t>(*v + dir)];
    return std::optional<std::string>(std::string(1, head) + digits);
  }
  if (dir > 0 && head == 'Z') return std::optional<std::string>("a0");
  if (dir < 0 && head == 'a') return std::optional<std::string>("Zz");
  if (head == (dir > 0 ? 'z' : 'A')) return std::optional<std::string>();
  const char moved = static_cast<char>(head + dir);
  // Lower-case heads grow longer upwards, upper-case heads downwards.
  if (dir > 0 ? moved >= 'b' : moved < 'Z') {
    digits.push_back(wrap_to);
  } else {
    digits.pop_back();
  }
  return std::optional<std::string>(std::string(1, moved) + digits);
}

// A loop rather than recursion: each pass emits digits and shortens A or B.
Result<std::string> fraction_between(std::string_view a, std::optional<std::string_view> b) {
  if (b && b->empty()) b.reset();
  if (b && !(a < *b)) return support::fail(frac_error(std::string(a) + " >= " + std::string(*b)));
  if ((!a.empty() && a.back() == '0') || (b && b->back() == '0')) return support::fail(frac_error("trailing zero"));
  std::string out;
  for (;;) {
    if (b) {
      size_t n = 0;
      while (n < b->size() && (n < a.size() ? a[n] : '0') == (*b)[n]) ++n;
      if (n > 0) {
        out.append(b->substr(0, n));
        a = n < a.size() ? a.substr(n) : std::string_view();
        b = b->substr(n);
        if (b->empty()) b.reset();
        continue;
      }
    }
    std::optional<int> da = a.empty() ? std::optional<int>(0) : digit_value(a[0]);
    std::optional<int> db = b ? digit_value((*b)[0]) : std::optional<int>(kBase);
    if (!da || !db) return support::fail(frac_error("bad digit"));
    if (*db - *da > 1) {
      out.push_back(kDigits[static_cast<size_t>((*da + *db + 1) / 2)]);
      return out;
    }
    if (b && b->size() > 1) {
      out.push_back((*b)[0]);
      return out;
    }
    out.push_back(kDigits[static_cast<size_t>(*da)]);
    a = a.empty() ? std::string_view() : a.substr(1);
    b.reset();
  }
}

}  // namespace

error::Result<std::string> generate_key_between(const std::optional<std::string_view>& a,
                                                const std::optional<std::string_view>& b) {
  if (a) SUPPORT_TRY(check_order_key(*a));
  if (b) SUPPORT_TRY(check_order_key(*b));
  if (a && b && !(*a < *b)) return support::fail(frac_error(std::string(*a) + " >= " + std::string(*b)));
  if (!a && !b) return std::string("a0");
  if (!a) {
    SUPPORT_TRY_ASSIGN(const Parts hi, split_integer_part(*b));
    if (hi.integer == smallest_integer()) {
      SUPPORT_TRY_ASSIGN(std::string f, fraction_between("", hi.fraction));
      return std::string(hi.integer) + f;
    }
    if (hi.integer.size() < b->size()) return std::string(hi.integer);
    SUPPORT_TRY_ASSIGN(auto prev, step_integer_part(hi.integer, -1));
    if (!prev) return support::fail(frac_error("cannot decrement any more"));
    return std::move(*prev);
  }
  SUPPORT_TRY_ASSIGN(const Parts lo, split_integer_part(*a));
  if (!b) {
    SUPPORT_TRY_ASSIGN(auto next, step_integer_part(lo.integer, +1));
    if (next) return std::move(*next);
    SUPPORT_TRY_ASSIGN(std::string f, fraction_between(lo.fraction, std::nullopt));
    return std::string(lo.integer) + f;
  }
  SUPPORT_TRY_ASSIGN(const Parts hi, split_integer_part(*b));
  if (lo.integer == hi.integer) {
    SUPPORT_TRY_ASSIGN(std::string f, fraction_between(lo.fraction, hi.fraction));
    return std::string(lo.integer) + f;
  }
  SUPPORT_TRY_ASSIGN(auto next, step_integer_part(lo.integer, +1));
  if (!next) return support::fail(frac_error("cannot increment any more"));
  if (*next < *b) return std::move(*next);
  SUPPORT_TRY_ASSIGN(std::string f, fraction_between(lo.fraction, std::nullopt));
  return std::string(lo.integer) + f;
}

std::string sort_key_after(std::string_view key) {
  auto next = generate_key_between(key, std::nullopt);
  if (!next) support::fatal("sort_key_after: unreachable overflow: " + next.error().text());
  return std::move(*next);
}

}  // namespace morva::crdt::frac
