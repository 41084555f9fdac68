#include "app/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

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

}  // namespace
}  // namespace elemsift::app
