#include "elements/element_set.h"

#include <algorithm>
#include <cstring>

namespace elemsift::elements {

element_set element_set::from_input(std::string_view text, std::size_t offset,
                                    std::size_t name_size, std::size_t line1_size,
                                    std::size_t line2_size) {
  unsigned char key[sort_key_bytes] = {};
  std::memcpy(key, text.data() + offset, std::min(name_size, sort_key_bytes));
  const auto big_endian = [&key](std::size_t from) {
    std::uint64_t word = 0;
    for (std::size_t i = from; i < from + 8; ++i) word = (word << 8) | key[i];
    return word;
  };
  element_set set;
  set.sort_key_high = big_endian(0);
  set.sort_key_low = big_endian(8);
  set.offset = offset;
  set.name_size = name_size;
  set.line1_size = line1_size;
  set.line2_size = line2_size;
  return set;
}

}  // namespace elemsift::elements
