#include "select/name_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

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

// The hashes the scan makes, taken in place of the index's own, give every answer alike: on a
// table in input order with names listed twice in a row, in either case, and again further on.
TEST(name_index, answers_alike_from_the_scans_hashes) {
  std::string input;
  for (int i = 0; i < 30000; ++i) {
    const std::string name = "SAT " + std::to_string(i % 12000);
    input += name + "\n" + iss1 + iss2;
    if (i % 3 == 0) input += "sat " + std::to_string(i % 12000) + "\n" + iss1 + iss2;
  }
  for (const unsigned threads : {1u, 4u}) {
    std::ostringstream log;
    elements::element_table table = elements::scan_input(
        elements::text_buffer(input), log, {.threads = threads, .hash_names = true});
    std::unique_ptr<const std::uint64_t[]> hashes = table.take_name_hashes();
    ASSERT_NE(hashes, nullptr);
    const name_index own(table, threads);
    const name_index from_scan(table, threads, std::move(hashes));
    for (std::size_t i = 0; i < table.count(); ++i) {
      const std::string_view name = table.name_line(i);
      ASSERT_EQ(from_scan.find(name), own.find(name)) << i << " " << threads;
    }
    for (const char* request : {"SAT 12000\n", "sat 7\n", "Sat 11999\n", "SAT 0"}) {
      EXPECT_EQ(from_scan.find(request), own.find(request)) << request;
    }
    // Of "SAT 3" and "sat 3" in a row, the one that sorts first.
    EXPECT_EQ(table.name_line(from_scan.find("sat 3\n")), "SAT 3\n");
  }
}

}  // namespace
}  // namespace elemsift::select
