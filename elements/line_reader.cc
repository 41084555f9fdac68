/*
 * Ends a read just past its newline, searching at most read_unit bytes.
 */
#include "elements/line_reader.h"

#include <algorithm>
#include <cstring>

namespace elemsift::elements {

std::size_t read_end(std::string_view text, std::size_t pos) {
  const std::size_t limit = std::min(text.size(), pos + read_unit);
  // A `pos` past the text's end would wrap this size round.
  const void* nl = std::memchr(text.data() + pos, '\n', limit - pos);
  return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : limit;
}

}  // namespace elemsift::elements
