/*
 * Starts commands through sh, asks the system for disk usage and the CPU mask, and makes FIFOs,
 * all with POSIX calls. run_in_shell builds one shell line from quoted paths, waits for it to end
 * and reads both capture files back.
 */
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/platform.h"
#include "tests/temp_dir.h"

namespace elemsift::testing {

// Single quotes keep everything but a single quote as it is, so that one closes them, adds an
// escaped quote and opens them again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

run_outcome run_in_shell(const std::string& command, const std::filesystem::path& dir,
                         const std::filesystem::path& captures) {
  std::string line;
  if (!dir.empty()) line = "cd " + shell_quoted(dir.string()) + " && ";
  // The braces make the redirections cover the whole of a compound command. They are opened after
  // the cd, so with a `dir` a relative `captures` would be looked up inside it.
  line += "{ " + command + "; } >" + shell_quoted((captures / "stdout").string()) + " 2>" +
          shell_quoted((captures / "stderr").string());
  const int raw = std::system(line.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(captures / "stdout"),
          read_file(captures / "stderr")};
}

int process_id() { return static_cast<int>(::getpid()); }

std::uintmax_t allocated_bytes(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  // On Linux st_blocks counts units of 512 bytes: 8 blocks are 4,096 bytes.
  return static_cast<std::uintmax_t>(status.st_blocks) * 512;
}

std::string one_cpu_prefix() {
#ifdef __linux__
  static const bool has_taskset = std::system("command -v taskset >/dev/null 2>&1") == 0;
  if (!has_taskset) return {};
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      // The lowest CPU in the mask; the space at the end lets the command follow directly.
      if (CPU_ISSET(cpu, &cpus)) return "taskset -c " + std::to_string(cpu) + " ";
    }
  }
#endif
  return {};
}

bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

const char* const null_device = "/dev/null";

const bool windows_file_names = false;

const bool read_only_binds_everyone = false;

namespace lacks {
const char* const symbolic_links = nullptr;
const char* const full_device = nullptr;
const char* const resource_limits = nullptr;
const char* const fifos = nullptr;
const char* const mapped_input = nullptr;
const char* const allocation_sizes = nullptr;
const char* const groff = nullptr;
const char* const random_device = nullptr;
const char* const closed_streams = nullptr;
const char* const pipe_signal = nullptr;
#ifdef __linux__
const char* const cpu_pinning = nullptr;
#else
const char* const cpu_pinning = "taskset is a Linux command";
#endif
}  // namespace lacks

}  // namespace elemsift::testing
