#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "elements/line_reader.h"

namespace elemsift::elements {

// One element set: its name line, line 1 and line 2, each exactly as read, line end included.
// The three lines stand one after the other in the input, so a set is kept as where it starts and
// how long each line is; small, so that sorting a million of them moves little memory.
struct element_set {
  // How many bytes of the name line the sort key holds.
  static constexpr std::size_t sort_key_bytes = 16;
  // Each line of a set is one read, so its size takes the bits of the longest read.
  static constexpr int line_size_bits = std::max(8, static_cast<int>(std::bit_width(read_unit)));
  // The offset takes the rest of a 64-bit word.
  static constexpr int offset_bits = 64 - 3 * line_size_bits;

  // The first sixteen bytes of the name line, big-endian, zero-padded: they order most names
  // without touching the input.
  std::uint64_t sort_key_high;
  std::uint64_t sort_key_low;
  std::uint64_t offset : offset_bits;  // 40 bits for reads of at most 255 bytes: 1 TiB
  std::uint64_t name_size : line_size_bits;
  std::uint64_t line1_size : line_size_bits;
  std::uint64_t line2_size : line_size_bits;

  // Returns the set whose three lines stand at `offset` of `text`, with its sort key.
  static element_set from_input(std::string_view text, std::size_t offset, std::size_t name_size,
                                std::size_t line1_size, std::size_t line2_size);

  // Puts in the sort key words bytes [`from`, `from` + sort_key_bytes) of the `size` bytes of
  // `name`, big-endian, zero-padded past its end.
  void load_key(const char* name, std::size_t size, std::size_t from);

  // Puts in the sort key words the key of the name line of `name_bytes` bytes at `name_at` of
  // `text`: its first sort_key_bytes bytes, big-endian, zero-padded past its end.
  void take_key(std::string_view text, std::size_t name_at, std::size_t name_bytes);

  // True when the name line of `name_bytes` bytes at `name_at` of `text` begins with the bytes
  // the sort key was taken from.
  bool has_sort_key_of(std::string_view text, std::size_t name_at, std::size_t name_bytes) const;
};

static_assert(read_unit < (std::size_t{1} << element_set::line_size_bits),
              "a line size field must hold every read");
static_assert(element_set::offset_bits >= 32, "the offset field must hold large inputs");
static_assert(sizeof(element_set) == 24, "a set record is three 64-bit words");

// True when every offset in an input of `size` bytes fits a set record.
constexpr bool fits_set_records(std::uint64_t size) {
  return size <= std::uint64_t{1} << element_set::offset_bits;
}

// Frees storage for `sets` sets, its pages given back on several threads first: storage for a
// million sets freed on one thread took 3.6 ms, between the sort and the write.
struct element_storage_release {
  std::size_t sets = 0;
  void operator()(element_set* storage) const;
};

// Room for sets that is only touched where sets are put: reserving for the most sets an input
// could hold costs no memory for the sets it does not hold.
using element_storage = std::unique_ptr<element_set[], element_storage_release>;
inline element_storage allocate_element_storage(std::size_t sets) {
  if (sets == 0) sets = 1;
  return element_storage(new element_set[sets], element_storage_release{sets});
}

}  // namespace elemsift::elements
