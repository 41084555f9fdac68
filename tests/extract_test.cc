#include "select/extract.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "elements/ascii.h"
#include "elements/scanner.h"
#include "tests/fixtures.h"

namespace elemsift::select {
namespace {

using namespace elemsift::testing;

struct extraction {
  std::size_t matched;
  std::string keps;
  std::string console;
};

// Extracts from the table as scanned and, again, from the sorted table; the index must pick
// the same sets either way.
extraction extract(const std::string& input, const std::string& names) {
  std::ostringstream scan_log;
  elements::element_table table = elements::scan_input(elements::text_buffer(input), scan_log);
  const elements::text_buffer requests(names);
  std::ostringstream keps, out;
  const std::size_t matched = extract_requested(requests.view(), table, keps, out).value();
  table.sort_by_name();
  std::ostringstream sorted_keps, sorted_out;
  EXPECT_EQ(extract_requested(requests.view(), table, sorted_keps, sorted_out), matched);
  EXPECT_EQ(sorted_keps.str(), keps.str());
  EXPECT_EQ(sorted_out.str(), out.str());
  return {matched, keps.str(), out.str()};
}

const std::string heading = "\nExtracting requested satellites...\n";

TEST(extract_requested, writes_and_reports_each_request_in_names_file_order) {
  const std::string padded = "NOAA 19     \n";
  const std::string catalogue = iss_set() + so50_set() + padded + ao7_1 + ao7_2;
  struct row {
    const char* what;
    std::string names;
    std::size_t matched;
    std::string keps;
    std::string console;
  };
  const row rows[] = {
      {"requests in their own order, not the table's", "SO-50\nISS (ZARYA)\n", 2,
       so50_set() + iss_set(), heading + "Found SO-50\nFound ISS (ZARYA)\n"},
      {"a request in lowercase finds an uppercase name line", "iss (zarya)\n", 1, iss_set(),
       heading + "Found iss (zarya)\n"},
      {"an unknown name is reported with a bell after its line end", "GO-32\n", 0, "",
       heading + "Not found: GO-32\n\a"},
      {"trailing spaces count", "NOAA 19\nNOAA 19     \n", 1, padded + ao7_1 + ao7_2,
       heading + "Not found: NOAA 19\n\aFound NOAA 19     \n"},
      {"a last request without line end is read as though it had one", "AO-7\nSO-50", 1, so50_set(),
       heading + "Not found: AO-7\n\aFound SO-50\n"},
      {"a last request of 84 bytes without line end keeps its length", std::string(84, 'S'), 0, "",
       heading + "Not found: " + std::string(84, 'S') + "\a"},
      {"a name listed twice is written twice", "SO-50\nso-50\n", 2, so50_set() + so50_set(),
       heading + "Found SO-50\nFound so-50\n"},
      {"lines not beginning with a letter or digit are passed over",
       "\n ISS (ZARYA)\n\tSO-50\n# remark\n-SO-50\n\xc4SO-50\n", 0, "", heading},
      {"CRLF line ends in the names file find the same sets", "SO-50\r\nISS (ZARYA)\r\n", 2,
       so50_set() + iss_set(), heading + "Found SO-50\nFound ISS (ZARYA)\n"},
      {"an empty names file", "", 0, "", heading},
  };
  for (const row& r : rows) {
    const extraction got = extract(catalogue, r.names);
    EXPECT_EQ(got.matched, r.matched) << r.what;
    EXPECT_EQ(got.keps, r.keps) << r.what;
    EXPECT_EQ(got.console, r.console) << r.what;
  }
}

TEST(extract_requested, takes_the_first_set_in_sorted_order) {
  // Two sets with the same name line: the first in input order, which sorts first.
  EXPECT_EQ(extract(so50_set() + so50_name + ao7_1 + ao7_2, "SO-50\n").keps, so50_set());
  // Names equal but for case: the one with the uppercase letter sorts first and is taken.
  EXPECT_EQ(extract("so-50\n" + so50_1 + so50_2 + "So-50\n" + ao7_1 + ao7_2, "SO-50\n").keps,
            "So-50\n" + ao7_1 + ao7_2);
  // Runs of equal names one after another, and the name again after another set: the one that
  // sorts first ("SO-50" before "So-50" before "sO-50" before "so-50") wherever it stands.
  const std::string winner = "SO-50\n" + ao7_1 + ao7_2;
  const std::string other = iss_set();
  const std::string rows[] = {
      "so-50\n" + so50_1 + so50_2 + "sO-50\n" + iss1 + iss2 + winner + other + "So-50\n" + so50_1 +
          so50_2,
      winner + "so-50\n" + so50_1 + so50_2 + "sO-50\n" + iss1 + iss2,
      "sO-50\n" + iss1 + iss2 + "so-50\n" + so50_1 + so50_2 + other + "So-50\n" + iss1 + iss2 +
          winner,
  };
  for (const std::string& input : rows) EXPECT_EQ(extract(input, "so-50\n").keps, winner) << input;
}

TEST(extract_requested, compares_requests_longer_than_one_read_in_reads) {
  // A name line of 90 characters is two reads; so is a request of 90 characters, whose tail,
  // beginning with a letter, is a request of its own.
  const std::string long_name = std::string(84, 'L') + "TAIL1\n";
  const extraction got = extract(std::string(84, 'L') + "TAIL1\n" + iss1 + iss2, long_name);
  EXPECT_EQ(got.console, heading + "Not found: " + std::string(84, 'L') + "\aFound TAIL1\n");
  EXPECT_EQ(got.keps, "TAIL1\n" + iss1 + iss2);
}

// A names file large enough to be cut into chunks that are answered on several threads: each
// request must still be answered in its place, as a plain search of the sorted sets would.
TEST(extract_requested, answers_a_long_names_file_in_order) {
  std::string input, names;
  for (int i = 0; i < 20000; ++i) {
    input += "SAT-" + std::to_string(i % 15000) + "\n" + (i % 2 ? iss1 + iss2 : so50_1 + so50_2);
  }
  std::vector<std::string> requests;
  for (int i = 0; i < 100000; ++i) {
    std::string request = (i % 7 == 0 ? "sat-" : "SAT-") + std::to_string((i * 7919) % 16000);
    if (i % 11 == 0) request += "  ";
    requests.push_back(request + "\n");
    names += requests.back() + (i % 13 == 0 ? "# remark\n" : "");
  }
  std::ostringstream scan_log;
  elements::element_table table = elements::scan_input(elements::text_buffer(input), scan_log);
  table.sort_by_name();
  // The model: the first position in sorted order of each name, case folded.
  std::map<std::string, std::size_t> first_of;
  for (std::size_t i = 0; i < table.count(); ++i) {
    first_of.emplace(elements::to_upper_ascii(table.name_line(i)), i);
  }
  std::string expected_keps, expected_log = "\nExtracting requested satellites...\n";
  std::size_t expected_count = 0;
  for (const std::string& request : requests) {
    const auto match = first_of.find(elements::to_upper_ascii(request));
    if (match == first_of.end()) {
      expected_log += "Not found: " + request + "\a";
    } else {
      expected_log += "Found " + request;
      expected_keps += table.whole_set(match->second);
      ++expected_count;
    }
  }
  ASSERT_GT(names.size(), 900u << 10);  // several chunks
  std::ostringstream keps, out;
  const elements::text_buffer list(names);
  EXPECT_EQ(extract_requested(list.view(), table, keps, out), expected_count);
  EXPECT_EQ(keps.str(), expected_keps);
  EXPECT_EQ(out.str(), expected_log);
}

}  // namespace
}  // namespace elemsift::select
