#pragma once
// Small text helpers the model records share: trimming as the records trim
// (space separators and tabs, never line breaks), Unicode character access
// and the folding that tells two names apart.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morva::app::model {

// `text` without leading and trailing spaces, tabs and other Unicode space
// separators. Line breaks stay.
std::string_view trim_spaces(std::string_view text);

// `text` without leading and trailing white space including line breaks.
std::string_view trim_whitespace_and_newlines(std::string_view text);

// The first `max` Unicode scalar values of `text` with the byte offset where
// each starts (one more offset, the end of the last one, closes the list).
// Bytes that are not UTF-8 count as one U+FFFD each.
struct CodePoints {
  std::vector<char32_t> chars;
  std::vector<size_t> starts;  // chars.size() + 1 entries
};
CodePoints leading_code_points(std::string_view text, size_t max);

// Whether `c` has a Unicode numeric type (digits of every script, fractions,
// numerals), as the day-shape check asks.
bool is_numeric_char(char32_t c);

// Full Unicode lower-casing in the root locale.
std::string lowercased(std::string_view text);

// Case- and diacritic-insensitive folding of a name in the root locale, for
// telling whether two names denote one person.
std::string fold_case_and_diacritics(std::string_view text);

// Plain text order: Unicode scalar order of the canonically composed (NFC)
// forms; byte order for ASCII. Locale-independent and case-sensitive.
int standardCompare(std::string_view a, std::string_view b);
bool standardLess(std::string_view a, std::string_view b);
bool standardEqual(std::string_view a, std::string_view b);

}  // namespace morva::app::model
