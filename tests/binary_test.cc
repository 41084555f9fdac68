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

std::string quoted(const std::string& text) {
  std::string q(1, '\'');
  q.append(text).push_back('\'');
  return q;
}

TEST(binary, handles_every_whole_run_case) {
  const temp_dir captures;
  check_run_cases([&](const std::vector<std::string>& args, const std::filesystem::path& dir) {
    std::string command = "cd ";
    command.append(quoted(dir.string())).append(" && ").append(quoted(binary()));
    for (const std::string& a : args) command.append(" ").append(quoted(a));
    command.append(" >").append(quoted(captures / "stdout"));
    command.append(" 2>").append(quoted(captures / "stderr"));
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run_outcome{status, read_file(captures / "stdout"), read_file(captures / "stderr")};
  });
}

}  // namespace
}  // namespace elemsift::testing
