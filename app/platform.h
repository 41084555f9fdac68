#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

// What differs between the platforms the program is built for: app/platform_posix.cc and
// app/platform_win32.cc. The tests take their platform-dependent expectations from here too.
namespace elemsift::app {

#ifdef _WIN32
// `text`, a zero-terminated UTF-16 string, in UTF-8: how the program holds the command line's
// file names on Windows. A lone surrogate, which a Windows file name may hold, goes in as the
// three bytes of its own code point (as WTF-8 has it), so no two names come out alike, and such
// a name then names no file (elements::file_path).
std::string utf8_of(const wchar_t* text);
#endif

// True when both files exist and are one, under whatever names: the same file of the same
// volume (device), found by opening each.
bool same_existing_file(std::string_view a, std::string_view b);

// True when `stream` goes to a terminal, where the user waits to see each message.
bool is_terminal(std::FILE* stream);

// What a line end ('\n') written in text mode becomes in the file: the keps file, standard output
// and standard error are all written in text mode.
extern const std::string_view text_line_end;

// The box-drawing horizontal line character in the console's character set.
extern const std::string_view rule_character;

// Opens the null device in the place of each of standard input, output and error that is
// closed, so that no file the run opens takes that place. Returns true when standard output was
// closed.
bool hold_closed_standard_streams();

// Makes a write past the file size limit fail like any other write, instead of ending the
// process.
void let_writes_fail_past_size_limit();

// Where the process's address space is limited, lets every thread allocate from one memory pool
// of the C library, where it would give each thread a pool of its own, unless the user's
// environment chooses otherwise.
void fit_memory_pools_to_address_limit();

// The bytes of the keps file held before they are written.
inline constexpr std::size_t keps_buffer_size = 1 << 20;

// The keps file as the program writes it, in text mode: a stream buffer over the open file.
// Destroyed unclosed, it keeps what was written to it, what it buffered too.
class keps_file {
 public:
  virtual ~keps_file() = default;
  virtual std::streambuf& buffer() = 0;
  // Writes out what is buffered and closes the file; false when a write or the close failed.
  virtual bool close() = 0;
};

// Creates `name`, or opens it where it exists, as the keps file; null when it cannot be opened
// for writing. An existing file is emptied on POSIX systems only as its first bytes are written,
// or at close(), so that a keps file given up before (destroyed unclosed) keeps its old bytes; on
// Windows at once.
std::unique_ptr<keps_file> open_keps_file(const std::string& name);

}  // namespace elemsift::app
