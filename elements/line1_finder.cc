#include "elements/line1_finder.h"

#include <cassert>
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

// Returns the first byte at `from` or later of `text` that is one of unclassified_marks, or
// none.
std::size_t next_mark(std::string_view text, std::size_t from) {
  if constexpr (unclassified_marks.size() == 1) {
    if (from >= text.size()) return line1_finder::none;
    const void* hit = std::memchr(text.data() + from, unclassified_marks[0], text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
               : line1_finder::none;
  } else {
    return text.find_first_of(unclassified_marks, from);
  }
}

}  // namespace

std::size_t line1_finder::next(std::size_t from) {
  for (std::size_t mark = next_mark(text_, from + mark_offset); mark != none;
       mark = next_mark(text_, mark + 1)) {
    const std::size_t start = mark - mark_offset;
    if (may_be_line1(text_.substr(start)) && (start - line_start_of(start)) % read_unit == 0) {
      return start;
    }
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

std::size_t line1_finder::line_start_of(std::size_t pos) {
  assert(pos >= cursor_);
  const char* const data = text_.data();
  while (const void* nl = std::memchr(data + cursor_, '\n', pos - cursor_)) {
    previous_line_start_ = line_start_;
    line_start_ = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
    cursor_ = line_start_;
  }
  cursor_ = pos;
  return line_start_;
}

}  // namespace elemsift::elements
