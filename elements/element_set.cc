/*
 * Builds the record of one set in the text, with a sort key from its name, and releases arrays of
 * such records. The key holds sixteen name bytes, zero-padded, as two big-endian words, so
 * comparing the words as unsigned numbers orders names as comparing their bytes would. Records
 * take their key straight from the text where sixteen bytes can be read there, and through a
 * padded copy near its end.
 */
#include "elements/element_set.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "elements/memory.h"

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
  // Keeping 3 bytes shifts the ones left by 40. Zero is handled apart, as a shift by 64 is
  // undefined.
  return bytes == 0 ? 0 : word & ~std::uint64_t{0} << (8 * (8 - bytes));
}

}  // namespace

// A name that ends at or before `from` gives an all-zero key.
void element_set::load_key(const char* name, std::size_t size, std::size_t from) {
  char padded[sort_key_bytes] = {};
  const char* key = padded;
  if (size >= from + sort_key_bytes) {
    key = name + from;
  } else if (size > from) {
    std::memcpy(padded, name + from, size - from);
  }
  sort_key_high = big_endian_word(key);
  sort_key_low = big_endian_word(key + 8);
}

void element_set::take_key(std::string_view text, std::size_t name_at, std::size_t name_bytes) {
  if (text.size() - name_at >= sort_key_bytes) {
    // The key's sixteen bytes read straight from the text, the bytes past the name cleared.
    const char* const name = text.data() + name_at;
    sort_key_high = first_bytes(big_endian_word(name), name_bytes);
    // A name of 11 bytes keeps 3 here; one of 5 keeps none, the minimum stopping the subtraction
    // from wrapping.
    sort_key_low =
        first_bytes(big_endian_word(name + 8), name_bytes - std::min<std::size_t>(name_bytes, 8));
  } else {
    load_key(text.data() + name_at, name_bytes, 0);
  }
}

bool element_set::has_sort_key_of(std::string_view text, std::size_t name_at,
                                  std::size_t name_bytes) const {
  element_set again;
  again.take_key(text, name_at, name_bytes);
  return again.sort_key_high == sort_key_high && again.sort_key_low == sort_key_low;
}

element_set element_set::from_input(std::string_view text, std::size_t offset,
                                    std::size_t name_size, std::size_t line1_size,
                                    std::size_t line2_size) {
  element_set set;
  set.take_key(text, offset, name_size);
  set.offset = offset;
  set.name_size = name_size;
  set.line1_size = line1_size;
  set.line2_size = line2_size;
  return set;
}

void element_storage_release::operator()(element_set* storage) const {
  // The pages go back while the array is still owned; after the delete they could belong to
  // another allocation.
  give_back_in_parallel(storage, sets * sizeof(element_set));
  delete[] storage;
}

}  // namespace elemsift::elements
