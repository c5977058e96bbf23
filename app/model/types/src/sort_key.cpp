#include "morva/app/model/types/sort_key.h"

#include <algorithm>

namespace morva::app::model {
namespace {

constexpr int kBase = 62;

// The number of alphabet digits below `c`: a digit's own position, and for a
// character outside the alphabet the position of the slot it falls into.
int digits_below(char c) {
  auto u = static_cast<unsigned char>(c);
  int n = 0;
  for (char d : kSortKeyDigits) {
    if (static_cast<unsigned char>(d) < u) ++n;
  }
  return n;
}

// Position of `c`, a character outside the alphabet counting as the digit
// just below it (0 below "0"). Always within 0..61.
int position(char c) {
  int below = digits_below(c);
  bool exact = kSortKeyDigits.find(c) != std::string_view::npos;
  if (exact) return below;
  return std::max(0, below - 1);
}

char digit(int pos) { return kSortKeyDigits[static_cast<size_t>(std::clamp(pos, 0, kBase - 1))]; }

struct Split {
  std::string_view integer;
  std::string_view fraction;
};

Split split(std::string_view key) {
  if (key.empty()) return {};
  size_t n = std::min(sortKeyIntegerLength(key[0]), key.size());
  return {key.substr(0, n), key.substr(n)};
}

const std::string& smallest_integer() {
  static const std::string s = "A" + std::string(26, '0');
  return s;
}

}  // namespace

size_t sortKeyIntegerLength(char head) {
  if (head >= 'a' && head <= 'z') return static_cast<size_t>(head - 'a' + 2);
  if (head >= 'A' && head <= 'Z') return static_cast<size_t>('Z' - head + 2);
  return 2;
}

std::optional<std::string> incrementSortKeyInteger(std::string_view integer) {
  if (integer.empty()) return std::nullopt;
  char head = integer[0];
  std::string digits(integer.substr(1));
  bool carry = true;
  for (size_t i = digits.size(); i-- > 0 && carry;) {
    char c = digits[i];
    if (c == 'z') {
      digits[i] = '0';
    } else if (kSortKeyDigits.find(c) == std::string_view::npos) {
      // Outside the alphabet: one below "0", so it becomes "0".
      digits[i] = '0';
      carry = false;
    } else {
      digits[i] = digit(position(c) + 1);
      carry = false;
    }
  }
  if (!carry) return std::string(1, head) + digits;
  if (head == 'Z') return std::string(kFirstSortKey);
  if (head == 'z') return std::nullopt;
  char next = static_cast<char>(static_cast<unsigned char>(head) + 1);
  if (static_cast<unsigned char>(next) > static_cast<unsigned char>('a')) {
    digits.push_back('0');
  } else if (!digits.empty()) {
    digits.pop_back();
  }
  return std::string(1, next) + digits;
}

std::optional<std::string> decrementSortKeyInteger(std::string_view integer) {
  if (integer.empty()) return std::nullopt;
  char head = integer[0];
  std::string digits(integer.substr(1));
  bool borrow = true;
  for (size_t i = digits.size(); i-- > 0 && borrow;) {
    int below = digits_below(digits[i]);
    if (below == 0) {
      digits[i] = 'z';
    } else {
      digits[i] = digit(below - 1);
      borrow = false;
    }
  }
  if (!borrow) return std::string(1, head) + digits;
  if (head == 'a') return std::string("Zz");
  if (head == 'A') return std::nullopt;
  char prev = static_cast<char>(static_cast<unsigned char>(head) - 1);
  if (static_cast<unsigned char>(prev) < static_cast<unsigned char>('Z')) {
    digits.push_back('z');
  } else if (!digits.empty()) {
    digits.pop_back();
  }
  return std::string(1, prev) + digits;
}

// Iterative so that a long fraction from outside cannot exhaust the stack.
std::string sortKeyMidpoint(std::string_view a, const std::optional<std::string_view>& b_in) {
  std::string out;
  std::optional<std::string_view> b = b_in;
  for (;;) {
    if (b && !b->empty()) {
      size_t n = 0;
      while (n < b->size() && (*b)[n] == (n < a.size() ? a[n] : '0')) ++n;
      if (n > 0) {
        out.append(b->substr(0, n));
        a = a.size() > n ? a.substr(n) : std::string_view();
        b = b->substr(n);
        continue;
      }
    }
    int da = a.empty() ? 0 : position(a[0]);
    int db = (b && !b->empty()) ? position((*b)[0]) : kBase;
    if (db - da >= 2) {
      out.push_back(digit((da + db + 1) / 2));
      return out;
    }
    if (b && b->size() > 1) {
      out.push_back((*b)[0]);
      return out;
    }
    out.push_back(digit(da));
    a = a.empty() ? std::string_view() : a.substr(1);
    b.reset();
  }
}

std::string sortKeyBetween(const std::optional<std::string>& lower,
                           const std::optional<std::string>& upper) {
  if (!lower && !upper) return std::string(kFirstSortKey);
  if (lower && upper) {
    if (*lower >= *upper) return sortKeyBetween(lower, std::nullopt);
    Split lo = split(*lower);
    Split hi = split(*upper);
    if (lo.integer == hi.integer) {
      return std::string(lo.integer) + sortKeyMidpoint(lo.fraction, hi.fraction);
    }
    auto inc = incrementSortKeyInteger(lo.integer);
    if (inc && *inc < *upper) return *inc;
    return std::string(lo.integer) + sortKeyMidpoint(lo.fraction, std::nullopt);
  }
  if (lower) {
    Split lo = split(*lower);
    if (auto inc = incrementSortKeyInteger(lo.integer)) return *inc;
    return std::string(lo.integer) + sortKeyMidpoint(lo.fraction, std::nullopt);
  }
  Split hi = split(*upper);
  if (hi.integer == smallest_integer()) {
    return std::string(hi.integer) + sortKeyMidpoint("", hi.fraction);
  }
  if (hi.integer.size() < upper->size()) return std::string(hi.integer);
  if (auto dec = decrementSortKeyInteger(hi.integer)) return *dec;
  return std::string(kFirstSortKey);
}

}  // namespace morva::app::model
