#pragma once
// Errors of the JSON toolkit and the texts they are built from.
//
// Every failure of a reader is one `Error`: a message text and, when it was
// found while reading JSON text, the line and column where reading stopped.
// The message pieces (missing field, invalid type, ...) are composed here so
// that every codec produces them byte for byte alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace support::json {

// A place in JSON text: line counted from 1 (only line feed ends a line),
// column counted in bytes within the line (0 when nothing of it was read).
struct Position {
  uint64_t line = 1;
  uint64_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// Computes the position of byte offset `offset` (0 <= offset <= text.size()).
Position position_of(std::string_view text, size_t offset);

class Error {
 public:
  explicit Error(std::string message, std::optional<Position> at = std::nullopt)
      : message_(std::move(message)), at_(at) {}

  // The message without the position suffix.
  const std::string& message() const { return message_; }
  const std::optional<Position>& position() const { return at_; }
  bool positioned() const { return at_.has_value(); }
  // Gives the error a position unless it already has one or was marked
  // unpositioned.
  void locate(Position at) {
    if (!at_ && !unpositioned_) at_ = at;
  }
  // Marks an error that by its dialect's rule carries no position (one found
  // in a buffered value): enclosing readers of text leave it without one.
  void keep_unpositioned() { unpositioned_ = true; }
  // The display text callers hand on: the message, then
  // " at line L column C" when the error carries a position.
  std::string text() const;

 private:
  std::string message_;
  std::optional<Position> at_;
  bool unpositioned_ = false;
};

template <class T>
using Result = support::Result<T, Error>;
using Status = support::Result<void, Error>;

// ---- Descriptions of a value found, as they stand in invalid-type and
// invalid-value errors.
std::string found_null();
std::string found_bool(bool v);
std::string found_integer(uint64_t v);
std::string found_integer(int64_t v);
std::string found_float(double v);
std::string found_string(std::string_view s);
inline std::string found_sequence() { return "sequence"; }
inline std::string found_map() { return "map"; }
inline std::string found_unit_variant() { return "unit variant"; }

// ---- Record-level errors (no position; sources add it where they have one).
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
// `expected` lists the declared names in order.
Error unknown_field(std::string_view key, const std::string& expected_list);
Error unknown_variant(std::string_view name, const std::string& expected_list);
Error invalid_length(uint64_t n, std::string_view expected);
Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error untagged_mismatch(std::string_view enum_name);

// Formats a list of names for the unknown-field and unknown-variant errors:
// `a`; `a` or `b`; one of `a`, `b`, `c`. With no names: "there are no fields"
// is never needed by the codecs, so an empty list gives an empty text.
template <class Range>
std::string name_list(const Range& names) {
  std::string out;
  size_t n = 0;
  for (const auto& x : names) {
    (void)x;
    ++n;
  }
  if (n >= 3) out = "one of ";
  size_t i = 0;
  for (const auto& x : names) {
    if (i > 0) out += n == 2 ? " or " : ", ";
    out += '`';
    out += std::string_view(x);
    out += '`';
    ++i;
  }
  return out;
}

// Length form of a record with `fields` members: `<expecting> with N elements`,
// or `with 1 element`.
std::string length_form(std::string_view expecting, size_t fields);
// "N elements in sequence" / "1 element in sequence".
std::string elements_in_sequence(size_t n);

// ---- Syntax messages of the text reader.
namespace syntax {
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedQuote = "expected `\"`";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace syntax

// Writes `v` in the one form every writer and every error text uses: the
// shortest digits that read back to the same double; plain decimal when the
// decimal exponent lies in [-5, 15] (with ".0" when integral), otherwise
// `d.ddde±x` without a plus sign ("1e20", "1.5e-7"). Requires a finite value.
void append_float(std::string& out, double v);
std::string format_float(double v);

}  // namespace support::json
