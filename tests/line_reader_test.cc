/*
 * Checks how line_reader cuts a text into reads: a read ends after a line end or at 84 bytes,
 * whichever comes first, and no byte is lost between reads.
 */
#include "elements/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace elemsift::elements {
namespace {

std::vector<std::string> reads_of(std::string_view text) {
  std::vector<std::string> reads;
  line_reader reader(text);
  while (const auto line = reader.next()) reads.emplace_back(*line);
  return reads;
}

TEST(line_reader, takes_up_to_84_bytes_and_never_straddles_a_line_end) {
  // The text is 84 + 90 + 1 = 175 bytes: two full reads leave 7, six characters and the line end.
  const std::string long_line = std::string(84, 'x') + std::string(90, 'y') + "\n";
  EXPECT_EQ(reads_of(long_line),
            (std::vector<std::string>{std::string(84, 'x'), std::string(84, 'y'),
                                      std::string(6, 'y') + "\n"}));
  // 83 characters and the line end fill one read exactly; 84 characters leave the line end.
  EXPECT_EQ(reads_of(std::string(83, 'a') + "\nb"),
            (std::vector<std::string>{std::string(83, 'a') + "\n", "b"}));
  EXPECT_EQ(reads_of(std::string(84, 'a') + "\n"),
            (std::vector<std::string>{std::string(84, 'a'), "\n"}));
  EXPECT_EQ(reads_of("\n\n"), (std::vector<std::string>{"\n", "\n"}));
  // An empty text gives no read at all, not one empty read.
  EXPECT_TRUE(reads_of("").empty());
}

}  // namespace
}  // namespace elemsift::elements
