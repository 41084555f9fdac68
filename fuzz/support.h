#pragma once

// What both fuzz targets use: checks on what the program writes, written apart from the
// program's own code so that a fault in one is not mirrored in the other, and a whole run of the
// program on files.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"

namespace elemsift::fuzzing {

// Stops the run with a message when `ok` is false; libFuzzer then keeps the input.
inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

inline bool checksum_correct(std::string_view line) {
  if (line.size() < 69) return false;
  int sum = 0;
  for (std::size_t i = 0; i < 68; ++i) {
    if (line[i] >= '0' && line[i] <= '9') sum += line[i] - '0';
    if (line[i] == '-') sum += 1;
  }
  return line[68] == '0' + sum % 10;
}

// Returns `line` as the keps file holds it: with a line end, added when it was read without one.
inline std::string as_written(std::string line) {
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True when `line1` and `line2` form a valid pair: same catalogue field (case aside), the first
// "U" of line 1 in column 8, both checksums right.
inline bool valid_pair(std::string_view line1, std::string_view line2) {
  if (line1.size() < 69 || line2.size() < 69) return false;
  for (std::size_t i = 2; i < 7; ++i) {
    if (upper(line1[i]) != upper(line2[i])) return false;
  }
  if (line1.find('U') != 7) return false;
  return checksum_correct(line1) && checksum_correct(line2);
}

inline bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

struct run_result {
  int status;
  std::string out, err, keps;
};

// The folder of this process's runs: removed when the fuzzer ends at its time or run limit, and
// kept, with the files of the last run, when a check or a crash stops it.
class run_folder {
 public:
  run_folder()
      : path_(std::filesystem::temp_directory_path() /
              ("elemsift_fuzz_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~run_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  run_folder(const run_folder&) = delete;
  run_folder& operator=(const run_folder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs the whole program on `input` and, when given, `names`, written to files in a folder of
// this process; the keps file is "<none>" when the run left none.
inline run_result run_program(const std::string& input, const std::optional<std::string>& names) {
  static const run_folder folder;
  const std::filesystem::path& dir = folder.path();
  const std::string in = (dir / "in.txt").string(), keps = (dir / "keps.txt").string(),
                    list = (dir / "names.txt").string();
  std::filesystem::remove(keps);
  std::ofstream(in, std::ios::binary) << input;
  std::vector<std::string_view> args{in, keps};
  if (names) {
    std::ofstream(list, std::ios::binary) << *names;
    args.push_back(list);
  }
  std::ostringstream out, err;
  const int status = app::run(args, out, err);
  std::string written = "<none>";
  if (std::filesystem::exists(keps)) {
    std::ifstream file(keps, std::ios::binary);
    written.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return {status, out.str(), err.str(), written};
}

// Checks a whole run against the model's keps file and count, and that the same run with CRLF
// line ends gives the same.
inline void check_whole_run(const run_result& run, const run_result& crlf, bool any_sets,
                            const std::string& keps, std::size_t count) {
  if (!any_sets) {
    require(run.status == 1 && run.keps == "<none>", "no sets, yet a keps file");
  } else {
    require(run.status == 0 && run.err.empty(), "run with sets failed");
    require(run.keps == keps, "keps file differs from the model's");
    const std::string summary =
        " has been succesfully created (" + std::to_string(count) + " elements).\n";
    require(run.out.size() >= summary.size() &&
                run.out.compare(run.out.size() - summary.size(), summary.size(), summary) == 0,
            "summary does not count the sets written");
  }
  require(crlf.status == run.status && crlf.out == run.out && crlf.keps == run.keps,
          "CRLF run differs");
}

}  // namespace elemsift::fuzzing
