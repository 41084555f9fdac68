#include "elements/set_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "elements/scanner.h"
#include "tests/fixtures.h"
#include "tests/platform.h"
#include "tests/temp_dir.h"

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
    EXPECT_TRUE(write_sets(table, table.count(), backwards, out, threads));
    EXPECT_EQ(out.str(), expected) << threads << " threads";
  }
  std::ostringstream none;
  EXPECT_TRUE(write_sets(table, 0, backwards, none));
  EXPECT_EQ(none.str(), "");
}

// Does a line stored without a line end get one, also where lines of 84 bytes come in a row?
TEST(write_sets, ends_every_line_it_writes) {
  const std::string wide2 = iss2.substr(0, 69) + std::string(15, '.');  // read cut at 84 bytes
  const std::string long_name(84, 'N');  // a name line cut at 84 bytes too
  const std::string input = "A\n" + iss1 + wide2 + "\n" + long_name + iss1 + wide2 + "xyz\nB\n" +
                            iss1 + iss2.substr(0, 69);
  std::ostringstream log;
  const element_table table = scan_input(text_buffer(input), log);
  ASSERT_EQ(table.count(), 3u);
  for (const unsigned threads : {1u, 3u}) {
    std::ostringstream out;
    EXPECT_TRUE(write_sets(
        table, 3, [](std::size_t i) { return i; }, out, threads));
    EXPECT_EQ(out.str(), "A\n" + iss1 + wide2 + "\n" + long_name + "\n" + iss1 + wide2 + "\n" +
                             "B\n" + iss1 + iss2.substr(0, 69) + "\n");
  }
}

// Another program rewrites the mapped input in place between the scan and the write: a set whose
// bytes no longer pass the checks the scan made must not be written, nor anything after it; what
// is written is whole checked sets, in order.
TEST(write_sets, writes_only_sets_that_still_pass_their_checks) {
  if (lacks::mapped_input) GTEST_SKIP() << lacks::mapped_input;
  const temp_dir dir;
  const std::string path = dir / "in.txt";
  constexpr int sets = 9000, changed = 6000;  // over 1 MiB, so that the input is mapped
  const auto set_of = [](int i) { return "SAT " + std::to_string(10000 + i) + "\n" + iss1 + iss2; };
  std::string input, expected;
  for (int i = 0; i < sets; ++i) input += set_of(i);
  expected = input;
  const std::size_t set_bytes = set_of(0).size(), name_bytes = 10, changed_at = changed * set_bytes;
  const std::size_t line1_at = changed_at + name_bytes, line2_at = line1_at + iss1.size();
  struct change {
    const char* what;
    std::size_t at;
    std::string bytes;
  };
  const change changes[] = {
      {"no change", 0, input.substr(0, 1)},
      {"line 1 checksum", line1_at + 68, "0"},
      {"line 2 checksum", line2_at + 68, "0"},
      // Column 3 of line 2 up by one, column 10 down by one: its checksum stays right.
      {"line 2 catalogue number", line2_at + 2, "3"},
      {"column 8 of line 1", line1_at + 7, "S"},
      {"the name's line end", line1_at - 1, " "},
      {"a line end inside line 1", line1_at + 15, "\n"},
      {"a line end inside the name", changed_at + 3, "\n"},
      {"the name's first byte", changed_at, "X"},
  };
  for (const change& c : changes) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
      dir.write("in.txt", input);
      auto text = load_text_file(path, "");
      ASSERT_TRUE(text);
      std::ostringstream log;
      const element_table table = scan_input(std::move(*text), log);
      ASSERT_EQ(table.count(), static_cast<std::size_t>(sets));
      {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(c.at));
        file.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        if (c.at == line2_at + 2) {
          file.seekp(static_cast<std::streamoff>(line2_at + 9));
          file.write("3", 1);  // "54.3821": column 10 from 4 to 3
        }
      }
      std::ostringstream out;
      const bool as_checked = write_sets(
          table, table.count(), [](std::size_t i) { return i; }, out, threads);
      if (c.at == 0) {
        EXPECT_TRUE(as_checked);
        EXPECT_EQ(out.str(), expected);
        continue;
      }
      EXPECT_FALSE(as_checked);
      EXPECT_EQ(out.str().size() % set_bytes, 0u);
      EXPECT_LE(out.str().size(), changed_at);
      EXPECT_EQ(out.str(), expected.substr(0, out.str().size()));
    }
  }
}

}  // namespace
}  // namespace elemsift::elements
