#include "app/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "app/platform.h"
#include "tests/platform.h"
#include "tests/temp_dir.h"

namespace elemsift::app {
namespace {

// Do single characters and texts longer than the buffer reach the stream whole and in order,
// whether they fill the buffer, meet it full or pass it by?
TEST(console_buffer, passes_every_byte_on_in_order) {
  const testing::temp_dir dir;
  std::FILE* const file = std::fopen((dir / "console").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  {
    console_buffer buffer(file, 4);
    std::ostream out(&buffer);
    out << "abcd" << 'e' << "fg" << 'h' << 'i' << "a text longer than the buffer" << 'j';
    EXPECT_TRUE(out.flush());
    out << "kl";  // left for the buffer's end
  }
  std::fclose(file);
  EXPECT_EQ(testing::read_file(dir / "console"), "abcdefghia text longer than the bufferjkl");
}

// A log sent to the null device or to a file is written in large blocks, not a message at a
// time as for a user who watches a terminal: neither is one.
TEST(is_terminal, says_no_for_the_null_device_and_a_file) {
  const testing::temp_dir dir;
  for (const std::string& name : {std::string(testing::null_device), dir / "log"}) {
    std::FILE* const file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr) << name;
    EXPECT_FALSE(is_terminal(file)) << name;
    std::fclose(file);
  }
}

}  // namespace
}  // namespace elemsift::app
