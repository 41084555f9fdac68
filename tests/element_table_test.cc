#include "elements/element_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "elements/scanner.h"
#include "tests/fixtures.h"

namespace elemsift::elements {
namespace {

using testing::ao7_1;
using testing::ao7_2;
using testing::iss1;
using testing::iss2;
using testing::iss_name;
using testing::so50_1;
using testing::so50_2;

TEST(element_set, records_every_offset_of_an_input_it_accepts) {
  const std::uint64_t largest = std::uint64_t{1} << element_set::offset_bits;
  EXPECT_TRUE(fits_set_records(largest));
  EXPECT_FALSE(fits_set_records(largest + 1));
  element_set set{};
  set.offset = largest - 1;  // the last byte of the largest input
  EXPECT_EQ(set.offset, largest - 1);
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

// Tables large enough for the radix passes, with names that share long prefixes, end early, hold
// NUL and high-bit bytes or repeat: the order must be that of a stable sort on the name bytes.
TEST(sort_by_name, agrees_with_a_stable_byte_sort_on_large_tables) {
  std::mt19937 rng(355);
  const std::string alphabet = std::string("\0\x01 AZaz09-\xc4\xff", 12);
  // The last rounds sort on two threads (the sorted runs end up in the spare storage), on three
  // (one run is left without a pair) and on as many as the machine gives.
  const unsigned large_round_threads[] = {2, 3, 0};
  for (int round = 0; round < 23; ++round) {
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
    table.sort_by_name(round < 20 ? 0 : large_round_threads[round - 20]);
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
