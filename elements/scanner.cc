#include "elements/scanner.h"

#include <cassert>
#include <cstring>
#include <string_view>

#include "elements/two_line.h"

namespace elemsift::elements {
namespace {

constexpr std::size_t none = std::string_view::npos;
constexpr std::size_t classification_offset = 7;  // column 8
// A valid set holds at least a line end and two lines of 69 columns.
constexpr std::size_t smallest_set = 1 + 69 + 69;

// True when a read starting at `start` has its first "U" in column 8.
bool may_be_line1(std::string_view text, std::size_t start) {
  if (start + classification_offset >= text.size()) return false;
  if (text[start + classification_offset] != 'U') return false;
  for (std::size_t i = start; i < start + classification_offset; ++i) {
    if (text[i] == '\n' || text[i] == 'U') return false;
  }
  return true;
}

// Walks the input to find the places where a line 1 can start.
//
// Line reads never straddle a line end and split a longer line every read_unit bytes from its
// start, so the reads form one fixed partition of the input, and every window of the scan starts
// on a read of it. A window can hold a set only when its second read has its first "U" in column
// 8; the windows before it fail and move on one read each. So instead of reading every window,
// the scan jumps from one such read to the next, found by searching for "U" bytes. That keeps the
// cost of text without sets (blank lines, long lines, binary junk) to a memchr over it.
class line1_finder {
 public:
  explicit line1_finder(std::string_view text) : text_(text) {}

  // Returns the start of the first read at `from` or later whose first "U" is in column 8, or
  // none. Calls must come with increasing `from`.
  std::size_t next(std::size_t from) {
    const char* const data = text_.data();
    std::size_t u = from + classification_offset;
    while (u < text_.size()) {
      const void* hit = std::memchr(data + u, 'U', text_.size() - u);
      if (hit == nullptr) return none;
      u = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
      const std::size_t start = u - classification_offset;
      if (may_be_line1(text_, start) && (start - line_start_of(start)) % read_unit == 0) {
        return start;
      }
      ++u;
    }
    return none;
  }

  // Returns the start of the read that ends where the read at `start` begins. `start` must be
  // the last value returned by next().
  std::size_t read_before(std::size_t start) const {
    if (start > line_start_) return start - read_unit;
    // The read before is the last read of the previous line.
    const std::size_t length = line_start_ - previous_line_start_;
    return previous_line_start_ + (length - 1) / read_unit * read_unit;
  }

 private:
  // Returns the start of the line holding `pos`, moving a cursor forward over the line ends.
  std::size_t line_start_of(std::size_t pos) {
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

  std::string_view text_;
  std::size_t cursor_ = 0;
  std::size_t line_start_ = 0;
  std::size_t previous_line_start_ = 0;
};

}  // namespace

element_table scan_input(text_buffer input, std::ostream& out) {
  element_table table(std::move(input));
  const std::string_view text = table.input().view();
  line1_finder finder(text);
  // Room for as many sets as the input could hold; memory that no set fills is never touched.
  table.reserve(text.size() / smallest_set + 1);

  // `window` is where the current window's name line starts; line 1 starts after it.
  std::size_t window = 0;
  while (window < text.size()) {
    // Most often the window itself holds a set, as in a catalogue; otherwise the finder jumps
    // to the next window that can.
    std::size_t name_start = window;
    std::size_t line1_start = read_end(text, window);
    if (!may_be_line1(text, line1_start)) {
      line1_start = finder.next(window + 1);
      if (line1_start == none) break;
      name_start = finder.read_before(line1_start);
    }
    assert(name_start >= window);
    const std::size_t line1_end = read_end(text, line1_start);
    if (line1_end == text.size()) break;  // no line 2: the input ends here
    const std::size_t line2_end = read_end(text, line1_end);

    const std::string_view name = text.substr(name_start, line1_start - name_start);
    const std::string_view line1 = text.substr(line1_start, line1_end - line1_start);
    const std::string_view line2 = text.substr(line1_end, line2_end - line1_end);
    switch (judge_set(line1, line2)) {
      case set_verdict::valid:
        out << name;
        table.add(name_start, name.size(), line1.size(), line2.size());
        window = line2_end;
        break;
      case set_verdict::checksum_failure:
        out << "\nChecksum error, line read was:\n" << name << '\n';
        window = line2_end;
        break;
      case set_verdict::not_a_set:
        window = line1_start;
        break;
    }
  }
  return table;
}

}  // namespace elemsift::elements
