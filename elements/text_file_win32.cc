// Loading text files with the C library alone: every file is copied into memory.
#include <io.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "elements/text_file.h"
#include "elements/text_mode.h"

namespace elemsift::elements {

void text_storage_release::operator()(char* data) const { std::free(data); }

bool make_text_writable(const text_storage&) { return true; }

bool text_buffer::lost() const { return false; }

bool mapped_text_lost() { return false; }

bool mapped_pages_lost() { return false; }

// Every file is copied, and the text-mode rules applied as it is read.
std::optional<text_buffer> load_text_file(const std::string& path, std::string_view, bool) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) return std::nullopt;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // Read by descriptor, which gives a pipe's bytes as they come.
  const int fd = ::_fileno(file.get());
  const auto read_some = [fd](char* into, std::size_t wanted) -> std::ptrdiff_t {
    return ::_read(fd, into, static_cast<unsigned>(std::min<std::size_t>(wanted, INT_MAX)));
  };
  return read_text_stream(read_some, ec ? 0 : static_cast<std::size_t>(size));
}

}  // namespace elemsift::elements
