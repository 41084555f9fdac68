#include "elements/ascii.h"

#include <algorithm>

namespace elemsift::elements {

std::string to_upper_ascii(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), fold_ascii);
  return upper;
}

// Hashes the case-folded bytes eight at a time, so that names equal but for case hash alike;
// the last word ends at the last byte, overlapping the one before, and the length tells apart
// names that would then fold to the same words. Each word is multiplied in, and its high bits
// folded back, so that the low bits, which pick the slot, differ between names that differ
// only near their end ("SAT 10", "SAT 11").
std::uint64_t hash_ignoring_ascii_case(std::string_view text) {
  constexpr std::uint64_t odd = 0x9e3779b97f4a7c15u;
  const char* const p = text.data();
  const std::size_t size = text.size();
  std::uint64_t h = (size + 1) * odd;
  const auto add = [&h](std::uint64_t word) {
    h = (h ^ fold_ascii_word(word)) * odd;
    h ^= h >> 29;
  };
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 < size; i += 8) add(load_word(p + i));
    add(load_word(p + size - 8));
  } else {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < size; ++i) word = word << 8 | static_cast<unsigned char>(p[i]);
    add(word);
  }
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93u;
  return h ^ (h >> 29);
}

}  // namespace elemsift::elements
