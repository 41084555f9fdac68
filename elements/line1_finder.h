#pragma once

#include <array>
#include <atomic>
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
  // With `text_mode_seen`, the text's text-mode rules are pending: the search also looks for
  // carriage returns and Ctrl-Z in the bytes it marks, sets the flag when it finds one, and
  // stops at the next section once the flag is set (by this search or another).
  line1_finder(std::string_view text, std::size_t begin, std::size_t limit,
               simd_path path = fastest_path(), std::atomic<bool>* text_mode_seen = nullptr);

  // Looks for carriage returns and Ctrl-Z in what the search has not marked of [begin, limit)
  // (nothing, once the search ran to its end).
  void check_unmarked();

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

  // Marks the blocks of the section at base_ from blocks_[from_block] on, up to where the search
  // may look, and finds the candidates of its blocks; `before` holds the line ends and marks of
  // the byte before the section, all set before the search's start.
  void mark_section(std::size_t from_block, std::uint64_t before);

  // With text_mode_seen_, looks for carriage returns and Ctrl-Z in [checked_end_, to).
  void check_text_mode_bytes(std::size_t to);

  // Moves the search on to the next section; false when there is none to search.
  bool next_section();

  // Returns the last line end in [lo, hi), or none; both within the blocks held.
  std::size_t last_line_end(std::size_t lo, std::size_t hi) const;

  // Moves what is known of the line start on to `pos`.
  void know_line_start_at(std::size_t pos);

  // Finds the start of the line before known_line_start_, if not yet found.
  void know_previous_line_start();

  std::string_view text_;
  std::size_t begin_;
  std::size_t limit_;
  std::size_t marked_end_;  // no byte from here on is marked (all read as zero)
  std::size_t stop_;        // no block from here on holds a mark of a read before the limit
  simd_path path_;
  std::atomic<bool>* text_mode_seen_;
  std::size_t checked_end_;  // with text_mode_seen_: [begin_, checked_end_) has been looked at

  // blocks_[1] is the block at base_, blocks_[0] the one before it.
  std::array<block_marks, 1 + section_blocks + lookahead_blocks> blocks_{};
  // For each block of the section, its marks that stand where may_be_line1() looks, if a read
  // starts there: with neither a mark nor a line end in the columns before.
  std::array<std::uint64_t, 1 + section_blocks> candidates_{};
  std::size_t base_;
  std::size_t last_block_ = 0;   // the last block of the section to search
  std::size_t block_ = 0;        // the block being searched
  std::uint64_t remaining_ = 0;  // its candidates yet to look at
  // The start of the line holding known_at_, and of the line before it (none: not yet seen),
  // which is only looked for when a read passes: it is the line end after the last line end in
  // [previous_from_, known_line_start_ - 1), else previous_else_.
  std::size_t known_at_;
  std::size_t known_line_start_;
  std::size_t known_previous_ = none;
  bool previous_pending_ = false;
  std::size_t previous_from_ = 0;
  std::size_t previous_else_ = none;
  // The same, for the read that next() last returned.
  std::size_t line_start_ = none;
  std::size_t previous_line_start_ = none;
};

}  // namespace elemsift::elements
