// Loading text files with the C library alone: every file is copied into memory.
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "elements/text_file.h"
#include "elements/text_mode.h"

namespace elemsift::elements {

void text_storage_release::operator()(char* data) const { std::free(data); }

bool make_text_writable(const text_storage&) { return true; }

bool text_buffer::lost() const { return false; }

bool mapped_text_lost() { return false; }

bool mapped_pages_lost() { return false; }

// Names reach the program in UTF-16 and are held in UTF-8, so every name of whole UTF-16
// characters comes through as it is: a name taken through the ANSI code page would have the
// characters the code page lacks replaced by look-alikes ("Ω" by "O", a full-width solidus by
// "/") and name another file. One with a lone surrogate names no file (see app::utf8_of).
std::filesystem::path file_path(std::string_view name) {
  try {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
  } catch (const std::exception&) {
    return {};
  }
}

// Every file is copied, and the text-mode rules applied as it is read.
std::optional<text_buffer> load_text_file(const std::string& path, std::string_view, bool) {
  const std::filesystem::path name = file_path(path);
  if (name.empty()) return std::nullopt;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::_wfopen(name.c_str(), L"rb"),
                                                             &std::fclose);
  if (!file) return std::nullopt;
  // Read by descriptor, which gives a pipe's bytes as they come; only a file's size is known.
  const int fd = ::_fileno(file.get());
  struct _stati64 status;
  const bool sized = ::_fstati64(fd, &status) == 0 && (status.st_mode & _S_IFREG) != 0;
  const auto read_some = [fd](char* into, std::size_t wanted) -> std::ptrdiff_t {
    return ::_read(fd, into, static_cast<unsigned>(std::min<std::size_t>(wanted, INT_MAX)));
  };
  return read_text_stream(read_some,
                          sized ? size_to_hold(static_cast<std::uint64_t>(status.st_size)) : 0);
}

}  // namespace elemsift::elements
