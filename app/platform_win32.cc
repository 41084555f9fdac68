#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/platform.h"
#include "elements/text_file.h"

namespace elemsift::app {

std::string utf8_of(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.pop_back();  // the terminating zero
  return utf8;
}

// A console, which answers for its mode; the C library's _isatty also says yes for any other
// character device, NUL among them, where the log would then be written a message at a time.
bool is_terminal(std::FILE* stream) {
  DWORD mode = 0;
  const intptr_t handle = ::_get_osfhandle(::_fileno(stream));
  return handle != -1 && ::GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

// Text mode writes each line end as carriage return and line feed, as Windows text files have it.
constinit const std::string_view text_line_end = "\r\n";

// The horizontal line of code page 437.
constinit const std::string_view rule_character = "\xc4";

// The console log and the messages go through the C streams, never by descriptor number, so a
// file opened later cannot take a closed stream's place; a closed standard output has no
// descriptor and counts as one that cannot be written.
bool hold_closed_standard_streams() { return ::_fileno(stdout) < 0; }

// There is no file size signal here: such a write fails like any other.
void let_writes_fail_past_size_limit() {}

// The process's heap is one pool already.
void fit_memory_pools_to_address_limit() {}

namespace {

// The keps file's line ends are chosen here: it is opened in text mode, so each stored line end
// goes out as text_line_end, CR LF.
constexpr std::ios::openmode keps_mode = std::ios::out | std::ios::trunc;

class text_keps_file final : public keps_file {
 public:
  bool open(const std::string& name) {
    file_.pubsetbuf(buffer_.get(), keps_buffer_size);
    const std::filesystem::path path = elements::file_path(name);
    return !path.empty() && file_.open(path, keps_mode) != nullptr;
  }
  std::streambuf& buffer() override { return file_; }
  bool close() override { return file_.close() != nullptr; }

 private:
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(keps_buffer_size);
  std::filebuf file_;
};

}  // namespace

std::unique_ptr<keps_file> open_keps_file(const std::string& name) {
  auto file = std::make_unique<text_keps_file>();
  if (!file->open(name)) return nullptr;
  return file;
}

}  // namespace elemsift::app
