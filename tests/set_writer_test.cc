#include "elements/set_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "elements/scanner.h"
#include "tests/fixtures.h"

namespace elemsift::elements {
namespace {

using namespace elemsift::testing;

// Enough sets for many rounds of blocks gathered on several threads: the bytes must come out
// whole and in the order asked for, whatever the number of threads.
TEST(write_sets, writes_the_sets_asked_for_in_order) {
  std::string input;
  for (int i = 0; i < 30000; ++i) input += "SAT " + std::to_string(i) + "\n" + iss1 + iss2;
  std::ostringstream log;
  const element_table table = scan_input(text_buffer(input), log);
  const auto backwards = [&table](std::size_t i) { return table.count() - 1 - i; };
  std::string expected;
  for (std::size_t i = 0; i < table.count(); ++i) expected += table.whole_set(backwards(i));
  for (const unsigned threads : {1u, 2u, 5u}) {
    std::ostringstream out;
    write_sets(table, table.count(), backwards, out, threads);
    EXPECT_EQ(out.str(), expected) << threads << " threads";
  }
  std::ostringstream none;
  write_sets(table, 0, backwards, none);
  EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace elemsift::elements
