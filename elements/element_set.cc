#include "elements/element_set.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace elemsift::elements {

namespace {

// Returns the eight bytes at `p` as a big-endian word.
std::uint64_t big_endian_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__) || defined(__clang__)
    word = __builtin_bswap64(word);
#else
    word = 0;
    for (int i = 0; i < 8; ++i) word = (word << 8) | static_cast<unsigned char>(p[i]);
#endif
  }
  return word;
}

// Returns `word` with only its first `bytes` bytes, big-endian, kept.
std::uint64_t first_bytes(std::uint64_t word, std::size_t bytes) {
  if (bytes >= 8) return word;
  return bytes == 0 ? 0 : word & ~std::uint64_t{0} << (8 * (8 - bytes));
}

}  // namespace

element_set element_set::from_input(std::string_view text, std::size_t offset,
                                    std::size_t name_size, std::size_t line1_size,
                                    std::size_t line2_size) {
  // The key's bytes are read sixteen at a time where the input holds them, else from a copy.
  char padded[sort_key_bytes] = {};
  const char* key = text.data() + offset;
  if (text.size() - offset < sort_key_bytes) {
    std::memcpy(padded, key, std::min(name_size, sort_key_bytes));
    key = padded;
  }
  element_set set;
  set.sort_key_high = first_bytes(big_endian_word(key), name_size);
  set.sort_key_low =
      first_bytes(big_endian_word(key + 8), name_size - std::min<std::size_t>(name_size, 8));
  set.offset = offset;
  set.name_size = name_size;
  set.line1_size = line1_size;
  set.line2_size = line2_size;
  return set;
}

}  // namespace elemsift::elements
