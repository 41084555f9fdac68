#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "elements/text_reader.h"

namespace elemsift::elements {

// One element set: its name line, line 1 and line 2, each exactly as read, line end included.
// The three lines stand one after the other in the input, so a set is kept as where it starts and
// how long each line is.
// Small, so that sorting a million of them moves little memory.
struct element_set {
  // The first sixteen bytes of the name line, big-endian, zero-padded: they order most names
  // without touching the input.
  std::uint64_t sort_key_high = 0;
  std::uint64_t sort_key_low = 0;
  std::uint64_t offset : 40 = 0;  // inputs up to 1 TiB
  std::uint64_t name_size : 8 = 0;
  std::uint64_t line1_size : 8 = 0;
  std::uint64_t line2_size : 8 = 0;
};

// Every valid set of one input, and the input they point into. It holds as many sets as the
// input has.
class element_table {
 public:
  element_table() = default;
  explicit element_table(text_buffer input) : input_(std::move(input)) {}

  // The input the sets point into.
  const text_buffer& input() const { return input_; }
  std::size_t count() const { return sets_.size(); }
  bool empty() const { return sets_.empty(); }

  std::string_view name_line(std::size_t i) const { return line(i, 0, sets_[i].name_size); }
  std::string_view line1(std::size_t i) const {
    return line(i, sets_[i].name_size, sets_[i].line1_size);
  }
  std::string_view line2(std::size_t i) const {
    return line(i, sets_[i].name_size + sets_[i].line1_size, sets_[i].line2_size);
  }
  // The three lines of set `i` together, as they stand in the input.
  std::string_view whole_set(std::size_t i) const {
    return line(i, 0, sets_[i].name_size + sets_[i].line1_size + sets_[i].line2_size);
  }

  // Hints that set `i`, if there is one, will be read soon: asks for each cache line of it.
  void prefetch(std::size_t i) const {
#if defined(__GNUC__) || defined(__clang__)
    if (i >= sets_.size()) return;
    const element_set& set = sets_[i];
    const char* const begin = input_.view().data() + set.offset;
    const char* const last = begin + set.name_size + set.line1_size + set.line2_size - 1;
    for (const char* p = begin; p < last; p += 64) __builtin_prefetch(p);
    __builtin_prefetch(last);
#else
    (void)i;
#endif
  }

  // Makes room for `sets` sets without filling it.
  void reserve(std::size_t sets) { sets_.reserve(sets); }

  // Appends the set whose lines start at `offset` of the input.
  void add(std::size_t offset, std::size_t name_size, std::size_t line1_size,
           std::size_t line2_size);

  // Orders the sets by name line as unsigned byte strings, a prefix first; sets with equal name
  // lines keep their input order.
  void sort_by_name();

 private:
  std::string_view line(std::size_t i, std::size_t from, std::size_t size) const {
    return input_.view().substr(sets_[i].offset + from, size);
  }

  text_buffer input_;
  std::vector<element_set> sets_;
};

}  // namespace elemsift::elements
