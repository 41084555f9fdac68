#include "elements/line1_finder.h"

#include <algorithm>
#include <bit>

#include "elements/line_reader.h"
#include "elements/two_line.h"

namespace elemsift::elements {
namespace {

// How far the classification column stands from the start of a read.
constexpr std::size_t mark_offset = classification_column - 1;

// A read shorter than the classification column would end before it however long its line is,
// and may_be_line1() could not tell that from the text alone.
static_assert(read_unit >= classification_column, "a read must reach the classification column");
static_assert(mark_offset < block_bytes, "the columns before the mark span two blocks at most");

// The search looks up the ends of a read and of the read after it from any byte of a section.
static_assert(2 * read_unit <= 3 * block_bytes, "the lookahead must hold two reads");

// Returns the marks of `block` that stand in the classification column of a read that
// may_be_line1() lets through, if a read starts there: those with neither a mark nor a line
// end in the mark_offset bytes before them. `before` holds the marks and line ends of the block
// before.
std::uint64_t candidates_of(const block_marks& block, std::uint64_t before) {
  const std::uint64_t stops = block.line_ends | block.unclassified;
  std::uint64_t stopped = 0;
  for (std::size_t k = 1; k <= mark_offset; ++k) {
    stopped |= (stops << k) | (before >> (block_bytes - k));
  }
  return block.unclassified & ~stopped;
}

std::size_t highest_bit(std::uint64_t bits) {
  return block_bytes - 1 - static_cast<std::size_t>(std::countl_zero(bits));
}

// Returns the start of the last read of the line [line_start, next_line_start).
std::size_t last_read_of(std::size_t line_start, std::size_t next_line_start) {
  return line_start + (next_line_start - line_start - 1) / read_unit * read_unit;
}

}  // namespace

line1_finder::line1_finder(std::string_view text, std::size_t begin, std::size_t limit,
                           simd_path path)
    : text_(text),
      begin_(begin),
      limit_(std::min(limit, text.size())),
      // A search at the limit looks at most two reads on, for a read's end and its line 2's.
      marked_end_(std::min(text.size(), limit_ + 2 * read_unit)),
      path_(path),
      base_(begin),
      block_line_start_(begin) {
  mark_section(base_, 1);
  if (begin_ < limit_) candidates_ = candidates_of(blocks_[1], before_);
}

void line1_finder::mark_section(std::size_t base, std::size_t from_block) {
  std::size_t i = from_block;
  const auto position = [&](std::size_t block) { return base + (block - 1) * block_bytes; };
  std::size_t whole = 0;
  while (i + whole < blocks_.size() && position(i + whole) + block_bytes <= marked_end_) ++whole;
  mark_blocks(text_.data() + position(i), whole, &blocks_[i], path_);
  for (i += whole; i < blocks_.size(); ++i) {
    const std::size_t at = position(i);
    if (at < marked_end_) {
      mark_partial_block(text_.data() + at, marked_end_ - at, blocks_[i], path_);
    } else {
      blocks_[i] = {0, 0};
    }
  }
}

bool line1_finder::next_block() {
  const block_marks& done = blocks_[block_];
  const std::size_t done_at = base_ + (block_ - 1) * block_bytes;
  if (done.line_ends != 0) {
    const std::size_t last = highest_bit(done.line_ends);
    const std::uint64_t rest = done.line_ends & ~(std::uint64_t{1} << last);
    block_previous_line_start_ = rest != 0 ? done_at + highest_bit(rest) + 1 : block_line_start_;
    block_line_start_ = done_at + last + 1;
  }
  before_ = done.line_ends | done.unclassified;
  if (++block_ > section_blocks) {
    // The last block of the section and the lookahead become the start of the next one.
    std::copy_n(blocks_.begin() + section_blocks, lookahead_blocks + 1, blocks_.begin());
    base_ += section_blocks * block_bytes;
    mark_section(base_, lookahead_blocks + 1);
    block_ = 1;
  }
  const std::size_t at = base_ + (block_ - 1) * block_bytes;
  if (at >= limit_ + mark_offset || at >= marked_end_) return false;
  candidates_ = candidates_of(blocks_[block_], before_);
  return true;
}

std::size_t line1_finder::next() {
  for (;;) {
    while (candidates_ == 0) {
      if (!next_block()) return none;
    }
    const std::size_t bit = static_cast<std::size_t>(std::countr_zero(candidates_));
    candidates_ &= candidates_ - 1;
    const std::size_t block_at = base_ + (block_ - 1) * block_bytes;
    const std::size_t start = block_at + bit - mark_offset;
    if (start >= limit_) {
      candidates_ = 0;
      return none;
    }
    // No line end stands between the read's start and its mark, so the line the mark is in
    // is the read's line.
    std::size_t line_start = block_line_start_, previous = block_previous_line_start_;
    const std::uint64_t ends_before = blocks_[block_].line_ends & ((std::uint64_t{1} << bit) - 1);
    if (ends_before != 0) {
      const std::size_t last = highest_bit(ends_before);
      const std::uint64_t rest = ends_before & ~(std::uint64_t{1} << last);
      previous = rest != 0 ? block_at + highest_bit(rest) + 1 : line_start;
      line_start = block_at + last + 1;
    }
    if ((start - line_start) % read_unit != 0) continue;
    line_start_ = line_start;
    previous_line_start_ = previous;
    return start;
  }
}

std::size_t line1_finder::read_end(std::size_t start) const {
  const std::size_t at = start + block_bytes - base_;  // from the start of blocks_[0]
  std::size_t block = at / block_bytes;
  std::uint64_t ends = blocks_[block].line_ends >> (at % block_bytes);
  std::size_t looked = 0, reach = block_bytes - at % block_bytes;
  while (ends == 0 && reach < read_unit) {
    ends = blocks_[++block].line_ends;
    looked = reach;
    reach += block_bytes;
  }
  const std::size_t to_end =
      ends != 0 ? looked + static_cast<std::size_t>(std::countr_zero(ends)) + 1 : read_unit;
  return std::min({start + std::min(to_end, read_unit), text_.size()});
}

std::size_t line1_finder::read_before(std::size_t start) const {
  if (start > line_start_) return start - read_unit;
  if (previous_line_start_ != none) return last_read_of(previous_line_start_, line_start_);
  // The read is the first of the search: the read before lies before it.
  if (text_[begin_ - 1] != '\n') return begin_ - read_unit;
  const std::size_t nl = begin_ >= 2 ? text_.rfind('\n', begin_ - 2) : none;
  return last_read_of(nl == none ? 0 : nl + 1, begin_);
}

}  // namespace elemsift::elements
