#include "elements/two_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "elements/line_reader.h"
#include "tests/fixtures.h"

namespace elemsift::elements {
namespace {

using testing::iss1;
using testing::iss2;

// Returns `body` padded with spaces to 68 columns, then `digit` in column 69 and a line end.
std::string line_of(std::string body, char digit) {
  body.resize(68, ' ');
  return body + digit + '\n';
}

// Returns `line` with the byte in `column` (counted from 1) replaced by `c`.
std::string with_column(std::string line, std::size_t column, char c) {
  line.replace(column - 1, 1, 1, c);
  return line;
}

TEST(line_checksum, counts_digits_and_minus_signs_of_columns_1_to_68) {
  struct row {
    std::string line;
    int expected;
  };
  const row rows[] = {
      {iss1, 8},
      {iss2, 9},
      // Digits 1 and 2, one minus sign; letters, spaces, full stops and plus signs add nothing.
      {line_of("1 ABC.+ xyz 2 -Z.+", '4'), 4},
      // 9 * 7 + 7 = 70: the sum wraps to 0.
      {line_of("99999997", '0'), 0},
      // Column 69 and beyond never count, nor does a high-bit byte or a NUL.
      {line_of(std::string("3\xb9\x00", 3), '9') + "999", 3},
      {"123", 6},
      {"", 0},
  };
  for (const row& r : rows) EXPECT_EQ(line_checksum(r.line), r.expected) << r.line;
}

// The model of the checksum: column by column.
int checksum_by_columns(std::string_view line) {
  int sum = 0;
  for (std::size_t i = 0; i < line.size() && i < 68; ++i) {
    if (line[i] >= '0' && line[i] <= '9') sum += line[i] - '0';
    if (line[i] == '-') sum += 1;
  }
  return sum % 10;
}

// Bytes that count, bytes next to them in the code table, and others.
const std::string checksum_alphabet = std::string("0123456789-+. UAZaz\n\0\x80\xff\x2f\x3a", 24);

TEST(line_checksum, agrees_with_a_column_by_column_count_on_random_lines) {
  std::mt19937 rng(69);
  for (int round = 0; round < 20000; ++round) {
    std::string line(std::uniform_int_distribution<std::size_t>(0, 90)(rng), ' ');
    for (char& c : line) c = checksum_alphabet[rng() % checksum_alphabet.size()];
    ASSERT_EQ(line_checksum(line), checksum_by_columns(line)) << line;
  }
}

TEST(passes_checksum, needs_the_right_digit_in_column_69) {
  EXPECT_TRUE(passes_checksum(iss1));
  EXPECT_TRUE(passes_checksum(iss1.substr(0, 69)));  // a last line without line end
  EXPECT_FALSE(passes_checksum(with_column(iss1, 69, '9')));
  EXPECT_FALSE(passes_checksum(with_column(iss1, 69, ' ')));
  EXPECT_FALSE(passes_checksum(iss1.substr(0, 68) + "\n"));  // ends after 68 characters
  EXPECT_FALSE(passes_checksum(iss1.substr(0, 68)));
}

TEST(judge_set, gives_the_verdict_of_both_rules_and_both_checksums) {
  struct row {
    const char* what;
    std::string line1, line2;
    set_verdict expected;
  };
  const std::string iss2_lower_catalogue = with_column(with_column(iss2, 3, 'a'), 69, '7');
  const std::string nines(60, '9');
  const row rows[] = {
      {"a matching pair with correct checksums", iss1, iss2, set_verdict::valid},
      {"line numbers in column 1 are never tested", iss1,
       with_column(iss2, 1, '1').substr(0, 68) + "8\n", set_verdict::valid},
      {"catalogue fields equal but for case", with_column(with_column(iss1, 3, 'A'), 69, '6'),
       iss2_lower_catalogue, set_verdict::valid},
      {"catalogue fields differ in one digit", iss1, with_column(iss2, 7, '5'),
       set_verdict::not_a_set},
      {"line 2 ends inside the catalogue field", iss1, "2 255\n", set_verdict::not_a_set},
      {"classified set (C in column 8)", with_column(iss1, 8, 'C'), iss2, set_verdict::not_a_set},
      {"secret set (S in column 8)", with_column(iss1, 8, 'S'), iss2, set_verdict::not_a_set},
      {"lowercase u in column 8", with_column(iss1, 8, 'u'), iss2, set_verdict::not_a_set},
      {"an earlier U in column 5 hides the one in column 8", with_column(iss1, 5, 'U'), iss2,
       set_verdict::not_a_set},
      {"line 1 checksum wrong", with_column(iss1, 69, '0'), iss2, set_verdict::checksum_failure},
      {"line 2 checksum wrong", iss1, with_column(iss2, 69, '0'), set_verdict::checksum_failure},
      {"both checksums wrong", with_column(iss1, 69, '0'), with_column(iss2, 69, '0'),
       set_verdict::checksum_failure},
      {"line 2 ends after 68 characters", iss1, iss2.substr(0, 68) + "\n",
       set_verdict::checksum_failure},
      {"lines without line end still count", iss1.substr(0, 69), iss2.substr(0, 69),
       set_verdict::valid},
      {"a short line 1 has no column 8", "1 25544\n", iss2, set_verdict::not_a_set},
      {"blank lines", "\n", "\n", set_verdict::not_a_set},
      {"the largest sums: every column from 9 to 68 a 9", iss1.substr(0, 8) + nines + "1\n",
       iss2.substr(0, 8) + nines + "2\n", set_verdict::valid},
  };
  for (const row& r : rows) {
    EXPECT_EQ(judge_set(r.line1, r.line2), r.expected) << r.what;
    for (const simd_path path : available_paths()) {
      EXPECT_EQ(judge_set(r.line1, r.line2, path), r.expected)
          << r.what << ", path " << static_cast<int>(path);
    }
  }
}

// Pairs whose catalogue fields and classification pass, with random columns 9 on, lengths about
// column 69 and checksum digits right about half the time: judge_set() checks both lines at once
// where both are long enough, and must agree with the column-by-column model line by line, on
// every path this CPU can run.
TEST(judge_set, agrees_with_a_line_by_line_model_on_random_pairs) {
  std::mt19937 rng(6869);
  const auto random_line = [&](const std::string& head) {
    std::string line =
        head + std::string(std::uniform_int_distribution<std::size_t>(58, 64)(rng), ' ');
    for (std::size_t i = head.size(); i < line.size(); ++i) {
      line[i] = checksum_alphabet[rng() % checksum_alphabet.size()];
    }
    if (line.size() >= checksum_column && rng() % 2 == 0) {
      line[checksum_column - 1] = static_cast<char>('0' + checksum_by_columns(line));
    }
    return line;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string line1 = random_line(iss1.substr(0, 8)),
                      line2 = random_line(iss2.substr(0, 8));
    const auto passes = [](const std::string& line) {
      return line.size() >= checksum_column &&
             line[checksum_column - 1] == static_cast<char>('0' + checksum_by_columns(line));
    };
    const set_verdict expected =
        passes(line1) && passes(line2) ? set_verdict::valid : set_verdict::checksum_failure;
    ASSERT_EQ(judge_set(line1, line2), expected) << line1 << line2;
    for (const simd_path path : available_paths()) {
      ASSERT_EQ(judge_set(line1, line2, path), expected)
          << static_cast<int>(path) << ": " << line1 << line2;
    }
  }
}

// Returns `line` with its checksum digit made right, when it reaches column 69.
std::string with_right_checksum(std::string line) {
  if (line.size() >= checksum_column) {
    line[checksum_column - 1] = static_cast<char>('0' + line_checksum(line));
  }
  return line;
}

// Does the scan's pre-filter let through every read that the rules could accept as line 1? A
// read it rejects must be not a set with every line 2: here with line 2s whose catalogue field
// matches and whose checksums are right, so that only the classification rule can turn them
// down. The columns up to the classification column are drawn mostly from the bytes that rule
// cares about, and the text past the read's line end may be anything.
TEST(may_be_line1, lets_through_every_read_the_rules_can_accept_as_line_1) {
  std::mt19937 rng(8);
  const std::string near_marks = std::string("UCSu \n1\0\xd5", 9);
  const std::string anything = std::string("UCSu0123456789 -+.\n\0\x80\xff", 22);
  const auto pick = [&rng](const std::string& from) { return from[rng() % from.size()]; };
  int let_through = 0, accepted = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string read;
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, read_unit)(rng);
    while (read.size() < size && (read.empty() || read.back() != '\n')) {
      read += pick(read.size() < classification_column ? near_marks : anything);
    }
    if (rng() % 2 == 0 && read.size() >= checksum_column) read = with_right_checksum(read);
    std::string tail(rng() % 12, ' ');
    for (char& c : tail) c = pick(anything);
    const bool passed = may_be_line1(read + tail);
    let_through += passed;
    std::string line2 = iss2;
    for (std::size_t column = 3; column <= 7 && column <= read.size(); ++column) {
      line2[column - 1] = read[column - 1];
    }
    if (read.size() < 7) line2.resize(std::max<std::size_t>(read.size(), 2));
    for (const std::string& l2 : {iss2, with_right_checksum(line2)}) {
      const set_verdict verdict = judge_set(read, l2);
      accepted += verdict != set_verdict::not_a_set;
      if (!passed) {
        ASSERT_EQ(verdict, set_verdict::not_a_set) << read;
      }
      // The scan sizes its storage by this: no shorter line 1 makes a valid set.
      if (read.size() < checksum_column) {
        ASSERT_NE(verdict, set_verdict::valid) << read;
      }
    }
  }
  // Both sides of the filter are reached.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(200000 - let_through, 1000);
}

}  // namespace
}  // namespace elemsift::elements
