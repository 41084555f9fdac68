#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform.h"
#include "elements/text_file.h"

namespace elemsift::app {

std::string utf8_of(const wchar_t* text) {
  std::string utf8;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    char32_t c = static_cast<char16_t>(*p);
    const char32_t next = static_cast<char16_t>(p[1]);
    if (c >= 0xd800 && c < 0xdc00 && next >= 0xdc00 && next < 0xe000) {
      c = 0x10000 + ((c - 0xd800) << 10) + (next - 0xdc00);
      ++p;
    }
    const auto byte = [&utf8](char32_t bits) { utf8.push_back(static_cast<char>(bits)); };
    if (c < 0x80) {
      byte(c);
    } else if (c < 0x800) {
      byte(0xc0 | c >> 6);
      byte(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      byte(0xe0 | c >> 12);
      byte(0x80 | (c >> 6 & 0x3f));
      byte(0x80 | (c & 0x3f));
    } else {
      byte(0xf0 | c >> 18);
      byte(0x80 | (c >> 12 & 0x3f));
      byte(0x80 | (c >> 6 & 0x3f));
      byte(0x80 | (c & 0x3f));
    }
  }
  return utf8;
}

namespace {

// What tells a file from every other: its volume and its number there.
struct file_identity {
  DWORD volume, index_high, index_low;
  bool operator==(const file_identity&) const = default;
};

std::optional<file_identity> identity_of(std::string_view name) {
  const std::filesystem::path path = elements::file_path(name);
  if (path.empty()) return std::nullopt;
  // Neither read nor written, and shared whole: only asked who it is. A folder opens too.
  const HANDLE file =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  if (!known) return std::nullopt;
  return file_identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

// By handle, not by the C library's stat, whose device number is a drive letter's: for a path
// such as \\?\Z:\in.txt it is that of the current drive, so the same file seen from another
// drive looked like another file.
bool same_existing_file(std::string_view a, std::string_view b) {
  const std::optional<file_identity> first = identity_of(a);
  return first && first == identity_of(b);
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
