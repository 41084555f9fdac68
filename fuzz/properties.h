#pragma once

// Checks that the fuzz targets make on what the program writes, written apart from the program's
// own code so that a fault in one is not mirrored in the other.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace elemsift::fuzzing {

// Stops the run with a message when `ok` is false; libFuzzer then keeps the input.
inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

inline bool checksum_correct(std::string_view line) {
  if (line.size() < 69) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 68; ++i) {
    if (line[i] >= '0' && line[i] <= '9') sum += line[i] - '0';
    if (line[i] == '-') sum += 1;
  }
  return line[68] == '0' + sum % 10;
}

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True when `line1` and `line2` form a valid pair: same catalogue field (case aside), the first
// "U" of line 1 in column 8, both checksums right.
inline bool valid_pair(std::string_view line1, std::string_view line2) {
  if (line1.size() < 69 || line2.size() < 69) return false;
  for (std::size_t i = 2; i < 7; ++i) {
    if (upper(line1[i]) != upper(line2[i])) return false;
  }
  if (line1.find('U') != 7) return false;
  return checksum_correct(line1) && checksum_correct(line2);
}

inline std::string with_crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace elemsift::fuzzing
