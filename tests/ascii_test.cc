#include "elements/ascii.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace elemsift::elements {
namespace {

// Does folding eight bytes at once fold each byte, of every value, in every place, as
// fold_ascii() does, leaving its neighbours alone?
TEST(ascii, folds_a_word_as_each_of_its_bytes) {
  for (int place = 0; place < 8; ++place) {
    for (int value = 0; value < 256; ++value) {
      char bytes[8] = {'a', 'Z', '@', '[', '`', '{', static_cast<char>(0xe1), 'q'};
      bytes[place] = static_cast<char>(value);
      char expected[8];
      for (int i = 0; i < 8; ++i) expected[i] = fold_ascii(bytes[i]);
      const std::uint64_t folded = fold_ascii_word(load_word(bytes));
      char got[8];
      std::memcpy(got, &folded, sizeof got);
      ASSERT_EQ(std::string(got, 8), std::string(expected, 8)) << place << " " << value;
    }
  }
}

// Do names compare whole, regardless of ASCII case only, at every length, whichever byte
// differs (past the first word, in the overlapping last word, the very last)?
TEST(ascii, compares_ignoring_ascii_case_at_every_length) {
  const std::string name = "Cosmos 2251 Debris Fragment\n";
  for (std::size_t size = 0; size <= name.size(); ++size) {
    const std::string a = name.substr(0, size);
    std::string upper = a;
    for (char& c : upper) c = fold_ascii(c);
    EXPECT_TRUE(equal_ignoring_ascii_case(a, upper)) << size;
    EXPECT_FALSE(equal_ignoring_ascii_case(a, upper + "\n")) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string other = upper;
      other[at] = static_cast<char>(other[at] ^ 0x01);
      EXPECT_FALSE(equal_ignoring_ascii_case(a, other)) << size << " " << at;
      other[at] = static_cast<char>(upper[at] | 0x80);
      EXPECT_FALSE(equal_ignoring_ascii_case(a, other)) << size << " " << at;
    }
  }
  // Only letters fold: "@" and "`", "[" and "{" stay apart.
  EXPECT_FALSE(equal_ignoring_ascii_case("SAT @[ 12345678", "SAT `{ 12345678"));
  EXPECT_FALSE(equal_ignoring_ascii_case("\xe9t\xe9", "\xc9T\xc9"));
}

}  // namespace
}  // namespace elemsift::elements
