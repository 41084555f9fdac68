#include "app/run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "app/platform.h"
#include "elements/text_file.h"
#include "tests/fixtures.h"
#include "tests/run_cases.h"
#include "tests/temp_dir.h"

namespace elemsift::testing {
namespace {

// The message that reports the file at `path` as one that cannot be opened, as `what` ("input",
// "reference"): the name in uppercase, as the program prints it.
std::string cannot_open(std::string_view what, std::string path) {
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "\nError: unable to open " + std::string(what) + " file " + path + "\a\n";
}

// The console streams are string streams here, so their line ends stay as written.
TEST_P(whole_run, in_process) {
  check_run_case(
      this_case(),
      [](const std::vector<std::string>& args, const std::filesystem::path& dir) {
        const std::filesystem::path home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        const std::vector<std::string_view> views(args.begin(), args.end());
        std::ostringstream out, err;
        const int status = app::run(views, out, err);
        std::filesystem::current_path(home);
        return run_outcome{status, out.str(), err.str()};
      },
      "\n");
}

// A stream buffer that takes no byte, as a full disk would.
class refusing_buffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// Does a log that cannot be written fail the run, once the keps file is complete?
TEST(run, reports_a_log_that_cannot_be_written) {
  const temp_dir dir;
  dir.write("in.txt", so50_set() + iss_set());
  const std::string input = dir / "in.txt", keps = dir / "out.txt";
  const std::vector<std::string_view> args = {input, keps};
  refusing_buffer refusing;
  std::ostream out(&refusing);
  std::ostringstream err;
  EXPECT_EQ(app::run(args, out, err), app::exit_failure);
  EXPECT_EQ(err.str(), "\nError: unable to write standard output\a\n");
  EXPECT_EQ(read_file(keps), with_line_end(iss_set() + so50_set(), app::text_line_end));
}

// Room a file system may hold past a file's last byte: its last block, and its own rounding.
constexpr std::uintmax_t room_slack = 64 << 10;

// Does an input rewritten in place by another program after the scan end the run as an input that
// cannot be read, leaving in the keps file only sets written as they were checked, or the old keps
// file as it was where no set was written?
TEST(run, refuses_to_write_an_input_changed_under_the_run) {
  if (lacks::mapped_input) GTEST_SKIP() << lacks::mapped_input;
  const temp_dir dir;
  std::string catalogue;
  for (int i = 0; i < 9000; ++i) {  // over 1 MiB, so that the input is mapped
    catalogue += "SAT " + std::to_string(10000 + i) + "\n" + iss1 + iss2;
  }
  const std::size_t set_bytes = catalogue.size() / 9000, changed_at = 6000 * set_bytes;
  // A long names file, every set asked for in input order three times over, is answered in
  // chunks while the sets found are written: the write stops, but every request is reported.
  std::string long_names, long_log;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 9000; ++i) {
      long_names += "SAT " + std::to_string(10000 + i) + "\n";
      long_log += "Found SAT " + std::to_string(10000 + i) + "\n";
    }
  }
  struct variant {
    const char* what;
    std::optional<std::string> names;  // none: all sets
    std::size_t most_written;          // 0: the old keps file kept
    std::string log_end;
  };
  const std::string old_keps = "the keps file of an earlier run\n";
  const variant variants[] = {
      {"all sets", std::nullopt, changed_at, ""},
      {"one request", "SAT 16000\n", 0, "Found SAT 16000\n"},
      {"many requests", long_names, changed_at, long_log},
  };
  for (const variant& v : variants) {
    SCOPED_TRACE(v.what);
    const bool with_names = v.names.has_value();
    dir.write("in.txt", catalogue);
    dir.write("names.txt", v.names.value_or(""));
    dir.write("out.txt", old_keps);
    const std::string input = dir / "in.txt", keps = dir / "out.txt", names = dir / "names.txt";
    std::vector<std::string_view> args = {input, keps};
    if (with_names) args.push_back(names);
    std::ostringstream out, err;
    const int status = app::run(args, out, err, [&] {
      // Line 1's checksum digit of set 6000, "SAT 16000", made wrong.
      std::fstream file(input, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(changed_at + 10 + 68));
      file.write("0", 1);
    });
    EXPECT_EQ(status, app::exit_failure);
    EXPECT_EQ(err.str(), cannot_open("input", input));
    const std::string written = read_file(keps);
    if (v.most_written == 0) {
      EXPECT_EQ(written, old_keps);
    } else {
      EXPECT_LE(written.size(), v.most_written);
      EXPECT_EQ(written, catalogue.substr(0, written.size()));
    }
    EXPECT_TRUE(out.str().ends_with(v.log_end));
    if (!lacks::allocation_sizes) {
      EXPECT_LE(allocated_bytes(keps), written.size() + room_slack) << "room kept past the end";
    }
  }
}

// Does an input cut short by another program after the scan end the run as an input that cannot
// be read before the keps file is opened, so that the old one is left as it was? Cut inside its
// last page, the input loses no page, and only its size tells.
TEST(run, keeps_the_old_keps_file_when_the_input_is_cut_short_after_the_scan) {
  if (lacks::mapped_input) GTEST_SKIP() << lacks::mapped_input;
  const temp_dir dir;
  std::string catalogue, names;
  constexpr int sets = 9000;
  for (int i = 0; i < sets; ++i) {  // over 1 MiB, so that the input is mapped
    catalogue += "SAT " + std::to_string(10000 + i) + "\n" + iss1 + iss2;
    names += "SAT " + std::to_string(10000 + i) + "\n";
  }
  const std::size_t set_bytes = catalogue.size() / sets;
  const struct {
    const char* what;
    std::uintmax_t size;
  } cuts[] = {{"into set 6000", 6000 * set_bytes + 50},
              {"the last line end", catalogue.size() - 1}};
  for (const auto& cut : cuts) {
    for (const bool with_names : {false, true}) {
      SCOPED_TRACE(std::string(cut.what) + (with_names ? ", all sets asked for" : ", all sets"));
      dir.write("in.txt", catalogue);
      dir.write("names.txt", names);
      dir.write("out.txt", "the keps file of an earlier run\n");
      const std::string input = dir / "in.txt", keps = dir / "out.txt";
      const std::string names_file = dir / "names.txt";
      std::vector<std::string_view> args = {input, keps};
      if (with_names) args.push_back(names_file);
      std::ostringstream out, err;
      const int status =
          app::run(args, out, err, [&] { std::filesystem::resize_file(input, cut.size); });
      EXPECT_EQ(status, app::exit_failure);
      EXPECT_EQ(err.str(), cannot_open("input", input));
      EXPECT_EQ(read_file(keps), "the keps file of an earlier run\n");
    }
  }
}

// Does a names file cut short by another program during the run end it as a names file that
// cannot be read, before the keps file is opened, with no request reported from the bytes it
// lost?
TEST(run, ends_without_reporting_lost_requests_when_the_names_file_is_cut_short) {
  if (lacks::mapped_input) GTEST_SKIP() << lacks::mapped_input;
  const temp_dir dir;
  std::string names;
  while (names.size() < (3 << 20)) names += "X\n";  // over 1 MiB, so that it is mapped
  names += "ISS (ZARYA)\n";
  dir.write("in.txt", "ISS (ZARYA)\n" + iss1 + iss2);
  dir.write("names.txt", names);
  dir.write("out.txt", "the keps file of an earlier run\n");
  const std::string input = dir / "in.txt", keps = dir / "out.txt";
  const std::string names_file = dir / "names.txt";
  const std::vector<std::string_view> args = {input, keps, names_file};
  std::ostringstream out, err;
  const int status = app::run(args, out, err, [&] {
    // Into a request: the rest of its page reads as zeros, the pages after it are lost.
    std::filesystem::resize_file(names_file, (1 << 20) + 1);
  });
  EXPECT_EQ(status, app::exit_failure);
  EXPECT_EQ(err.str(), cannot_open("reference", names_file));
  EXPECT_EQ(out.str().find('\0'), std::string::npos);
  EXPECT_EQ(read_file(keps), "the keps file of an earlier run\n");
}

// Does the keps file, for which room is asked ahead of the writes, hold no more room on the disk
// than its bytes need, however much more the run asked for?
TEST(run, gives_back_the_room_it_did_not_fill) {
  if (lacks::allocation_sizes) GTEST_SKIP() << lacks::allocation_sizes;
  const temp_dir dir;
  std::string catalogue;
  for (int i = 0; i < 20000; ++i)
    catalogue += "SAT " + std::to_string(10000 + i) + "\n" + iss1 + iss2;
  dir.write("in.txt", catalogue);
  dir.write("names.txt", "SAT 10007\nSAT 29999\n");
  for (const bool with_names : {false, true}) {
    SCOPED_TRACE(with_names ? "names file" : "all sets");
    const std::string input = dir / "in.txt", keps = dir / "out.txt", names = dir / "names.txt";
    std::vector<std::string_view> args = {input, keps};
    if (with_names) args.push_back(names);
    std::ostringstream out, err;
    ASSERT_EQ(app::run(args, out, err), app::exit_success) << err.str();
    const std::uintmax_t size = std::filesystem::file_size(keps);
    EXPECT_EQ(size, with_names ? 2 * catalogue.size() / 20000 : catalogue.size());
    EXPECT_LE(allocated_bytes(keps), size + room_slack);
  }
}

// Does a keps file left without its close, as when the run runs out of memory, keep every byte
// written to it, and give back the room asked for past them?
// The check behind the refusal of a keps file that is the input or the names file: one file
// under two names, a hard link, two files, a missing one. On Windows also a whole path (one that
// starts with \\?\ and a drive) seen from another drive, which the C library's stat took for
// another file, and names that Windows hands the program in UTF-16 with a lone surrogate, which
// must name no file that another name names.
TEST(same_existing_file, knows_one_file_under_any_name) {
  const temp_dir dir;
  dir.write("in.txt", "x\n");
  dir.write("other.txt", "x\n");
  std::filesystem::create_hard_link(dir.path() / "in.txt", dir.path() / "hard.txt");
  const std::string in = dir / "in.txt";
  EXPECT_TRUE(app::same_existing_file(in, in));
  EXPECT_TRUE(app::same_existing_file(in, (dir.path() / "." / "in.txt").string()));
  EXPECT_TRUE(app::same_existing_file(dir / "hard.txt", in));
  EXPECT_FALSE(app::same_existing_file(dir / "other.txt", in));
  EXPECT_FALSE(app::same_existing_file(dir / "missing.txt", in));
  EXPECT_FALSE(app::same_existing_file(in, dir / "missing.txt"));
#ifdef _WIN32
  const std::string whole = "\\\\?\\" + std::filesystem::absolute(in).string();
  const std::filesystem::path was = std::filesystem::current_path();
  for (const char* from : {"C:\\", "Z:\\"}) {
    std::error_code ec;
    std::filesystem::current_path(from, ec);
    if (ec) continue;
    EXPECT_TRUE(app::same_existing_file(whole, in)) << from;
    EXPECT_TRUE(app::same_existing_file(in, whole)) << from;
  }
  std::filesystem::current_path(was);

  const std::string lone = app::utf8_of(L"\xd83d.txt"), replaced = app::utf8_of(L"\xfffd.txt");
  EXPECT_EQ(lone, "\xed\xa0\xbd.txt");
  EXPECT_EQ(replaced, "\xef\xbf\xbd.txt");
  EXPECT_EQ(app::utf8_of(L"\xd83d\xde00 \x3a9.txt"), "\xf0\x9f\x98\x80 \xce\xa9.txt");
  std::ofstream(dir.path() / elements::file_path(replaced)) << "precious\n";
  const std::string folder = dir.path().string() + "\\";
  EXPECT_TRUE(app::same_existing_file(folder + replaced, folder + replaced));
  EXPECT_FALSE(app::same_existing_file(folder + lone, folder + replaced));
  const std::filesystem::path named = elements::file_path(lone);
  EXPECT_TRUE(named.empty() || named == std::filesystem::path(L"\xd83d.txt"));
#endif
}

// Is the keps file of the run before emptied only once the new one is begun: given up unwritten,
// it keeps its old bytes (Windows empties it as it opens it); closed unwritten, it is empty; once
// written, none of its old bytes are left past the new ones?
TEST(keps_file, empties_an_old_file_only_as_it_is_written) {
  const temp_dir dir;
  const std::string path = dir / "keps.txt", old_bytes(5000, 'o');
  const struct {
    const char* what;
    std::string written;
    bool closed;
    std::string expected;
  } cases[] = {
#ifdef _WIN32
      {"given up unwritten", "", false, ""},
#else
      {"given up unwritten", "", false, old_bytes},
#endif
      {"closed unwritten", "", true, ""},
      {"given up with a set buffered", "a new set", false, "a new set"},
      {"closed with a set written", "a new set", true, "a new set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("keps.txt", old_bytes);
    {
      const std::unique_ptr<app::keps_file> file = app::open_keps_file(path);
      ASSERT_TRUE(file);
      std::ostream out(&file->buffer());
      out << c.written;
      if (c.closed) {
        EXPECT_TRUE(out.flush() && file->close());
      }
    }
    EXPECT_EQ(read_file(path), c.expected);
  }
}

TEST(keps_file, keeps_what_was_written_when_left_unclosed) {
  const temp_dir dir;
  const std::string path = dir / "keps.txt";
  const std::string bytes(300000, 'x');
  {
    const std::unique_ptr<app::keps_file> file = app::open_keps_file(path);
    ASSERT_TRUE(file);
    std::ostream out(&file->buffer());
    out.write(bytes.data(), 1000);                                        // buffered
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));  // written at once
    out.write(bytes.data(), 5);                                           // buffered
    ASSERT_TRUE(out);
  }
  EXPECT_EQ(read_file(path), bytes.substr(0, 1000) + bytes + bytes.substr(0, 5));
  if (!lacks::allocation_sizes) {
    EXPECT_LE(allocated_bytes(path), bytes.size() + 1005 + room_slack);
  }
}

// Pieces of every size about the buffer's and the writes' thresholds, in an order that puts
// the large ones at every offset of the file: the file must hold every byte once, in order.
TEST(keps_file, holds_every_piece_in_order_whatever_their_sizes) {
  const temp_dir dir;
  const std::string path = dir / "keps.txt";
  std::string text(3 << 20, ' ');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i * 7 % 23);
  const std::size_t sizes[] = {1,
                               100,
                               (64 << 10) - 1,
                               64 << 10,
                               (64 << 10) + 1,
                               300000,
                               (1 << 20) - 5,
                               1 << 20,
                               (1 << 20) + 3,
                               65,
                               (2 << 20) + 7};
  std::string expected;
  {
    const std::unique_ptr<app::keps_file> file = app::open_keps_file(path);
    ASSERT_TRUE(file);
    std::ostream out(&file->buffer());
    for (int round = 0; round < 3; ++round) {
      for (std::size_t k = 0; k < std::size(sizes); ++k) {
        const std::size_t size =
            sizes[(k * 5 + static_cast<std::size_t>(round)) % std::size(sizes)];
        const std::size_t from = expected.size() % (text.size() - size);
        out.write(text.data() + from, static_cast<std::streamsize>(size));
        expected.append(text, from, size);
      }
    }
    ASSERT_TRUE(out);
    ASSERT_TRUE(file->close());
  }
  EXPECT_TRUE(read_file(path) == expected) << "the file differs from the pieces written";
}

}  // namespace
}  // namespace elemsift::testing
