#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Folds each of the eight bytes of `word` as fold_ascii() folds one byte, all at once: a byte
// from "a" to "z" loses its 0x20 bit, and no byte carries into its neighbour.
constexpr std::uint64_t fold_ascii_word(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t high_bits = 0x8080808080808080u;
  // The low seven bits of each byte plus a bias: the high bit of a byte tells whether those bits
  // reach "a", and whether they pass "z".
  const std::uint64_t low_bits = word & ~high_bits;
  const std::uint64_t from_a = low_bits + (0x80 - 'a') * ones;
  const std::uint64_t past_z = low_bits + (0x80 - 'z' - 1) * ones;
  const std::uint64_t lowercase = from_a & ~past_z & ~word & high_bits;
  return word ^ (lowercase >> 2);
}

// The eight bytes at `p` as a word, in memory order.
inline std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// True when `a` and `b` have the same length and the same bytes, ASCII letters matching
// regardless of case.
inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const std::size_t size = a.size();
  if (size != b.size()) return false;
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i) {
      if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
    }
    return true;
  }
  // Eight bytes at a time; the last word ends at the last byte, overlapping the one before.
  for (std::size_t i = 0; i + 8 < size; i += 8) {
    if (fold_ascii_word(load_word(a.data() + i)) != fold_ascii_word(load_word(b.data() + i))) {
      return false;
    }
  }
  return fold_ascii_word(load_word(a.data() + size - 8)) ==
         fold_ascii_word(load_word(b.data() + size - 8));
}

// Returns `text` with its ASCII lowercase letters turned into uppercase ones.
std::string to_upper_ascii(std::string_view text);

}  // namespace elemsift::elements
