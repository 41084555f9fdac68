#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Line reads: a line is taken up to and including its line end, but at most read_unit bytes at a
// time; the rest of a longer line is left for the next read. So the reads of a text form one
// fixed partition of it, and no read straddles a line end.
namespace elemsift::elements {

// Most bytes that one line read takes, its line end included.
inline constexpr std::size_t read_unit = 84;

// Returns the end of the line read that starts at `pos` in `text`: just past the next line end,
// but no more than read_unit bytes on, nor past the end of `text`.
std::size_t read_end(std::string_view text, std::size_t pos);

// Takes the lines of a text one read at a time, front to back.
class line_reader {
 public:
  explicit line_reader(std::string_view text) : text_(text) {}

  // Returns the next line read, or nullopt once the text is used up.
  std::optional<std::string_view> next() {
    if (pos_ >= text_.size()) return std::nullopt;
    const std::size_t end = read_end(text_, pos_);
    const std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end;
    return line;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace elemsift::elements
