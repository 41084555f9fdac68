#include "elements/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "tests/platform.h"
#include "tests/reference_scan.h"
#include "tests/temp_dir.h"

namespace elemsift::elements {
namespace {

using namespace elemsift::testing;

struct scan_result {
  std::vector<std::string> names;  // name lines of the accepted sets, in table order
  std::string console;
};

// Scans `raw`, its text-mode rules applied first, or, with `pending`, left to the scan.
scan_result scan(const std::string& raw, const scan_options& options = {}, bool pending = false) {
  std::ostringstream out;
  const element_table table =
      scan_input(pending ? text_buffer::pending_copy(raw) : text_buffer(raw), out, options);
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
  // A line that runs on over many chunks is searched in pieces that begin at its reads.
  const std::string long_u(84 * 50, 'U');
  for (const scan_options& options : {scan_options{}, scan_options{4, 100}, scan_options{3, 1}}) {
    EXPECT_EQ(scan(long_u + iss1 + iss2, options).names,
              std::vector<std::string>{long_u.substr(0, 84)});
    EXPECT_TRUE(scan("U" + long_u + iss1 + iss2, options).names.empty());
  }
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
                                           // Line 1s of classified and secret sets.
                                           iss1.substr(0, 7) + "C" + iss1.substr(8),
                                           so50_1.substr(0, 7) + "S" + so50_1.substr(8),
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
      // The text-mode rules applied before the scan, or found pending by the scan itself.
      for (const bool pending : {false, true}) {
        const scan_result got = scan(input, options, pending);
        ASSERT_EQ(got.names, expected_names)
            << "chunks of " << options.chunk_bytes << ", pending " << pending << ": " << input;
        ASSERT_EQ(got.console, expected_out.str())
            << "chunks of " << options.chunk_bytes << ", pending " << pending << ": " << input;
      }
    }
  }
}

// Does a scan whose mapped input is cut short while it writes its log stop the log there, with no
// name line read from the lost pages, and leave the input marked lost? On several threads each
// chunk's part of the log is put together as soon as the chunk is searched, and written once the
// parts before it are.
TEST(scan_input, writes_no_log_from_an_input_cut_short_under_it) {
  if (lacks::mapped_input) GTEST_SKIP() << lacks::mapped_input;
  const temp_dir dir;
  std::string catalogue, full_log;
  for (int i = 0; i < 60000; ++i) {
    const std::string name = "SATELLITE NUMBER " + std::to_string(100000 + i) + "\n";
    catalogue += name + iss1 + iss2;
    full_log += name;
  }
  const std::filesystem::path path = dir.path() / "in.txt";
  for (const unsigned threads : {2u, 1u}) {
    SCOPED_TRACE(threads);
    dir.write("in.txt", catalogue);
    std::optional<text_buffer> input = load_text_file(path.string(), "", true);
    ASSERT_TRUE(input);
    cutting_output log(path, 1 << 20);
    std::ostream out(&log);
    const element_table table = scan_input(std::move(*input), out, {threads, 0});
    EXPECT_TRUE(table.input().lost());
    const std::string written = log.str();
    EXPECT_EQ(written.find('\0'), std::string::npos);
    EXPECT_LT(written.size(), full_log.size());
    EXPECT_EQ(written, full_log.substr(0, written.size()));
  }
}

// A carriage return or a Ctrl-Z anywhere in a text of many search sections, with the text-mode
// rules left to the scan, on one thread and on several, in chunks of several sizes: one line
// each among them, so that a set found before the byte may end in the chunk that holds it.
TEST(scan_input, finds_carriage_returns_and_ctrl_z_anywhere_when_the_rules_are_pending) {
  std::string catalogue;
  for (int i = 0; i < 120; ++i)
    catalogue += (i % 2 ? iss_name + iss1 + iss2 : so50_name + so50_1 + so50_2);
  for (std::size_t at = 0; at <= catalogue.size(); at += 997) {
    for (const char* byte : {"\r", "\x1a", "\r\n"}) {
      const std::string input = catalogue.substr(0, at) + byte + catalogue.substr(at);
      const scan_result expected = scan(input);
      for (const scan_options& options :
           {scan_options{}, scan_options{1, 4096}, scan_options{1, 1}, scan_options{3, 1000}}) {
        const scan_result got = scan(input, options, true);
        ASSERT_EQ(got.names, expected.names) << at << ": " << options.chunk_bytes;
        ASSERT_EQ(got.console, expected.console) << at << ": " << options.chunk_bytes;
      }
    }
  }
}

}  // namespace
}  // namespace elemsift::elements
