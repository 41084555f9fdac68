#include "elements/line1_finder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "elements/line_reader.h"
#include "elements/two_line.h"

namespace elemsift::elements {
namespace {

// The byte that ends a text under the text-mode rules.
constexpr char text_mode_end = '\x1a';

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
// The shifts of the doubling steps by which a bit comes to cover the mark_offset bits below it.
constexpr std::size_t doubling_count() {
  std::size_t count = 0;
  for (std::size_t covered = 1; covered < mark_offset;
       covered += std::min(covered, mark_offset - covered))
    ++count;
  return count;
}
constexpr auto doubling_steps = [] {
  std::array<std::size_t, doubling_count()> steps{};
  std::size_t covered = 1;
  for (std::size_t& step : steps) {
    step = std::min(covered, mark_offset - covered);
    covered += step;
  }
  return steps;
}();

std::uint64_t candidates_of(const block_marks& block, std::uint64_t before) {
  // The stops of the block and the one before as one 128-bit word (high, low), each bit or-ed
  // with the bits below it by doubling steps until it covers mark_offset of them; only the low
  // word's top bits reach the block, and they need nothing from further back.
  std::uint64_t high = block.line_ends | block.unclassified, low = before;
  [&]<std::size_t... k>(std::index_sequence<k...>) {
    ((high |= (high << doubling_steps[k]) | (low >> (block_bytes - doubling_steps[k])),
      low |= low << doubling_steps[k]),
     ...);
  }
  (std::make_index_sequence<doubling_steps.size()>{});
  // Each bit now covers itself and the mark_offset - 1 bits below; one more shift puts the
  // mark_offset bytes before each byte on it.
  const std::uint64_t stopped = (high << 1) | (low >> (block_bytes - 1));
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
                           simd_path path, std::atomic<bool>* text_mode_seen)
    : text_(text),
      begin_(begin),
      limit_(std::min(limit, text.size())),
      // A search at the limit looks at most two reads on, for a read's end and its line 2's.
      marked_end_(std::min(text.size(), limit_ + 2 * read_unit)),
      stop_(begin_ < limit_ ? std::min(marked_end_, limit_ + mark_offset) : begin_),
      path_(path),
      text_mode_seen_(text_mode_seen),
      checked_end_(begin),
      base_(begin),
      known_at_(begin),
      known_line_start_(begin) {
  // Before the start, every byte counts as a line end: no read starts before it.
  mark_section(1, ~std::uint64_t{0});
}

void line1_finder::mark_section(std::size_t from_block, std::uint64_t before) {
  std::size_t i = from_block;
  const auto position = [&](std::size_t block) { return base_ + (block - 1) * block_bytes; };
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
  // The bytes just marked, while they are in the cache.
  check_text_mode_bytes(std::min(marked_end_, position(blocks_.size())));
  last_block_ =
      stop_ > base_ ? std::min(section_blocks, (stop_ - base_ + block_bytes - 1) / block_bytes) : 0;
  for (std::size_t k = 1; k <= last_block_; ++k) {
    candidates_[k] = candidates_of(blocks_[k], before);
    before = blocks_[k].line_ends | blocks_[k].unclassified;
  }
  block_ = 0;
  remaining_ = 0;
}

void line1_finder::check_text_mode_bytes(std::size_t to) {
  if (text_mode_seen_ == nullptr || to <= checked_end_) return;
  const std::size_t size = to - checked_end_;
  if (find_either(text_.data() + checked_end_, size, '\r', text_mode_end, path_) < size) {
    text_mode_seen_->store(true, std::memory_order_relaxed);
  }
  checked_end_ = to;
}

void line1_finder::check_unmarked() { check_text_mode_bytes(limit_); }

bool line1_finder::next_section() {
  if (last_block_ < section_blocks || base_ + section_blocks * block_bytes >= stop_) return false;
  if (text_mode_seen_ != nullptr && text_mode_seen_->load(std::memory_order_relaxed)) {
    return false;
  }
  // What is known of the line starts must not need the blocks about to be dropped.
  know_line_start_at(base_ + section_blocks * block_bytes);
  know_previous_line_start();
  // The last block of the section and the lookahead become the start of the next one.
  std::copy_n(blocks_.begin() + section_blocks, lookahead_blocks + 1, blocks_.begin());
  base_ += section_blocks * block_bytes;
  mark_section(lookahead_blocks + 1, blocks_[0].line_ends | blocks_[0].unclassified);
  return true;
}

std::size_t line1_finder::last_line_end(std::size_t lo, std::size_t hi) const {
  while (hi > lo) {
    const std::size_t block = (hi - 1 + block_bytes - base_) / block_bytes;
    const std::size_t block_at = base_ + block * block_bytes - block_bytes;
    std::uint64_t ends = blocks_[block].line_ends;
    if (const std::size_t upper = hi - block_at; upper < block_bytes) {
      ends &= (std::uint64_t{1} << upper) - 1;
    }
    if (lo > block_at) ends &= ~std::uint64_t{0} << (lo - block_at);
    if (ends != 0) return block_at + highest_bit(ends);
    hi = block_at;
  }
  return none;
}

void line1_finder::know_line_start_at(std::size_t pos) {
  if (const std::size_t last = last_line_end(known_at_, pos); last != none) {
    previous_pending_ = true;
    previous_from_ = known_at_;
    previous_else_ = known_line_start_;
    known_line_start_ = last + 1;
  }
  known_at_ = pos;
}

void line1_finder::know_previous_line_start() {
  if (!previous_pending_) return;
  const std::size_t before = last_line_end(previous_from_, known_line_start_ - 1);
  known_previous_ = before != none ? before + 1 : previous_else_;
  previous_pending_ = false;
}

std::size_t line1_finder::next() {
  for (;;) {
    while (remaining_ == 0) {
      if (block_ == last_block_) {
        if (!next_section()) return none;
        continue;
      }
      remaining_ = candidates_[++block_];
    }
    const std::size_t bit = static_cast<std::size_t>(std::countr_zero(remaining_));
    remaining_ &= remaining_ - 1;
    const std::size_t mark = base_ + (block_ - 1) * block_bytes + bit;
    const std::size_t start = mark - mark_offset;
    if (start >= limit_) {
      last_block_ = block_ = 0;
      remaining_ = 0;
      stop_ = base_;  // no section after this one either
      return none;
    }
    // No line end stands between the read's start and its mark, so the line the mark is in
    // is the read's line.
    know_line_start_at(mark);
    if ((start - known_line_start_) % read_unit != 0) continue;
    know_previous_line_start();
    line_start_ = known_line_start_;
    previous_line_start_ = known_previous_;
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
