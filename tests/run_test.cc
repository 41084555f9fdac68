#include "app/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "app/platform.h"
#include "tests/fixtures.h"
#include "tests/run_cases.h"
#include "tests/temp_dir.h"

namespace elemsift::testing {
namespace {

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

}  // namespace
}  // namespace elemsift::testing
