#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "elements/block_marks.h"

// The checks that decide whether two lines are line 1 and line 2 of one two-line element set and
// whether both carry a correct checksum. Lines are given exactly as read, line end included;
// column 1 is the first byte of a line.
namespace elemsift::elements {

enum class set_verdict { not_a_set, checksum_failure, valid };

// The column of line 1 that the classification rule looks at.
inline constexpr std::size_t classification_column = 8;

// The bytes that mark an unclassified set: the first of them in line 1 must stand in
// classification_column.
inline constexpr std::string_view unclassified_marks = "U";

// The column that holds a line's checksum digit; no shorter line passes its checksum test.
inline constexpr std::size_t checksum_column = 69;

// True when `c` is one of unclassified_marks.
constexpr bool is_unclassified_mark(char c) {
  // A loop the compiler unrolls, where string_view::find would call memchr for each byte.
  return std::find(unclassified_marks.begin(), unclassified_marks.end(), c) !=
         unclassified_marks.end();
}

// The classification rule: true when the first of unclassified_marks in `line1` stands in
// classification_column. Only the columns up to that one are looked at.
constexpr bool passes_classification(std::string_view line1) {
  const std::size_t columns = std::min(line1.size(), classification_column);
  for (std::size_t i = 0; i < columns; ++i) {
    if (is_unclassified_mark(line1[i])) return i == classification_column - 1;
  }
  return false;
}

// True when the classification rule accepts a line 1 only with one of unclassified_marks in
// classification_column and none before it: checked for every byte in that column, after a few
// fillers and after each mark in each column before it.
consteval bool needs_first_mark_in_its_column() {
  constexpr std::size_t last = classification_column - 1;
  char line[classification_column] = {};
  const auto passes = [&line](char filler, std::size_t column, char at_column, char at_last) {
    std::fill(line, line + last, filler);
    line[column] = at_column;
    line[last] = at_last;
    return passes_classification(std::string_view(line, classification_column));
  };
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    for (const char filler : std::string_view(" 0A")) {
      if (passes(filler, 0, filler, c) && !is_unclassified_mark(c)) return false;
    }
    for (const char mark : unclassified_marks) {
      for (std::size_t column = 0; column < last; ++column) {
        if (passes(' ', column, mark, c)) return false;
      }
    }
  }
  return true;
}

// The search for line 1s looks for unclassified_marks alone, and skips every read that has one
// before its classification column.
static_assert(needs_first_mark_in_its_column(),
              "the classification rule must be the first of unclassified_marks in its column");

// The pre-filter of the scan: false only for reads that judge_set() finds not_a_set as line 1,
// whatever line 2 is. `from_read` is the text from the start of the read on, and may run past the
// read's line end: only the classification rule's columns up to the first line end are looked at.
constexpr bool may_be_line1(std::string_view from_read) {
  std::string_view head = from_read.substr(0, classification_column);
  if (const auto end = std::find(head.begin(), head.end(), '\n'); end != head.end()) {
    head = head.substr(0, static_cast<std::size_t>(end - head.begin()) + 1);
  }
  return passes_classification(head);
}

// Returns the modulo-10 sum of columns 1 to 68 of `line`: each digit adds its value, a minus
// sign adds 1, every other byte adds nothing.
int line_checksum(std::string_view line);

// True when column 69 of `line` holds the digit equal to line_checksum(line).
bool passes_checksum(std::string_view line);

// True when columns 3 to 7 of `line1` and `line2` hold the same catalogue number (ASCII case
// ignored) and `line1` passes the classification rule.
bool is_element_pair(std::string_view line1, std::string_view line2);

// Returns the verdict on a candidate set; the name line plays no part in it.
set_verdict judge_set(std::string_view line1, std::string_view line2);
// The same, the checksums of lines that reach column 69 added up by `path`, which this CPU must
// be able to run (see available_paths()).
set_verdict judge_set(std::string_view line1, std::string_view line2, simd_path path);

}  // namespace elemsift::elements
