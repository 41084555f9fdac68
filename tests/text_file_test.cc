#include "elements/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "elements/text_mode.h"
#include "tests/platform.h"
#include "tests/temp_dir.h"

namespace elemsift::elements {
namespace {

TEST(text_buffer, drops_carriage_returns_and_ends_at_the_first_ctrl_z) {
  struct row {
    std::string raw, expected;
  };
  const row rows[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r\r\nc", "ab\nc"},
      {"\r\r\r", ""},
      {"one\ntwo\x1a"
       "three\x1a",
       "one\ntwo"},
      {"\x1a", ""},
      {"\r\x1a\r", ""},
      {std::string("nul\0kept\xff\n", 10), std::string("nul\0kept\xff\n", 10)},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(text_buffer(r.raw).view(), r.expected) << r.raw;
}

class load_text_file_test : public ::testing::Test {
 protected:
  const testing::temp_dir folder_;
  const std::filesystem::path& dir_ = folder_.path();
};

TEST_F(load_text_file_test, reads_a_whole_file_in_text_mode) {
  const std::string raw = "head\r\n" + std::string(200000, 'k') + "\r\ntail\x1aignored";
  std::ofstream(dir_ / "in.txt", std::ios::binary) << raw;
  const auto text = load_text_file((dir_ / "in.txt").string(), "");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->view(), "head\n" + std::string(200000, 'k') + "\ntail");
}

TEST_F(load_text_file_test, maps_a_large_file_and_never_changes_it) {
  // Large enough to be mapped and searched in several pieces; the carriage returns and the
  // Ctrl-Z stand far into it.
  const std::string raw = "head\r\n" + std::string(17 << 20, 'k') + "\r\ntail\x1aignored\r\n";
  const auto path = dir_ / "large.txt";
  std::ofstream(path, std::ios::binary) << raw;
  // The rules applied at load, or, where the file is mapped, left pending by the load and
  // applied later, in place.
  for (const bool pending : {false, true}) {
    auto text = load_text_file(path.string(), "", pending);
    ASSERT_TRUE(text);
    EXPECT_TRUE(!text->text_mode_pending() || (pending && text->view() == raw));
    text->apply_text_mode();
    EXPECT_FALSE(text->text_mode_pending());
    EXPECT_EQ(text->view().size(), 5 + (17u << 20) + 5);
    EXPECT_EQ(text->view().substr(0, 6), "head\nk");
    EXPECT_EQ(text->view().substr(text->view().size() - 6), "k\ntail");
  }
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), std::istreambuf_iterator<char>(in)));
}

TEST_F(load_text_file_test, reads_a_mapped_file_cut_short_during_the_run_as_zeros) {
  // Another program cuts the input short after it was mapped: its lost pages, and every byte
  // after them, read as zeros instead of crashing the run, and the buffer tells it lost. Bytes
  // the file still holds read as they were; the rest of the last page the file still reaches
  // reads as zeros too, as the system fills it, though no page is lost: the file's size tells.
  if (testing::lacks::mapped_input) GTEST_SKIP() << testing::lacks::mapped_input;
  const auto path = dir_ / "shrinks.txt";
  constexpr std::size_t kept = (1 << 20) + 10;
  std::ofstream(path, std::ios::binary) << std::string(4 << 20, 'x');
  const auto text = load_text_file(path.string(), "\nError: unable to open input file X\a\n");
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->lost());
  EXPECT_FALSE(mapped_text_lost());
  std::filesystem::resize_file(path, kept);
  const std::string_view view = text->view();
  EXPECT_EQ(view[kept - 1], 'x');
  EXPECT_EQ(view[kept], '\0');
  EXPECT_FALSE(mapped_pages_lost());  // no page lost yet, but the file is shorter
  EXPECT_TRUE(text->lost());
  EXPECT_TRUE(mapped_text_lost());
  EXPECT_EQ(view[3 << 20], '\0');  // past the file's end: a lost page
  EXPECT_TRUE(mapped_pages_lost());
  EXPECT_EQ(view[kept - 1], 'x');
  EXPECT_EQ(view[(2 << 20) + 1], '\0');
  EXPECT_EQ(view.back(), '\0');
}

TEST_F(load_text_file_test, reads_a_file_cut_short_as_zeros_on_every_thread_that_meets_it) {
  // The scan and the writers read the input on several threads, which may all meet the lost
  // pages at once: each reads zeros, wherever it meets them.
  if (testing::lacks::mapped_input) GTEST_SKIP() << testing::lacks::mapped_input;
  const auto path = dir_ / "shrinks.txt";
  constexpr std::size_t readers = 8, stride = 2 << 20;
  std::ofstream(path, std::ios::binary) << std::string(readers * stride, 'x');
  const auto text = load_text_file(path.string(), "");
  ASSERT_TRUE(text);
  std::filesystem::resize_file(path, 0);
  std::latch start(readers);
  std::vector<char> read(readers, 'x');
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < readers; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      read[t] = text->view()[t * stride + t];
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(read, std::vector<char>(readers, '\0'));
  EXPECT_TRUE(text->lost());
}

TEST_F(load_text_file_test, refuses_what_cannot_be_opened_or_read) {
  EXPECT_FALSE(load_text_file((dir_ / "missing.txt").string(), ""));
  EXPECT_FALSE(load_text_file(dir_.string(), ""));  // a directory opens but cannot be read
}

TEST_F(load_text_file_test, reads_a_pipe_whose_size_is_unknown) {
  // A pipe has no size to size the buffer by, so the buffer grows as the bytes come.
  if (testing::lacks::fifos) GTEST_SKIP() << testing::lacks::fifos;
  const std::filesystem::path fifo = dir_ / "pipe";
  ASSERT_TRUE(testing::make_fifo(fifo));
  const std::string raw = std::string(300000, 'p') + "\r\n";
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << raw; });
  const auto text = load_text_file(fifo.string(), "");
  writer.join();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->view(), std::string(300000, 'p') + "\n");
}

TEST(read_text_stream, stops_at_the_first_ctrl_z_without_waiting_for_more) {
  // A stream that has sent a Ctrl-Z and stays open: asking it for more would wait for ever.
  int reads = 0;
  const auto stream = [&reads](char* into, std::size_t size) -> std::ptrdiff_t {
    if (++reads > 1) return 0;
    const std::string sent =
        "one\r\ntwo\x1a"
        "three";
    const std::size_t n = std::min(size, sent.size());
    std::copy_n(sent.data(), n, into);
    return static_cast<std::ptrdiff_t>(n);
  };
  const auto text = read_text_stream(stream, 0);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->view(), "one\ntwo");
  EXPECT_EQ(reads, 1);
}

TEST(read_text_stream, takes_a_failed_read_for_no_text) {
  EXPECT_FALSE(read_text_stream([](char*, std::size_t) -> std::ptrdiff_t { return -1; }, 0));
}

}  // namespace
}  // namespace elemsift::elements
