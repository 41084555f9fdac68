#include "elements/element_table.h"

#include <algorithm>
#include <cstring>

namespace elemsift::elements {

void element_table::add(std::size_t offset, std::size_t name_size, std::size_t line1_size,
                        std::size_t line2_size) {
  const std::string_view name = input_.view().substr(offset, name_size);
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  }
  sets_.push_back({offset, key, static_cast<std::uint8_t>(name_size),
                   static_cast<std::uint8_t>(line1_size), static_cast<std::uint8_t>(line2_size)});
}

void element_table::sort_by_name() {
  const char* const text = input_.view().data();
  // Ties on the name fall back to the input offset, which makes the order that of a stable sort
  // while letting the sort work in place.
  std::sort(sets_.begin(), sets_.end(), [text](const element_set& a, const element_set& b) {
    if (a.sort_key != b.sort_key) return a.sort_key < b.sort_key;
    const std::size_t common = std::min(a.name_size, b.name_size);
    const int order = std::memcmp(text + a.offset, text + b.offset, common);
    if (order != 0) return order < 0;
    if (a.name_size != b.name_size) return a.name_size < b.name_size;
    return a.offset < b.offset;
  });
}

}  // namespace elemsift::elements
