#include "select/name_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elements/ascii.h"
#include "elements/scanner.h"
#include "tests/fixtures.h"

namespace elemsift::select {
namespace {

using testing::iss1;
using testing::iss2;

TEST(name_index, finds_every_name_of_a_large_table) {
  std::string input;
  for (int i = 0; i < 40000; ++i) input += "SAT " + std::to_string(i % 20000) + "\n" + iss1 + iss2;
  std::ostringstream log;
  elements::element_table table = elements::scan_input(elements::text_buffer(input), log);
  table.sort_by_name();
  // Shards filled on one thread, and on threads that share them out unevenly or one each.
  for (const unsigned threads : {1u, 3u, 4u}) {
    const name_index index(table, threads);
    for (std::size_t i = 0; i < table.count(); ++i) {
      const std::size_t found = index.find(table.name_line(i));
      ASSERT_LT(found, table.count());
      EXPECT_EQ(table.name_line(found), table.name_line(i));
      EXPECT_TRUE(found == i || (found + 1 == i && i % 2 == 1)) << i << " " << threads;
    }
    EXPECT_EQ(index.find("SAT 20000\n"), table.count());
    EXPECT_EQ(index.find("sat 7\n"), index.find("SAT 7\n"));
  }
}

// Tables of 524,288 sets and more keep the hashes of their first pass for the filling of the
// slots; smaller ones hash their names again. The large path must find what the small one does.
TEST(name_index, finds_every_name_of_a_table_that_keeps_its_hashes) {
  constexpr int sets = 530000;
  std::string input;
  input.reserve(static_cast<std::size_t>(sets) * 160);
  for (int i = 0; i < sets; ++i) {
    // Every name twice, the second time 500 sets on, in another case now and then.
    const int n = i % 1000 < 500 ? i : i - 500;
    input += (i % 7 == 0 ? "sat " : "SAT ") + std::to_string(n) + "\n" + iss1 + iss2;
  }
  std::ostringstream log;
  const elements::element_table table = elements::scan_input(elements::text_buffer(input), log);
  ASSERT_EQ(table.count(), static_cast<std::size_t>(sets));
  for (const unsigned threads : {1u, 0u}) {
    const name_index index(table, threads);
    for (std::size_t i = 0; i < table.count(); i += 97) {
      const std::size_t found = index.find(table.name_line(i));
      ASSERT_LT(found, table.count()) << i;
      EXPECT_TRUE(elements::equal_ignoring_ascii_case(table.name_line(found), table.name_line(i)));
      EXPECT_TRUE(found == i || found + 500 == i || found == i + 500) << i << " " << found;
    }
    EXPECT_EQ(index.find("sat 1000\n"), index.find("SAT 1000\n"));
    EXPECT_EQ(index.find("SAT 600000\n"), table.count());
  }
}

// A slot packs a set's position into as few bits as the table's size needs, its hash into the
// rest, and an empty slot has every position bit set: tables whose largest position fills its
// bits, or is one short of it, find every name and nothing more.
TEST(name_index, finds_every_name_whatever_bits_the_positions_take) {
  for (const int sets : {1, 2, 3, 4, 7, 8, 255, 256, 1023}) {
    std::string input;
    for (int i = 0; i < sets; ++i) input += "SAT " + std::to_string(i) + "\n" + iss1 + iss2;
    std::ostringstream log;
    const elements::element_table table = elements::scan_input(elements::text_buffer(input), log);
    ASSERT_EQ(table.count(), static_cast<std::size_t>(sets));
    const name_index index(table);
    for (std::size_t i = 0; i < table.count(); ++i) {
      EXPECT_EQ(index.find(table.name_line(i)), i) << sets;
    }
    EXPECT_EQ(index.find("SAT " + std::to_string(sets) + "\n"), table.count()) << sets;
    EXPECT_EQ(index.find("SAT 0"), table.count()) << sets;
  }
}

// Names chosen to start in one small part of one shard under some key, as a file made to slow
// its reader down would hold: under another key they start all over the index, and an index
// under the key they were chosen for still finds each of them among many other names.
TEST(name_index, spreads_names_chosen_to_pile_up_under_another_key) {
  const name_hash_key chosen_for = name_hash_key::from_seed(1);
  const name_hash_key other = name_hash_key::from_seed(2);
  // The top three bits pick the shard, the top bits of the low half the first slot there: names
  // that share these 13 bits start within a 1,024th of one shard.
  const auto region = [](std::uint64_t h) { return (h >> 61) << 10 | (h & 0xffffffffu) >> 22; };
  const std::uint64_t target = region(name_hash("PILE 0\n", chosen_for));
  std::vector<std::string> pile;
  for (int i = 0; pile.size() < 200; ++i) {
    const std::string name = "PILE " + std::to_string(i) + "\n";
    if (region(name_hash(name, chosen_for)) == target) pile.push_back(name);
  }
  std::set<std::uint64_t> regions;
  for (const std::string& name : pile) regions.insert(region(name_hash(name, other)));
  EXPECT_GT(regions.size(), 190u);

  std::string input;
  for (const std::string& name : pile) input += name + iss1 + iss2;
  for (int i = 0; i < 20000; ++i) input += "SAT " + std::to_string(i) + "\n" + iss1 + iss2;
  std::ostringstream log;
  const elements::element_table table = elements::scan_input(elements::text_buffer(input), log);
  ASSERT_EQ(table.count(), pile.size() + 20000);
  for (const name_hash_key& key : {chosen_for, other}) {
    const name_index index(table, 1, key);
    for (std::size_t i = 0; i < table.count(); ++i) {
      ASSERT_EQ(index.find(table.name_line(i)), i) << table.name_line(i);
    }
    EXPECT_EQ(index.find("pile 0\n"), 0u);
    EXPECT_EQ(index.find("PILE 0 \n"), table.count());
  }
  // A run's key is its own: a source of randomness that repeated itself would give every run the
  // same one.
  EXPECT_NE(name_hash_key::random().start, name_hash_key::random().start);
}

}  // namespace
}  // namespace elemsift::select
