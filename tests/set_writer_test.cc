#include "elements/set_writer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "elements/scanner.h"
#include "tests/fixtures.h"
#include "tests/platform.h"
#include "tests/temp_dir.h"

namespace elemsift::elements {
namespace {

using namespace elemsift::testing;

// Blocks of this many sets make the tests' few thousand sets many rounds of blocks on several
// threads.
constexpr std::size_t sets_per_block = 100;

// Sets numbered 0 to `sets` - 1, "SAT <n>", each of the same two lines.
std::string numbered_catalogue(int sets) {
  std::string input;
  for (int i = 0; i < sets; ++i) input += "SAT " + std::to_string(i) + "\n" + iss1 + iss2;
  return input;
}

element_table scanned(const std::string& input) {
  std::ostringstream log;
  return scan_input(text_buffer(input), log);
}

// Writes `input` to the file at `path` and scans it as loaded from there: mapped, where it is over
// 1 MiB and the system maps files.
element_table scanned_from_file(const std::string& path, const std::string& input) {
  std::ofstream(path, std::ios::binary) << input;
  auto text = load_text_file(path, "");
  if (!text) throw std::runtime_error("cannot load " + path);
  std::ostringstream log;
  return scan_input(std::move(*text), log);
}

// Enough sets for many rounds of blocks gathered on several threads: the bytes must come out
// whole and in the order asked for, whatever the number of threads.
TEST(write_sets, writes_the_sets_asked_for_in_order) {
  const std::string input = numbered_catalogue(30000);
  const element_table table = scanned(input);
  const auto backwards = [&table](std::size_t i) { return table.count() - 1 - i; };
  std::string expected;
  for (std::size_t i = 0; i < table.count(); ++i) expected += table.whole_set(backwards(i));
  for (const unsigned threads : {1u, 2u, 5u}) {
    std::ostringstream out;
    for (const std::size_t block_sets : {std::size_t{0}, sets_per_block}) {
      out.str("");
      EXPECT_TRUE(write_sets(table, table.count(), backwards, out, threads, block_sets));
      EXPECT_EQ(out.str(), expected) << threads << " threads, blocks of " << block_sets;
    }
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

// A stream that takes `room` bytes, then fails as a full disk does.
class filling_buffer : public std::streambuf {
 public:
  explicit filling_buffer(std::size_t room) : room_(room) {}
  const std::string& taken() const { return taken_; }

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize size) override {
    const std::size_t n = std::min(room_ - taken_.size(), static_cast<std::size_t>(size));
    taken_.append(bytes, n);
    return static_cast<std::streamsize>(n);
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t room_;
  std::string taken_;
};

// The output fails partway, while many blocks are gathered ahead on several threads: the bytes
// taken are the start of the output, whatever was gathered after is dropped, and the sets
// themselves were as checked.
TEST(write_sets, stops_at_the_first_failed_write) {
  const std::string input = numbered_catalogue(40000);
  const element_table table = scanned(input);
  const auto in_order = [](std::size_t i) { return i; };
  for (const std::size_t room :
       {std::size_t{0}, std::size_t{1}, input.size() / 3, input.size() - 1}) {
    for (const unsigned threads : {1u, 2u, 6u}) {
      SCOPED_TRACE(std::to_string(room) + " bytes, " + std::to_string(threads) + " threads");
      filling_buffer disk(room);
      std::ostream out(&disk);
      EXPECT_TRUE(write_sets(table, table.count(), in_order, out, threads, sets_per_block));
      EXPECT_FALSE(out);
      EXPECT_EQ(disk.taken(), input.substr(0, room));
    }
  }
}

// An order whose positions are found piece by piece, as the writer's threads ask for more:
// `piece` positions a call, backwards through the table, the call numbered `failing` (if any)
// throwing instead; with `spare`, the writer's spare threads are asked to find them too.
class piecewise_order final : public set_order {
 public:
  piecewise_order(std::size_t count, std::size_t piece, std::size_t failing = 0,
                  bool spare = false)
      : count_(count), piece_(piece), failing_(failing), spare_(spare) {}
  std::size_t pieces_done() const { return done_; }
  bool takes_spare_threads() const override { return spare_; }

  known_part known() override {
    const std::lock_guard<std::mutex> lock(lock_);
    return {found_, failed_ || found_ == count_};
  }
  std::size_t position(std::size_t i) const override { return count_ - 1 - i; }
  bool find_more() override {
    const std::lock_guard<std::mutex> lock(lock_);
    if (failed_ || found_ == count_) return false;
    if (++done_ == failing_) {
      failed_ = true;
      more_.notify_all();
      throw std::runtime_error("lookup failed");
    }
    found_ = std::min(count_, found_ + piece_);
    more_.notify_all();
    return true;
  }
  void wait_beyond(std::size_t count) override {
    std::unique_lock<std::mutex> lock(lock_);
    more_.wait(lock, [&] { return failed_ || found_ == count_ || found_ > count; });
  }

 private:
  std::size_t count_, piece_, failing_;
  bool spare_;
  std::size_t found_ = 0, done_ = 0;
  bool failed_ = false;
  std::mutex lock_;
  std::condition_variable more_;
};

// The positions come in while the sets are written, in pieces that do not end on blocks: the
// bytes come out whole and in order; a failed write stops the output, not the finding, so that
// every piece is still found; a piece that fails to be found ends the write with its failure,
// on every thread count, also where the threads beyond the writer's own help find them, without
// a thread left waiting.
TEST(write_sets, writes_an_order_found_while_it_writes) {
  const std::string input = numbered_catalogue(20000);
  const element_table table = scanned(input);
  const std::size_t count = table.count();
  std::string expected;
  for (std::size_t i = 0; i < count; ++i) expected += table.whole_set(count - 1 - i);
  constexpr std::size_t piece = 237;
  const std::size_t pieces = (count + piece - 1) / piece;
  const struct {
    unsigned threads;
    bool spare;
  } cases[] = {{1, false}, {2, false}, {5, false}, {16, false}, {16, true}};
  for (const auto [threads, spare] : cases) {
    // Blocks of the size the writer chooses: on several threads, one gathers while another
    // writes.
    for (const std::size_t block_sets : {sets_per_block, std::size_t{0}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (spare ? ", spare ones finding" : "") +
                   ", blocks of " + std::to_string(block_sets));
      {
        piecewise_order order(count, piece, 0, spare);
        std::ostringstream out;
        EXPECT_TRUE(write_sets(table, order, out, threads, block_sets));
        EXPECT_EQ(out.str(), expected);
      }
      {
        piecewise_order order(count, piece, 0, spare);
        filling_buffer disk(expected.size() / 3);
        std::ostream out(&disk);
        EXPECT_TRUE(write_sets(table, order, out, threads, block_sets));
        EXPECT_EQ(disk.taken(), expected.substr(0, expected.size() / 3));
        EXPECT_EQ(order.pieces_done(), pieces);
      }
      for (const std::size_t failing : {std::size_t{1}, pieces / 2, pieces}) {
        piecewise_order order(count, piece, failing, spare);
        std::ostringstream out;
        EXPECT_THROW(write_sets(table, order, out, threads, block_sets), std::runtime_error);
        EXPECT_EQ(out.str(), expected.substr(0, out.str().size()));
      }
    }
  }
  piecewise_order none(0, piece);
  std::ostringstream out;
  EXPECT_TRUE(write_sets(table, none, out));
  EXPECT_EQ(out.str(), "");
}

// Another program rewrites the mapped input in place between the scan and the write: a set whose
// bytes no longer pass the checks the scan made must not be written, nor anything after it; what
// is written is whole checked sets, in order. The sets go out in input order, and backwards, each
// then read into cache a group at a time before it is copied.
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
  // A byte or two rewritten; a second byte keeps line 2's checksum right.
  struct change {
    const char* what;
    std::size_t at;
    std::string bytes;
    std::size_t also_at = 0;
    const char* also = nullptr;
  };
  const change changes[] = {
      {"no change", 0, input.substr(0, 1)},
      {"line 1 checksum", line1_at + 68, "0"},
      {"line 2 checksum", line2_at + 68, "0"},
      // Column 3 of line 2 up by one, column 10 down by one: "54.3821" to "53.3821".
      {"line 2 catalogue number", line2_at + 2, "3", line2_at + 9, "3"},
      {"column 8 of line 1", line1_at + 7, "S"},
      {"the name's line end", line1_at - 1, " "},
      {"a line end inside line 1", line1_at + 15, "\n"},
      {"a line end inside the name", changed_at + 3, "\n"},
      // Column 67 of line 2, a 3, among the set's last bytes, which do not fill a vector of 16;
      // column 27 from 0 to 3.
      {"a line end in line 2's last columns", line2_at + 66, "\n", line2_at + 26, "3"},
      {"the name's first byte", changed_at, "X"},
  };
  const auto forwards = [](std::size_t i) { return i; };
  const auto backwards = [](std::size_t i) { return std::size_t{sets} - 1 - i; };
  const struct {
    const char* what;
    std::function<std::size_t(std::size_t)> position;
  } orders[] = {{"input order", forwards}, {"backwards", backwards}};
  for (const change& c : changes) {
    for (const auto& order : orders) {
      std::string expected_in_order;
      for (std::size_t i = 0; i < std::size_t{sets}; ++i) {
        expected_in_order += expected.substr(order.position(i) * set_bytes, set_bytes);
      }
      // The sets that come before the changed one in this order.
      std::size_t before_changed = 0;
      while (order.position(before_changed) != std::size_t{changed}) ++before_changed;
      for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::string(c.what) + ", " + order.what + ", " + std::to_string(threads) +
                     " threads");
        const element_table table = scanned_from_file(path, input);
        ASSERT_EQ(table.count(), static_cast<std::size_t>(sets));
        {
          std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
          file.seekp(static_cast<std::streamoff>(c.at));
          file.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
          if (c.also != nullptr) {
            file.seekp(static_cast<std::streamoff>(c.also_at));
            file.write(c.also, 1);
          }
        }
        std::ostringstream out;
        const bool as_checked =
            write_sets(table, table.count(), order.position, out, threads, sets_per_block);
        if (c.at == 0) {
          EXPECT_TRUE(as_checked);
          EXPECT_EQ(out.str(), expected_in_order);
          continue;
        }
        EXPECT_FALSE(as_checked);
        EXPECT_EQ(out.str().size() % set_bytes, 0u);
        EXPECT_LE(out.str().size(), before_changed * set_bytes);
        EXPECT_EQ(out.str(), expected_in_order.substr(0, out.str().size()));
      }
    }
  }
}

// The mapped input cut short while its sets are written, into a set or only by its last line end
// (no page lost then: the bytes past the new end read as zeros): nothing gathered since is
// written, and what is written is whole sets, as read, in order.
TEST(write_sets, writes_whole_sets_only_once_the_input_is_cut_short) {
  if (lacks::mapped_input) GTEST_SKIP() << lacks::mapped_input;
  const temp_dir dir;
  const std::string path = dir / "in.txt";
  constexpr int sets = 9000;  // over 1 MiB, so that the input is mapped
  const std::string input = numbered_catalogue(sets);
  const std::size_t last_set = numbered_catalogue(sets - 1).size();
  const std::uintmax_t cuts[] = {input.size() / 2 + 7, input.size() - 1};
  for (const std::uintmax_t cut : cuts) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE("cut to " + std::to_string(cut) + ", " + std::to_string(threads) + " threads");
      const element_table table = scanned_from_file(path, input);
      ASSERT_EQ(table.count(), static_cast<std::size_t>(sets));
      cutting_output cutting(path, cut);
      std::ostream out(&cutting);
      const auto forwards = [](std::size_t i) { return i; };
      EXPECT_FALSE(write_sets(table, table.count(), forwards, out, threads, sets_per_block));
      const std::string written = cutting.str();
      EXPECT_LE(written.size(), last_set);
      EXPECT_EQ(written, input.substr(0, written.size()));
      EXPECT_TRUE(written.empty() || written.ends_with(iss2));
    }
  }
}

}  // namespace
}  // namespace elemsift::elements
