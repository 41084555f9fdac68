#include "elements/element_set.h"

#include <algorithm>
#include <cstring>

namespace elemsift::elements {

void element_set::load_key(const char* name, std::size_t size, std::size_t from) {
  unsigned char key[sort_key_bytes] = {};
  if (size > from) std::memcpy(key, name + from, std::min(size - from, sort_key_bytes));
  const auto big_endian = [&key](std::size_t first) {
    std::uint64_t word = 0;
    for (std::size_t i = first; i < first + 8; ++i) word = (word << 8) | key[i];
    return word;
  };
  sort_key_high = big_endian(0);
  sort_key_low = big_endian(8);
}

bool element_set::has_sort_key_of(std::string_view name_line) const {
  element_set again;
  again.load_key(name_line.data(), name_line.size(), 0);
  return again.sort_key_high == sort_key_high && again.sort_key_low == sort_key_low;
}

element_set element_set::from_input(std::string_view text, std::size_t offset,
                                    std::size_t name_size, std::size_t line1_size,
                                    std::size_t line2_size) {
  element_set set;
  set.load_key(text.data() + offset, name_size, 0);
  set.offset = offset;
  set.name_size = name_size;
  set.line1_size = line1_size;
  set.line2_size = line2_size;
  return set;
}

}  // namespace elemsift::elements
