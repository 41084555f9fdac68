#include "elements/block_marks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace elemsift::elements {
namespace {

// Texts that the vector paths may get wrong: every byte value, the bytes looked for at each
// vector edge, runs of them, and random mixes of a few bytes.
std::vector<std::string> hard_texts() {
  std::vector<std::string> texts;
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  texts.push_back(every_byte);
  for (const char c : {'\n', 'U', '\r', '\x1a'}) {
    for (std::size_t at : {0u, 1u, 15u, 16u, 31u, 32u, 63u, 64u, 127u, 128u, 200u, 255u}) {
      std::string text(256, 'x');
      text[at] = c;
      texts.push_back(text);
    }
    texts.emplace_back(256, c);
  }
  std::mt19937 rng(1222);
  const std::string alphabet = "\nU\r\x1a u\x80\xff";
  for (int i = 0; i < 200; ++i) {
    std::string text(64 * (1 + rng() % 6), ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    texts.push_back(text);
  }
  return texts;
}

// Does every vector path mark what the scalar model marks, in whole blocks and in a last block
// that is cut short?
TEST(mark_blocks, agrees_with_the_scalar_model) {
  for (const std::string& text : hard_texts()) {
    const std::size_t blocks = text.size() / block_bytes;
    std::vector<block_marks> expected(blocks + 1), got(blocks + 1);
    mark_blocks(text.data(), blocks, expected.data(), simd_path::scalar);
    for (const simd_path path : available_paths()) {
      mark_blocks(text.data(), blocks, got.data(), path);
      for (std::size_t k = 0; k < blocks; ++k) {
        ASSERT_EQ(got[k].line_ends, expected[k].line_ends) << static_cast<int>(path) << " " << k;
        ASSERT_EQ(got[k].unclassified, expected[k].unclassified)
            << static_cast<int>(path) << " " << k;
      }
      for (std::size_t size = 0; size < block_bytes; size += 7) {
        block_marks part{}, model{};
        mark_partial_block(text.data(), size, part, path);
        mark_partial_block(text.data(), size, model, simd_path::scalar);
        ASSERT_EQ(part.line_ends, model.line_ends);
        ASSERT_EQ(part.unclassified, model.unclassified);
        const std::uint64_t inside = (std::uint64_t{1} << size) - 1;
        ASSERT_EQ(part.line_ends & ~inside, 0u);
      }
    }
  }
  EXPECT_EQ(available_paths().front(), simd_path::scalar);
  EXPECT_EQ(available_paths().back(), fastest_path());
}

// Does every vector path find the first carriage return or Ctrl-Z where the scalar model does,
// from every start and for every length?
TEST(find_either, agrees_with_the_scalar_model) {
  for (const std::string& text : hard_texts()) {
    for (std::size_t from = 0; from < text.size(); from += 13) {
      for (std::size_t size = 0; from + size <= text.size(); size += 1 + size / 4) {
        const std::size_t expected =
            find_either(text.data() + from, size, '\r', '\x1a', simd_path::scalar);
        for (const simd_path path : available_paths()) {
          ASSERT_EQ(find_either(text.data() + from, size, '\r', '\x1a', path), expected)
              << static_cast<int>(path) << " from " << from << " size " << size;
        }
      }
    }
  }
}

}  // namespace
}  // namespace elemsift::elements
