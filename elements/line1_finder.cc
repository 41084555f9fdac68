#include "elements/line1_finder.h"

#include <cstring>

#include "elements/line_reader.h"
#include "elements/two_line.h"

namespace elemsift::elements {
namespace {

// How far the classification column stands from the start of a read.
constexpr std::size_t mark_offset = classification_column - 1;

// A read shorter than the classification column would end before it however long its line is,
// and may_be_line1() could not tell that from the text alone.
static_assert(read_unit >= classification_column, "a read must reach the classification column");

// Returns the first byte of `text[from, end)` that is one of unclassified_marks, or none.
std::size_t next_mark(std::string_view text, std::size_t from, std::size_t end) {
  if (from >= end) return line1_finder::none;
  if constexpr (unclassified_marks.size() == 1) {
    const void* hit = std::memchr(text.data() + from, unclassified_marks[0], end - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
               : line1_finder::none;
  } else {
    const std::size_t hit = text.substr(0, end).find_first_of(unclassified_marks, from);
    return hit == std::string_view::npos ? line1_finder::none : hit;
  }
}

}  // namespace

std::size_t line1_finder::next(std::size_t from) {
  const std::size_t end = std::min(text_.size(), limit_ + mark_offset);
  for (std::size_t mark = next_mark(text_, from + mark_offset, end); mark != none;) {
    const std::size_t line_start = line_start_of(mark);
    const std::size_t read = line_start + (mark - line_start) / read_unit * read_unit;
    if (read >= limit_) return none;
    if (mark - read == mark_offset && may_be_line1(text_.substr(read))) return read;
    // No read up to this one passes: this one holds the mark before its classification column,
    // or its classification column stands before the mark, where the search found none. The
    // next read is the rest of the line, or, where the line ends, the next line.
    const std::size_t next_read = read + read_unit;
    const std::size_t next_start =
        line_end_ == none || next_read < line_end_ ? next_read : line_end_ + 1;
    mark = next_mark(text_, next_start + mark_offset, end);
  }
  return none;
}

std::size_t line1_finder::read_before(std::size_t start) {
  if (start > line_start_) return start - read_unit;
  // The read before is the last read of the previous line.
  if (previous_line_start_ == none) {
    const std::size_t nl = line_start_ >= 2 ? text_.rfind('\n', line_start_ - 2) : none;
    previous_line_start_ = nl == none ? 0 : nl + 1;
  }
  const std::size_t length = line_start_ - previous_line_start_;
  return previous_line_start_ + (length - 1) / read_unit * read_unit;
}

std::size_t line1_finder::line_end_from(std::size_t from) const {
  const void* nl = std::memchr(text_.data() + from, '\n', limit_ - from);
  return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) : none;
}

std::size_t line1_finder::line_start_of(std::size_t pos) {
  while (line_end_ != none && line_end_ < pos) {
    previous_line_start_ = line_start_;
    line_start_ = line_end_ + 1;
    line_end_ = line_end_from(line_start_);
  }
  return line_start_;
}

}  // namespace elemsift::elements
