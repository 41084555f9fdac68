#include "elements/two_line.h"

#include <algorithm>
#include <cstddef>

#include "elements/ascii.h"

namespace elemsift::elements {
namespace {

constexpr std::size_t checksum_columns = 68;
constexpr std::size_t checksum_column = 69;
constexpr std::size_t catalogue_first = 3;
constexpr std::size_t catalogue_last = 7;
constexpr std::size_t classification_column = 8;

}  // namespace

int line_checksum(std::string_view line) {
  const std::size_t end = std::min(line.size(), checksum_columns);
  int sum = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const char c = line[i];
    if (is_ascii_digit(c)) {
      sum += c - '0';
    } else if (c == '-') {
      sum += 1;
    }
  }
  return sum % 10;
}

bool passes_checksum(std::string_view line) {
  return line.size() >= checksum_column &&
         line[checksum_column - 1] == static_cast<char>('0' + line_checksum(line));
}

bool is_element_pair(std::string_view line1, std::string_view line2) {
  for (std::size_t column = catalogue_first; column <= catalogue_last; ++column) {
    const bool ended1 = line1.size() < column;
    const bool ended2 = line2.size() < column;
    if (ended1 && ended2) break;
    if (ended1 != ended2) return false;
    if (fold_ascii(line1[column - 1]) != fold_ascii(line2[column - 1])) return false;
  }
  return line1.find('U') == classification_column - 1;
}

set_verdict judge_set(std::string_view line1, std::string_view line2) {
  if (!is_element_pair(line1, line2)) return set_verdict::not_a_set;
  if (!passes_checksum(line1) || !passes_checksum(line2)) return set_verdict::checksum_failure;
  return set_verdict::valid;
}

}  // namespace elemsift::elements
