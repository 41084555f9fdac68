#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace elemsift::elements {

// One element set: its name line, line 1 and line 2, each exactly as read, line end included.
// The three lines stand one after the other in the input, so a set is kept as where it starts and
// how long each line is; small, so that sorting a million of them moves little memory.
struct element_set {
  // How many bytes of the name line the sort key holds.
  static constexpr std::size_t sort_key_bytes = 16;

  // The first sixteen bytes of the name line, big-endian, zero-padded: they order most names
  // without touching the input.
  std::uint64_t sort_key_high;
  std::uint64_t sort_key_low;
  std::uint64_t offset : 40;  // inputs up to 1 TiB
  std::uint64_t name_size : 8;
  std::uint64_t line1_size : 8;
  std::uint64_t line2_size : 8;

  // Returns the set whose three lines stand at `offset` of `text`, with its sort key.
  static element_set from_input(std::string_view text, std::size_t offset, std::size_t name_size,
                                std::size_t line1_size, std::size_t line2_size);
};

// Room for sets that is only touched where sets are put: reserving for the most sets an input
// could hold costs no memory for the sets it does not hold.
using element_storage = std::unique_ptr<element_set[]>;
inline element_storage allocate_element_storage(std::size_t sets) {
  return std::make_unique_for_overwrite<element_set[]>(sets == 0 ? 1 : sets);
}

}  // namespace elemsift::elements
