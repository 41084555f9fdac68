#include "elements/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "tests/reference_scan.h"

namespace elemsift::elements {
namespace {

using namespace elemsift::testing;

struct scan_result {
  std::vector<std::string> names;  // name lines of the accepted sets, in table order
  std::string console;
};

scan_result scan(const std::string& raw, const scan_options& options = {}) {
  std::ostringstream out;
  const element_table table = scan_input(text_buffer(raw), out, options);
  scan_result result{{}, out.str()};
  for (std::size_t i = 0; i < table.count(); ++i) {
    result.names.emplace_back(table.name_line(i));
    EXPECT_EQ(table.whole_set(i), std::string(table.name_line(i)) + std::string(table.line1(i)) +
                                      std::string(table.line2(i)));
  }
  return result;
}

std::string checksum_report(const std::string& name) {
  return "\nChecksum error, line read was:\n" + name + "\n";
}

TEST(scan_input, finds_sets_among_other_text) {
  struct row {
    const char* what;
    std::string input;
    std::vector<std::string> names;
    std::string console;
  };
  const std::string three = iss_set() + so50_set() + ao7_set();
  const row rows[] = {
      {"nothing but sets: all of them, in input order",
       three,
       {iss_name, so50_name, ao7_name},
       iss_name + so50_name + ao7_name},
      {"header and remarks before, between and after are passed over silently",
       "KEPS BULLETIN 355\n\n1 2 3 U remark\n" + iss_set() + "\n-- weather --\n" + so50_set() +
           "end\n",
       {iss_name, so50_name},
       iss_name + so50_name},
      {"a blank line between name and line 1 becomes the name line",
       "ISS\n\n" + iss1 + iss2,
       {"\n"},
       "\n"},
      {"bare pairs: each takes the line 2 before it as its name line",
       iss1 + iss2 + so50_1 + so50_2 + ao7_1 + ao7_2 + iss1 + iss2,
       {iss2, ao7_2},
       iss2 + ao7_2},
      {"a checksum error is reported once and its lines are not looked at again",
       so50_name + so50_1 + so50_2_bad + iss_set(),
       {iss_name},
       checksum_report(so50_name) + iss_name},
      {"a checksum error in the last set, with a final line end",
       iss_set() + so50_name + so50_1 + so50_2_bad,
       {iss_name},
       iss_name + checksum_report(so50_name)},
      {"a checksum error in the last set, without a final line end",
       iss_set() + so50_name + so50_1 + so50_2_bad.substr(0, 69),
       {iss_name},
       iss_name + checksum_report(so50_name)},
      {"a last line without line end completes the last set",
       iss_set() + so50_name + so50_1 + so50_2.substr(0, 69),
       {iss_name, so50_name},
       iss_name + so50_name},
      {"a set broken off at the end is dropped silently",
       iss_set() + so50_name + so50_1,
       {iss_name},
       iss_name},
      {"two sets with the same name line are both kept",
       iss_set() + iss_set(),
       {iss_name, iss_name},
       iss_name + iss_name},
      {"an empty input", "", {}, ""},
      {"only line ends", std::string(1000, '\n'), {}, ""},
      {"CRLF line ends read like LF",
       with_crlf(iss_set() + "remark\n" + so50_set()),
       {iss_name, so50_name},
       iss_name + so50_name},
      {"a Ctrl-Z ends the input", iss_set() + "\x1a" + so50_set(), {iss_name}, iss_name},
  };
  for (const row& r : rows) {
    const scan_result got = scan(r.input);
    EXPECT_EQ(got.names, r.names) << r.what;
    EXPECT_EQ(got.console, r.console) << r.what;
  }
}

TEST(scan_input, splits_long_lines_into_reads_of_84_bytes) {
  // The name line is the last read of a longer line: only its tail.
  EXPECT_EQ(scan(std::string(84, 'X') + "TAIL\n" + iss1 + iss2).names,
            std::vector<std::string>{"TAIL\n"});
  // A line 1 standing at byte 84 of a line without a line end before it is found there, with
  // the first 84 bytes as its name line.
  EXPECT_EQ(scan(std::string(84, 'X') + iss1 + iss2).names,
            std::vector<std::string>{std::string(84, 'X')});
  // At any other offset the "U" is not in column 8 of a read.
  EXPECT_TRUE(scan(std::string(83, 'X') + iss1 + iss2).names.empty());
  // A name line of 84 characters or more gives its tail, down to the bare line end.
  EXPECT_EQ(scan(std::string(84, 'N') + "\n" + iss1 + iss2).names, std::vector<std::string>{"\n"});
}

TEST(scan_input, keeps_nul_and_high_bit_bytes_of_a_name) {
  const std::string name("SAT\0\xc4\xff\n", 7);
  EXPECT_EQ(scan(name + iss1 + iss2).names, std::vector<std::string>{name});
}

// Builds inputs from pieces that make sets, near-sets, long lines and junk, and checks that the
// scanner, which jumps over text that cannot hold a set and searches chunks of the input on
// several threads, finds what a read-by-read scan finds, however small the chunks.
TEST(scan_input, agrees_with_a_read_by_read_scan_on_random_inputs) {
  const std::vector<std::string> pieces = {iss_name,
                                           iss1,
                                           iss2,
                                           so50_name,
                                           so50_1,
                                           so50_2,
                                           so50_2_bad,
                                           ao7_1,
                                           ao7_2,
                                           "\n",
                                           "\r\n",
                                           "UUUUUUUUUU\n",
                                           "1234567U\n",
                                           "       U",
                                           std::string(84, 'U'),
                                           std::string(90, 'x'),
                                           iss1.substr(0, 40),
                                           iss1.substr(40),
                                           std::string(77, 'z'),
                                           "\x1a",
                                           "\r",
                                           "no end"};
  std::mt19937 rng(20261222);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const int count = std::uniform_int_distribution<int>(0, 14)(rng);
    for (int i = 0; i < count; ++i) {
      input += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    }
    std::ostringstream expected_out;
    const text_buffer text(input);
    const auto expected = reference_scan(text.view(), expected_out);
    std::vector<std::string> expected_names;
    for (const auto& set : expected) expected_names.push_back(set.name);
    const scan_options chunked{static_cast<unsigned>(1 + round % 4),
                               static_cast<std::size_t>(1 + round % 200)};
    for (const scan_options& options : {scan_options{}, chunked}) {
      const scan_result got = scan(input, options);
      ASSERT_EQ(got.names, expected_names) << "chunks of " << options.chunk_bytes << ": " << input;
      ASSERT_EQ(got.console, expected_out.str())
          << "chunks of " << options.chunk_bytes << ": " << input;
    }
  }
}

TEST(sort_by_name, orders_name_lines_as_unsigned_bytes_and_keeps_ties_in_input_order) {
  // Name lines that tie must keep input order: their sets tell them apart.
  const std::string iss_a = iss_name + iss1 + iss2;
  const std::string iss_b = iss_name + iss1.substr(0, 69) + " \n" + iss2;
  const std::string input = "ao-2\n" + so50_1 + so50_2 + iss_a + "AO-10\n" + ao7_1 + ao7_2 +
                            "AO-1\n" + iss1 + iss2 + iss_b +
                            "\xc4"
                            "BOX\n" +
                            iss1 + iss2 + "AO-10\n" + so50_1 + so50_2 +
                            std::string("AO-10\0\n", 7) + iss1 + iss2;
  std::ostringstream out;
  element_table table = scan_input(text_buffer(input), out);
  table.sort_by_name();
  std::vector<std::string> got;
  for (std::size_t i = 0; i < table.count(); ++i) got.emplace_back(table.whole_set(i));
  EXPECT_EQ(got, (std::vector<std::string>{"AO-1\n" + iss1 + iss2,
                                           std::string("AO-10\0\n", 7) + iss1 + iss2,
                                           "AO-10\n" + ao7_1 + ao7_2, "AO-10\n" + so50_1 + so50_2,
                                           iss_a, iss_b, "ao-2\n" + so50_1 + so50_2,
                                           "\xc4"
                                           "BOX\n" +
                                               iss1 + iss2}));
}

}  // namespace
}  // namespace elemsift::elements

namespace elemsift::elements {
namespace {

// Tables large enough for the radix passes, with names that share long prefixes, end early, hold
// NUL and high-bit bytes or repeat: the order must be that of a stable sort on the name bytes.
TEST(sort_by_name, agrees_with_a_stable_byte_sort_on_large_tables) {
  using testing::iss1;
  using testing::iss2;
  std::mt19937 rng(355);
  const std::string alphabet = std::string("\0\x01 AZaz09-\xc4\xff", 12);
  for (int round = 0; round < 22; ++round) {
    std::string input;
    std::vector<std::string> names;
    // The last rounds are large enough to be sorted in slices on several threads and merged.
    const int sets = round < 20 ? std::uniform_int_distribution<int>(1, 3000)(rng) : 150001;
    for (int i = 0; i < sets; ++i) {
      std::string name = (rng() % 2) ? "STARLINK-" : "";
      const std::size_t extra = std::uniform_int_distribution<std::size_t>(0, 24)(rng);
      for (std::size_t k = 0; k < extra; ++k) name += alphabet[rng() % alphabet.size()];
      if (rng() % 5 == 0 && !names.empty()) name = names[rng() % names.size()];
      names.push_back(name);
      input += name + "\n" + iss1 + iss2;
    }
    std::ostringstream out;
    element_table table = scan_input(text_buffer(input), out);
    ASSERT_EQ(table.count(), names.size());
    std::vector<std::pair<std::string, std::size_t>> expected;
    for (std::size_t i = 0; i < table.count(); ++i) {
      expected.emplace_back(std::string(table.name_line(i)), i);
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      return std::lexicographical_compare(
          a.first.begin(), a.first.end(), b.first.begin(), b.first.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
          });
    });
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < table.count(); ++i) {
      offsets.push_back(
          static_cast<std::size_t>(table.name_line(i).data() - table.input().view().data()));
    }
    table.sort_by_name(round == 21 ? 3 : 0);
    for (std::size_t i = 0; i < table.count(); ++i) {
      ASSERT_EQ(table.name_line(i), expected[i].first) << "position " << i;
      ASSERT_EQ(table.name_line(i).data() - table.input().view().data(),
                static_cast<std::ptrdiff_t>(offsets[expected[i].second]))
          << "position " << i << ": equal names out of input order";
    }
  }
}

}  // namespace
}  // namespace elemsift::elements
