#include "elements/element_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "elements/scanner.h"
#include "tests/fixtures.h"
#include "tests/platform.h"
#include "tests/temp_dir.h"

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

// Does a set read from the input get the sort key of its name line, zero-padded, whether the
// input holds sixteen bytes from the name on or ends before?
TEST(element_set, takes_the_sort_key_from_the_name_line_alone) {
  const std::string text = "\xff\x01NAME OF SIXTEEN PLUS\n" + std::string(20, '\xee');
  for (std::size_t offset = 0; offset < text.size(); ++offset) {
    for (std::size_t size = 1; offset + size <= text.size() && size <= 20; ++size) {
      const element_set set = element_set::from_input(text, offset, size, 0, 0);
      element_set exact;
      exact.load_key(text.data() + offset, size, 0);
      EXPECT_TRUE(set.sort_key_high == exact.sort_key_high &&
                  set.sort_key_low == exact.sort_key_low)
          << offset << " " << size;
      EXPECT_TRUE(exact.has_sort_key_of(text, offset, size)) << offset << " " << size;
      element_set longer;
      longer.load_key(text.data() + offset, size + (offset + size < text.size()), 0);
      if (size < element_set::sort_key_bytes && offset + size < text.size()) {
        EXPECT_FALSE(set.sort_key_high == longer.sort_key_high &&
                     set.sort_key_low == longer.sort_key_low);
      }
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

// Scans sets of `names`, sorts them on `threads` threads and expects the order of a stable sort
// on the name bytes, each record with its own sort key.
void expect_stable_byte_order(const std::vector<std::string>& names, unsigned threads) {
  std::string input;
  for (const std::string& name : names) input += name + "\n" + iss1 + iss2;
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
  table.sort_by_name(threads);
  for (std::size_t i = 0; i < table.count(); ++i) {
    ASSERT_EQ(table.name_line(i), expected[i].first) << "position " << i;
    // The sort reads names past their keys into the records: each must get its own key back.
    const element_set& record = table.record(i);
    ASSERT_TRUE(record.has_sort_key_of(table.input().view(), record.offset, record.name_size))
        << "position " << i;
    ASSERT_EQ(table.name_line(i).data() - table.input().view().data(),
              static_cast<std::ptrdiff_t>(offsets[expected[i].second]))
        << "position " << i << ": equal names out of input order";
  }
}

// Tables large enough for the radix passes, with names that share long prefixes, end early, hold
// NUL and high-bit bytes or repeat: the order must be that of a stable sort on the name bytes.
TEST(sort_by_name, agrees_with_a_stable_byte_sort_on_large_tables) {
  std::mt19937 rng(355);
  const std::string alphabet = std::string("\0\x01 AZaz09-\xc4\xff", 12);
  // The last rounds sort on one thread (whose first pass cuts on two key bytes at once), on two,
  // on three (slices of unequal sizes) and on as many as the machine gives.
  const unsigned large_round_threads[] = {1, 2, 3, 0};
  for (int round = 0; round < 24; ++round) {
    std::vector<std::string> names;
    // The last rounds are large enough to be cut into buckets on several threads.
    const int sets = round < 20 ? std::uniform_int_distribution<int>(1, 3000)(rng) : 150001;
    for (int i = 0; i < sets; ++i) {
      // Prefixes shorter and longer than the sort key, so that ties run over several of them.
      const char* const prefixes[] = {"", "STARLINK-", "COSMOS 2251 DEBRIS FRAGMENT "};
      std::string name = prefixes[rng() % 3];
      const std::size_t extra = std::uniform_int_distribution<std::size_t>(0, 40)(rng);
      for (std::size_t k = 0; k < extra; ++k) name += alphabet[rng() % alphabet.size()];
      if (rng() % 5 == 0 && !names.empty()) name = names[rng() % names.size()];
      names.push_back(name);
    }
    SCOPED_TRACE(round);
    expect_stable_byte_order(names, round < 20 ? 0 : large_round_threads[round - 20]);
  }
}

// Names that share their sort key in groups of every size from a few sets to a few buckets'
// share of the parallel sort, in input order or mixed, so that a group falls between two
// buckets, holds one splitter or holds several: the groups must still be cut in name order.
TEST(sort_by_name, cuts_groups_of_names_that_share_their_sort_key_in_name_order) {
  std::mt19937 rng(1999);
  // On 8 threads, 64 buckets: a share of about 2,300 sets.
  constexpr int sets = 150001;
  for (const bool mixed : {false, true}) {
    std::vector<std::string> names;
    for (int group = 0; static_cast<int>(names.size()) < sets; ++group) {
      // "GROUP 1000 DEB X" and the like: the 16 bytes of the key, then a tail that differs.
      const std::string key = "GROUP " + std::to_string(1000 + group) + " DEB X";
      const int size = std::uniform_int_distribution<int>(1, 7000)(rng);
      for (int i = 0; i < size && static_cast<int>(names.size()) < sets; ++i) {
        names.push_back(key + std::to_string(rng() % 5000));
      }
    }
    if (mixed) std::shuffle(names.begin(), names.end(), rng);
    SCOPED_TRACE(mixed);
    expect_stable_byte_order(names, 8);
  }
}

// The sort left to be finished as the sets are read: each set the order makes known stands in
// its final place from then on, the order is whole once the last bucket is sorted (on one
// thread, or for buckets far from equal, at once), and more threads than it was started for may
// finish it together, waiting for the rooms its buckets are sorted with.
TEST(sort_by_name, makes_each_set_known_in_its_final_place) {
  std::mt19937 rng(4242);
  std::string input;
  for (int i = 0; i < 150001; ++i) {
    input += (rng() % 2 != 0 ? "STARLINK-" : "COSMOS 2251 DEB ") + std::to_string(rng() % 60000) +
             "\n" + iss1 + iss2;
  }
  std::ostringstream log;
  element_table expected = scan_input(text_buffer(input), log);
  expected.sort_by_name(1);
  const auto expect_sorted_from = [&](const element_table& table, std::size_t from,
                                      std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      ASSERT_EQ(table.record(i).offset, expected.record(i).offset) << "position " << i;
    }
  };
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    element_table table = scan_input(text_buffer(input), log);
    const std::unique_ptr<set_order> order = table.start_sort_by_name(threads);
    set_order::known_part known = order->known();
    EXPECT_EQ(known.whole, threads == 1);
    std::size_t steps = 0;
    expect_sorted_from(table, 0, known.count);
    while (order->find_more()) {
      const set_order::known_part now = order->known();
      ASSERT_GE(now.count, known.count);
      expect_sorted_from(table, known.count, now.count);
      known = now;
      ++steps;
    }
    EXPECT_TRUE(known.whole);
    EXPECT_EQ(known.count, table.count());
    // On 4 threads, 32 buckets.
    EXPECT_EQ(steps, threads == 1 ? 0u : 32u);
    expect_sorted_from(table, 0, table.count());
  }
  {
    // Where the sample misjudges the names, so that one bucket holds nearly every set, the
    // buckets are sorted at once: rooms for each thread would hold more than half the table. On 4
    // threads the sample is every 150,001 / 1,024th set; those sort after all others.
    std::string skewed;
    for (int i = 0, next_sampled = 0, sampled = 0; i < 150001; ++i) {
      const bool in_sample = i == next_sampled;
      if (in_sample) next_sampled = static_cast<int>(150001LL * ++sampled / 1024);
      skewed += (in_sample ? "~SAMPLED " : "SAT ") + std::to_string(i) + "\n" + iss1 + iss2;
    }
    element_table table = scan_input(text_buffer(skewed), log);
    element_table model = scan_input(text_buffer(skewed), log);
    model.sort_by_name(1);
    EXPECT_TRUE(table.start_sort_by_name(4)->known().whole);
    for (std::size_t i = 0; i < table.count(); ++i) {
      ASSERT_EQ(table.record(i).offset, model.record(i).offset) << "position " << i;
    }
  }
  element_table table = scan_input(text_buffer(input), log);
  const std::unique_ptr<set_order> order = table.start_sort_by_name(2);
  std::vector<std::thread> finishers;
  for (int t = 0; t < 6; ++t) {
    finishers.emplace_back([&] {
      while (order->find_more()) {
      }
    });
  }
  order->wait_beyond(table.count() / 2);
  const std::size_t known_then = order->known().count;
  EXPECT_GT(known_then, table.count() / 2);
  expect_sorted_from(table, 0, known_then);
  for (std::thread& t : finishers) t.join();
  EXPECT_TRUE(order->known().whole);
  expect_sorted_from(table, 0, table.count());
}

// Another program rewrites the names in the mapped input while they are sorted: the order may then
// mean little, but the sort must stay within its sets and keep every one of them.
TEST(sort_by_name, keeps_every_set_while_the_names_change_under_it) {
  if (testing::lacks::mapped_input) GTEST_SKIP() << testing::lacks::mapped_input;
  const testing::temp_dir dir;
  std::string input;
  for (int i = 0; i < 120000; ++i) {
    input += "COSMOS 2251 DEBRIS FRAGMENT " + std::to_string(i % 97) + "\n" + iss1 + iss2;
  }
  dir.write("in.txt", input);
  auto text = load_text_file(dir / "in.txt", "");
  ASSERT_TRUE(text);
  std::ostringstream log;
  element_table table = scan_input(std::move(*text), log);
  std::vector<std::size_t> before;
  for (std::size_t i = 0; i < table.count(); ++i) before.push_back(table.record(i).offset);
  std::fstream file(dir / "in.txt", std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file);
  std::atomic<bool> sorted = false;
  std::thread rewriter([&] {
    std::mt19937 rng(7);
    const std::size_t set_bytes = input.size() / 120000;
    while (!sorted) {
      const char byte = static_cast<char>('0' + rng() % 10);
      const std::size_t at = (rng() % 120000) * set_bytes + 16 + rng() % 12;
      file.seekp(static_cast<std::streamoff>(at));
      if (!file.write(&byte, 1).flush()) break;
    }
  });
  table.sort_by_name(4);
  sorted = true;
  rewriter.join();
  std::vector<std::size_t> after;
  for (std::size_t i = 0; i < table.count(); ++i) after.push_back(table.record(i).offset);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace elemsift::elements
