#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/platform.h"

// Whole runs of the program, each with the files it finds, its command line and all it must
// leave behind. The same table is run in-process and against the built binary.
namespace elemsift::testing {

// A file, folder or link laid down in the run's folder before the run.
struct laid_file {
  enum kind_type { file, read_only_file, folder, symlink, hardlink };
  std::string name;
  std::string bytes;  // contents of a file; target of a link
  kind_type kind = file;
};

struct run_case {
  const char* question;
  std::vector<laid_file> files = {};
  // Arguments; "@/" at the start of one stands for the run's folder as an absolute path.
  std::vector<std::string> args = {};
  int status;
  // What the run writes on standard output and standard error, each line end as "\n".
  std::string out;
  std::string err = {};
  // Files expected afterwards ("<missing>" for none), each line end as "\n". Every file laid
  // down and not listed here must be unchanged.
  std::vector<std::pair<std::string, std::string>> after = {};
  // Why the case cannot run on this platform (one of `lacks`); nullptr where it can.
  const char* lacking = nullptr;
};

// Returns the table of whole-run cases for this platform.
const std::vector<run_case>& run_cases();

// Runs the program with `args` in the folder `dir`.
using run_function = std::function<run_outcome(const std::vector<std::string>& args,
                                               const std::filesystem::path& dir)>;

// Runs `c` with `run` and checks all it leaves behind. The keps file is expected with the
// platform's text line ends, standard output and standard error with `console_line_end`.
void check_run_case(const run_case& c, const run_function& run, std::string_view console_line_end);

// Each whole-run case as a test of its own, named after its question and skipped where the
// platform lacks what it needs. The parameter is the case's place in the table.
class whole_run : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override;
  const run_case& this_case() const { return run_cases()[GetParam()]; }
};

// The exact usage screen, each line end as "\n".
std::string usage_screen();

}  // namespace elemsift::testing
