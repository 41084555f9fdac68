#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "elements/block_marks.h"

// The search for the reads of a text that may be line 1 of a set: the fast part of the scan.
// Line reads never straddle a line end and split a longer line every read_unit bytes from its
// start, so the reads form one fixed partition of the text. A read can only be line 1 when
// may_be_line1() lets it through: one of unclassified_marks in classification_column, and none
// of them nor a line end in the columns before. The search marks the line ends and the marks of
// the text a block at a time (block_marks.h), keeps the bytes that such a column could hold, and
// takes the reads, their ends and the reads before them from the same marks, so that a set
// costs no library search and text without sets (blank lines, long lines, lines of "U") costs
// little more than one pass over it.
namespace elemsift::elements {

// Finds, front to back, the reads that may_be_line1() lets through and that start in
// [begin, limit). The search reads no further than a few reads past the limit, so that each
// chunk's search costs its own length, however many marks it holds.
class line1_finder {
 public:
  static constexpr std::size_t none = std::string_view::npos;

  // Searches `text` from `begin`, the start of a read (a line start, or a later read of a longer
  // line), for reads that start before `limit`.
  line1_finder(std::string_view text, std::size_t begin, std::size_t limit,
               simd_path path = fastest_path());

  // Returns the start of the next such read, or none once there is no other.
  std::size_t next();

  // Returns the end of the read at `start`: the read last returned by next(), or the read after
  // it.
  std::size_t read_end(std::size_t start) const;

  // Returns the start of the read that ends where the read at `start` begins. `start` must be
  // the last value returned by next(), and not 0.
  std::size_t read_before(std::size_t start) const;

 private:
  static constexpr std::size_t section_blocks = 64;
  // Blocks marked past a section, enough for two reads from its last byte.
  static constexpr std::size_t lookahead_blocks = 3;

  // Marks the blocks of the section that begins at `base` from blocks_[from_block] on, up to
  // where the search may look; the blocks before are kept.
  void mark_section(std::size_t base, std::size_t from_block);

  // Moves the search on to the next block; false once no read there starts before the limit.
  bool next_block();

  std::string_view text_;
  std::size_t begin_;
  std::size_t limit_;
  std::size_t marked_end_;  // no byte from here on is marked (all read as zero)
  simd_path path_;

  // blocks_[1] is the block at base_, blocks_[0] the one before it.
  std::array<block_marks, 1 + section_blocks + lookahead_blocks> blocks_{};
  std::size_t base_;
  std::size_t block_ = 1;                     // the block being searched
  std::uint64_t candidates_ = 0;              // of its marks, those yet to look at
  std::uint64_t before_ = ~std::uint64_t{0};  // line ends and marks of the block before it
  // The starts of the line that the block being searched begins in, and of the line before.
  std::size_t block_line_start_;
  std::size_t block_previous_line_start_ = none;
  // The same, for the read that next() last returned.
  std::size_t line_start_ = none;
  std::size_t previous_line_start_ = none;
};

}  // namespace elemsift::elements
