#pragma once

#include <string>
#include <string_view>

// Character classes and case as the program sees them: only ASCII counts. A byte with the high
// bit set is neither a letter nor a digit and matches only itself.
namespace elemsift::elements {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_letter(c); }

// Folds "a" to "z" onto "A" to "Z"; every other byte is returned unchanged.
constexpr char fold_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True when `a` and `b` have the same length and the same bytes, ASCII letters matching
// regardless of case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Returns `text` with its ASCII lowercase letters turned into uppercase ones.
std::string to_upper_ascii(std::string_view text);

}  // namespace elemsift::elements
