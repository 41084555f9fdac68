#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "elements/prefetch.h"
#include "elements/text_reader.h"

namespace elemsift::elements {

// One element set: its name line, line 1 and line 2, each exactly as read, line end included.
// The three lines stand one after the other in the input, so a set is kept as where it starts and
// how long each line is; small, so that sorting a million of them moves little memory.
struct element_set {
  // The first sixteen bytes of the name line, big-endian, zero-padded: they order most names
  // without touching the input.
  std::uint64_t sort_key_high;
  std::uint64_t sort_key_low;
  std::uint64_t offset : 40;  // inputs up to 1 TiB
  std::uint64_t name_size : 8;
  std::uint64_t line1_size : 8;
  std::uint64_t line2_size : 8;

  // Returns the set whose three lines stand at `offset` of `text`, with its sort key.
  static element_set at(std::string_view text, std::size_t offset, std::size_t name_size,
                        std::size_t line1_size, std::size_t line2_size);
};

// Room for sets that is only touched where sets are put: reserving for the most sets an input
// could hold costs no memory for the sets it does not hold.
using element_storage = std::unique_ptr<element_set[]>;
inline element_storage allocate_element_storage(std::size_t sets) {
  return std::make_unique_for_overwrite<element_set[]>(sets == 0 ? 1 : sets);
}

// Every valid set of one input, and the input they point into. It holds as many sets as the
// input has.
class element_table {
 public:
  // Takes the first `count` sets of `sets`, which point into `input`.
  element_table(text_buffer input, element_storage sets, std::size_t count)
      : input_(std::move(input)), sets_(std::move(sets)), count_(count) {}

  // The input the sets point into.
  const text_buffer& input() const { return input_; }
  std::size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }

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
    if (i >= count_) return;
    const element_set& set = sets_[i];
    const char* const begin = input_.view().data() + set.offset;
    const char* const last = begin + set.name_size + set.line1_size + set.line2_size - 1;
    for (const char* p = begin; p < last; p += 64) prefetch_address(p);
    prefetch_address(last);
  }

  // Orders the sets by name line as unsigned byte strings, a prefix first; sets with equal name
  // lines keep their input order. Uses up to `threads` threads (0: default_threads()).
  void sort_by_name(unsigned threads = 0);

  // True when set `a` comes before set `b` in the order sort_by_name() gives.
  bool sorts_before(std::size_t a, std::size_t b) const;

 private:
  std::string_view line(std::size_t i, std::size_t from, std::size_t size) const {
    return input_.view().substr(sets_[i].offset + from, size);
  }

  text_buffer input_;
  element_storage sets_;
  std::size_t count_ = 0;
};

}  // namespace elemsift::elements
