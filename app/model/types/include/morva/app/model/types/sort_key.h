#pragma once
// Sort keys of records the user orders by hand (pages, tasks, task lists,
// folders, catalog entries, rows). A key is a fractional index in a
// 62-character alphabet whose character order equals the numeric order, so
// records sort by comparing their keys as plain byte strings.
//
// Keys arrive from peers and imports, so every function here accepts any
// text: characters outside the alphabet take the place of the nearest
// alphabet digit below them, and no input makes a function read out of
// bounds or recurse.
#include <optional>
#include <string>
#include <string_view>

namespace morva::app::model {

inline constexpr std::string_view kSortKeyDigits =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The first key of an empty list.
inline constexpr std::string_view kFirstSortKey = "a0";

// A new key strictly between `lower` and `upper` (none at an end of the
// list). Bounds that are equal or out of order make the upper bound ignored.
std::string sortKeyBetween(const std::optional<std::string>& lower,
                           const std::optional<std::string>& upper);

// Length of the integer part announced by a key's first character.
size_t sortKeyIntegerLength(char head);
// The next (previous) integer part, none past the largest (smallest) one.
std::optional<std::string> incrementSortKeyInteger(std::string_view integer);
std::optional<std::string> decrementSortKeyInteger(std::string_view integer);
// A digit string between the fraction `a` and the fraction `b` (none means
// above every fraction). Callers pass a below b.
std::string sortKeyMidpoint(std::string_view a, const std::optional<std::string_view>& b);

}  // namespace morva::app::model
