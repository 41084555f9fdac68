#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/platform.h"
#include "tests/platform.h"
#include "tests/run_cases.h"
#include "tests/temp_dir.h"

namespace elemsift::testing {
namespace {

// The binary under test: $ELEMSIFT when set, else the one this build made.
std::string binary() {
  const char* chosen = std::getenv("ELEMSIFT");
  return std::filesystem::path(chosen ? chosen : ELEMSIFT_BINARY).make_preferred().string();
}

// The command line that runs the binary with `args`.
std::string binary_command(const std::vector<std::string>& args) {
  std::string command = shell_quoted(binary());
  for (const std::string& a : args) command.append(" ").append(shell_quoted(a));
  return command;
}

// The console streams are the process's own, written in text mode.
TEST_P(whole_run, binary) {
  const temp_dir captures("captures");
  check_run_case(
      this_case(),
      [&](const std::vector<std::string>& args, const std::filesystem::path& dir) {
        return run_in_shell(binary_command(args), dir, captures.path());
      },
      app::text_line_end);
}

bool under_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// Does a run that cannot get the memory it needs say so, with status 1, instead of crashing?
TEST(binary, reports_running_out_of_memory) {
  if (lacks::resource_limits) GTEST_SKIP() << lacks::resource_limits;
  if (under_address_sanitizer() || std::getenv("ELEMSIFT")) {
    GTEST_SKIP() << "needs the plain binary: the memory limit would stop the checking tools";
  }
  const temp_dir dir;
  dir.write("in.txt", std::string(64 << 20, '\n'));
  const run_outcome got =
      run_in_shell("ulimit -v 40000; " + binary_command({dir / "in.txt", dir / "out.txt"}), {},
                   dir.path());
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "\nError: not enough memory\a\n");
  EXPECT_EQ(read_file(dir / "out.txt"), "<missing>");
}

}  // namespace
}  // namespace elemsift::testing
