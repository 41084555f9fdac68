#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/run_cases.h"
#include "tests/temp_dir.h"

namespace elemsift::testing {
namespace {

// The binary under test: $ELEMSIFT when set, else the one this build made.
std::string binary() {
  const char* chosen = std::getenv("ELEMSIFT");
  return chosen ? chosen : ELEMSIFT_BINARY;
}

std::string shell_quoted(const std::string& text) {
  std::string q(1, '\'');
  q.append(text).push_back('\'');
  return q;
}

TEST(binary, handles_every_whole_run_case) {
  const temp_dir captures;
  check_run_cases([&](const std::vector<std::string>& args, const std::filesystem::path& dir) {
    std::string command = "cd ";
    command.append(shell_quoted(dir.string())).append(" && ").append(shell_quoted(binary()));
    for (const std::string& a : args) command.append(" ").append(shell_quoted(a));
    command.append(" >").append(shell_quoted(captures / "stdout"));
    command.append(" 2>").append(shell_quoted(captures / "stderr"));
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run_outcome{status, read_file(captures / "stdout"), read_file(captures / "stderr")};
  });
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
  if (under_address_sanitizer() || std::getenv("ELEMSIFT")) {
    GTEST_SKIP() << "needs the plain binary: the memory limit would stop the checking tools";
  }
  const temp_dir dir;
  dir.write("in.txt", std::string(64 << 20, '\n'));
  std::string command = "ulimit -v 40000; ";
  command.append(shell_quoted(binary())).append(" ").append(shell_quoted(dir / "in.txt"));
  command.append(" ").append(shell_quoted(dir / "out.txt")).append(" >").append(shell_quoted(dir / "stdout"));
  command.append(" 2>").append(shell_quoted(dir / "stderr"));
  const int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
  EXPECT_EQ(read_file(dir / "stdout"), "");
  EXPECT_EQ(read_file(dir / "stderr"), "\nError: not enough memory\a\n");
  EXPECT_EQ(read_file(dir / "out.txt"), "<missing>");
}

}  // namespace
}  // namespace elemsift::testing
