#include <process.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/platform.h"
#include "tests/temp_dir.h"

namespace elemsift::testing {

// cmd.exe passes a double-quoted word on as it is, but for "%", which it expands; the program's
// start-up code then reads the backslashes before a double quote as escapes. No test needs a
// double quote or "%" in a word, so they are refused rather than mangled.
std::string shell_quoted(const std::string& word) {
  if (word.find_first_of("\"%") != std::string::npos) {
    throw std::invalid_argument("no way to quote for cmd.exe: " + word);
  }
  std::string quoted = "\"" + word;
  // Backslashes at the end would escape the closing quote: doubled, they stand for themselves.
  const std::size_t kept = word.find_last_not_of('\\');
  quoted.append(word.size() - (kept == std::string::npos ? 0 : kept + 1), '\\');
  return quoted + "\"";
}

run_outcome run_in_shell(const std::string& command, const std::filesystem::path& dir,
                         const std::filesystem::path& captures) {
  std::string line;
  if (!dir.empty()) line = "cd /d " + shell_quoted(dir.string()) + " && ";
  line += command + " >" + shell_quoted((captures / "stdout").string()) + " 2>" +
          shell_quoted((captures / "stderr").string());
  // cmd.exe /c drops the first and the last double quote of a line that starts with one: the
  // outer pair added here. The line goes in UTF-16, as a Windows shell passes a command line on:
  // its file names in UTF-8, as the program holds them.
  line = "\"" + line + "\"";
  std::wstring wide(line.size() + 1, L'\0');
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(),
                                         static_cast<int>(wide.size()));
  if (size <= 0) throw std::invalid_argument("not UTF-8: " + line);
  const int status = ::_wsystem(wide.c_str());
  return {status, read_file(captures / "stdout"), read_file(captures / "stderr")};
}

int process_id() { return ::_getpid(); }

std::uintmax_t allocated_bytes(const std::filesystem::path&) { return 0; }

std::string one_cpu_prefix() { return {}; }

bool make_fifo(const std::filesystem::path&) { return false; }

const char* const null_device = "NUL";

const bool windows_file_names = true;

const bool read_only_binds_everyone = true;

namespace lacks {
const char* const symbolic_links = "Windows lets only privileged users make symbolic links";
const char* const full_device = "Windows has no /dev/full";
const char* const resource_limits = "Windows has no ulimit";
const char* const fifos = "Windows has no FIFOs";
const char* const mapped_input = "the Windows build reads its input into memory, it maps none";
const char* const allocation_sizes = "the Windows build asks for no room ahead of its writes";
const char* const groff = "groff is not part of Windows";
const char* const random_device = "Windows has no /dev/urandom";
const char* const closed_streams = "cmd.exe cannot start a program with a standard stream closed";
const char* const pipe_signal =
    "Windows has no SIGPIPE: a write to a pipe without reader just fails";
const char* const cpu_pinning = "cmd.exe holds no command to chosen CPUs";
}  // namespace lacks

}  // namespace elemsift::testing
