#include "elements/line1_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "elements/line_reader.h"
#include "elements/two_line.h"
#include "tests/fixtures.h"

namespace elemsift::elements {
namespace {

using namespace elemsift::testing;

// The reads of `text`, front to back, as a line reader takes them.
std::vector<std::size_t> read_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < text.size(); pos = elements::read_end(text, pos)) {
    starts.push_back(pos);
  }
  return starts;
}

// Checks the search of `text` from the read at `starts[first]` to `limit` against the literal
// model: every read in that span that may_be_line1() lets through is found, in order, with its
// end, the end of the read after it, and the read before it.
void check_search(std::string_view text, const std::vector<std::size_t>& starts, std::size_t first,
                  std::size_t limit, simd_path path) {
  std::vector<std::size_t> expected;
  for (std::size_t k = first; k < starts.size() && starts[k] < limit; ++k) {
    if (may_be_line1(text.substr(starts[k]))) expected.push_back(k);
  }
  line1_finder finder(text, starts[first], limit, path);
  for (const std::size_t k : expected) {
    const std::size_t start = starts[k];
    ASSERT_EQ(finder.next(), start) << "from " << starts[first] << " to " << limit;
    const std::size_t end = finder.read_end(start);
    ASSERT_EQ(end, elements::read_end(text, start));
    if (end < text.size()) {
      ASSERT_EQ(finder.read_end(end), elements::read_end(text, end));
    }
    if (k > 0) {
      ASSERT_EQ(finder.read_before(start), starts[k - 1]) << start;
    }
  }
  ASSERT_EQ(finder.next(), line1_finder::none) << "from " << starts[first] << " to " << limit;
}

// Texts made of pieces that hold marks in and out of the classification column, line ends, long
// lines and lines of "U", long enough to cross the search's sections.
std::string random_text(std::mt19937& rng) {
  const std::vector<std::string> pieces = {iss_name,
                                           iss1,
                                           iss2,
                                           "\n",
                                           "UUUUUUUUUU\n",
                                           "1234567U\n",
                                           "       U",
                                           "U",
                                           std::string(84, 'U'),
                                           std::string(90, 'x'),
                                           std::string(77, 'z'),
                                           std::string(500, 'U'),
                                           std::string(5000, 'y'),
                                           "1234567U1234567U"};
  std::string text;
  const int count = std::uniform_int_distribution<int>(0, 40)(rng);
  for (int i = 0; i < count; ++i) text += pieces[rng() % pieces.size()];
  return text;
}

TEST(line1_finder, finds_every_read_that_may_be_line1_and_no_other) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 400; ++round) {
    const std::string text = random_text(rng);
    if (text.empty()) continue;
    const std::vector<std::size_t> starts = read_starts(text);
    for (const simd_path path : available_paths()) {
      check_search(text, starts, 0, text.size(), path);
      // A chunk of the text from any read start, to a limit that may cut a read.
      const std::size_t first = rng() % starts.size();
      const std::size_t limit = starts[first] + rng() % (text.size() - starts[first] + 1);
      check_search(text, starts, first, limit, path);
    }
  }
}

TEST(line1_finder, finds_line1_at_the_edges_of_its_blocks_and_sections) {
  // A set whose line 1 starts at every offset around the block and section edges, after a line
  // of "U" that runs on for reads, and one that ends there.
  for (std::size_t at = 4096 - 90; at < 4096 + 90; ++at) {
    for (const char filler : {'U', 'x'}) {
      const std::string head(at - 1, filler);
      for (const std::string& text : {head + "\n" + iss1 + iss2, head + "N" + iss1 + iss2}) {
        const std::vector<std::size_t> starts = read_starts(text);
        for (const simd_path path : available_paths()) {
          check_search(text, starts, 0, text.size(), path);
          check_search(text, starts, starts.size() / 2, text.size(), path);
        }
      }
    }
  }
}

}  // namespace
}  // namespace elemsift::elements
