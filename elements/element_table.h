#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "elements/element_set.h"
#include "elements/prefetch.h"
#include "elements/set_order.h"
#include "elements/text_file.h"

namespace elemsift::elements {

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
  // The record of set `i`.
  const element_set& record(std::size_t i) const { return sets_[i]; }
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

  // Hints that the record of set `i` will be read soon.
  void prefetch_record(std::size_t i) const { prefetch_address(&sets_[i]); }
  // Hints that the name line of set `i` will be read soon.
  void prefetch_name(std::size_t i) const {
    prefetch_address(input_.view().data() + sets_[i].offset);
  }

  // Orders the sets by name line as unsigned byte strings, a prefix first; sets with equal name
  // lines keep their input order. Uses up to `threads` threads (0: default_threads()).
  void sort_by_name(unsigned threads = 0);

  // Begins the same sort and returns the order in which it makes the sets known (the i-th at
  // position i): its memory is allocated here, but for the counts of its radix passes over runs
  // of 65,536 sets or more (256 KiB a level), and its last step is done by the order's
  // find_more() as the sets are read in turn. Until the order is whole, read the table only as
  // far as the order knows it.
  std::unique_ptr<set_order> start_sort_by_name(unsigned threads = 0);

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
