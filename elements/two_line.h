#pragma once

#include <string_view>

// The checks that decide whether two lines are line 1 and line 2 of one two-line element set and
// whether both carry a correct checksum. Lines are given exactly as read, line end included;
// column 1 is the first byte of a line.
namespace elemsift::elements {

enum class set_verdict { not_a_set, checksum_failure, valid };

// Returns the modulo-10 sum of columns 1 to 68 of `line`: each digit adds its value, a minus
// sign adds 1, every other byte adds nothing.
int line_checksum(std::string_view line);

// True when column 69 of `line` holds the digit equal to line_checksum(line).
bool passes_checksum(std::string_view line);

// True when columns 3 to 7 of `line1` and `line2` hold the same catalogue number (ASCII case
// ignored) and the first uppercase "U" of `line1` stands in column 8.
bool is_element_pair(std::string_view line1, std::string_view line2);

// Returns the verdict on a candidate set; the name line plays no part in it.
set_verdict judge_set(std::string_view line1, std::string_view line2);

}  // namespace elemsift::elements
