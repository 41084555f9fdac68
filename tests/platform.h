#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// What the tests do differently on each platform: tests/platform_posix.cc and
// tests/platform_win32.cc. What the program itself writes differently (line ends, the rule
// character) the tests take from app/platform.h.
namespace elemsift::testing {

// How a command ended, with all it wrote.
struct run_outcome {
  int status;  // the exit status; -1 when the process did not end by itself
  std::string out;
  std::string err;
};

// `word` quoted as one argument of a command line for the platform's shell (sh; cmd.exe on
// Windows).
std::string shell_quoted(const std::string& word);

// Runs `command` through the platform's shell in the folder `dir` (the current one when `dir` is
// empty), with its standard output and standard error caught in files in the folder `captures`.
run_outcome run_in_shell(const std::string& command, const std::filesystem::path& dir,
                         const std::filesystem::path& captures);

// This process's id, which keeps apart the folders of test processes run at the same time.
int process_id();

// The room on the disk that the file at `path` holds, in bytes; 0 where the system does not
// tell (see lacks::allocation_sizes).
std::uintmax_t allocated_bytes(const std::filesystem::path& path);

// The start of a command line that runs the rest of it on a single CPU of those this process may
// use (see lacks::cpu_pinning); empty where taskset is missing or the system does not tell.
std::string one_cpu_prefix();

// Makes a FIFO at `path`; false when that fails.
bool make_fifo(const std::filesystem::path& path);

// The name of the device that takes every byte and keeps none: /dev/null, NUL.
extern const char* const null_device;

// True where file names follow the rules of Windows: "\" separates folders, a drive letter may
// lead, and the case of letters and trailing dots do not count.
extern const bool windows_file_names;

// True where a read-only file refuses to be written by any user; on POSIX systems the superuser
// may write it.
extern const bool read_only_binds_everyone;

// Why a test that needs one of these cannot run on this platform; nullptr where it can.
namespace lacks {
extern const char* const symbolic_links;   // made by the test
extern const char* const full_device;      // /dev/full, where every write fails
extern const char* const resource_limits;  // ulimit
extern const char* const fifos;
extern const char* const mapped_input;  // an input mapped into memory, to cut short
extern const char* const groff;
extern const char* const random_device;     // /dev/urandom, a stream without end
extern const char* const closed_streams;    // a program started with a standard stream closed
extern const char* const pipe_signal;       // SIGPIPE, to be ignored
extern const char* const allocation_sizes;  // the room on the disk a file holds
extern const char* const cpu_pinning;       // a command held to chosen CPUs
}  // namespace lacks

}  // namespace elemsift::testing
