#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

// The search for the reads of a text that may be line 1 of a set: the fast part of the scan.
// Line reads never straddle a line end and split a longer line every read_unit bytes from its
// start, so the reads form one fixed partition of the text. A read can only be line 1 when
// may_be_line1() lets it through, which needs one of unclassified_marks in classification_column;
// so the search jumps from one such byte to the next, and text without sets (blank lines, long
// lines, binary junk) costs little more than a memchr over it.
namespace elemsift::elements {

// Finds, front to back from a line start, the reads that may_be_line1() lets through and that
// start before a limit. Neither search goes further than the limit allows, so that each chunk's
// search costs its own length, however many marks it holds.
class line1_finder {
 public:
  static constexpr std::size_t none = std::string_view::npos;

  // Searches `text` from `line_start`, the start of a line, on, for reads that start before
  // `limit`.
  line1_finder(std::string_view text, std::size_t line_start, std::size_t limit)
      : text_(text),
        limit_(std::min(limit, text.size())),
        line_start_(line_start),
        line_end_(line_end_from(line_start)) {}

  // Returns the start of the first such read at `from` or later, or none. Calls must come with
  // increasing `from`.
  std::size_t next(std::size_t from);

  // Returns the start of the read that ends where the read at `start` begins. `start` must be
  // the last value returned by next(), and not 0.
  std::size_t read_before(std::size_t start);

 private:
  // Returns the first line end at `from` or later and before the limit, or none.
  std::size_t line_end_from(std::size_t from) const;

  // Returns the start of the line holding `pos` (the limit, for a `pos` past it); the line ends
  // are looked for once each, as `pos` moves forward.
  std::size_t line_start_of(std::size_t pos);

  std::string_view text_;
  std::size_t limit_;
  std::size_t line_start_;
  std::size_t line_end_;                    // of the line starting at line_start_
  std::size_t previous_line_start_ = none;  // found when first needed
};

}  // namespace elemsift::elements
