#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Whole runs of the program, each with the files it finds, its command line and all it must
// leave behind. The same table is run in-process and against the built binary.
namespace elemsift::testing {

// A file, folder or link laid down in the run's folder before the run.
struct laid_file {
  enum kind_type { file, folder, symlink, hardlink };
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
  std::string out;
  std::string err = {};
  // Files expected afterwards ("<missing>" for none). Every file laid down and not listed here
  // must be unchanged.
  std::vector<std::pair<std::string, std::string>> after = {};
};

// Returns the table of whole-run cases.
const std::vector<run_case>& run_cases();

struct run_outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the program with `args` in the folder `dir`.
using run_function = std::function<run_outcome(const std::vector<std::string>& args,
                                               const std::filesystem::path& dir)>;

// Runs every case with `run` and checks all it leaves behind.
void check_run_cases(const run_function& run);

// The exact usage screen.
std::string usage_screen();

}  // namespace elemsift::testing
