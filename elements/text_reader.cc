/*
 * Loads a file through the C library and reduces it to text in place: load_text_file() collects
 * the raw bytes, and the text_buffer it returns cuts and compacts them as it is constructed.
 * Ctrl-Z is looked for only then, so a stream is read to its end first. read_end() works on text
 * already held and bounds a single read of it.
 */
#include "elements/text_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace elemsift::elements {
namespace {

constexpr char ctrl_z = '\x1a';
constexpr std::size_t unknown_size_start = 64 * 1024;

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

text_buffer::text_buffer(std::string_view raw)
    : data_(std::make_unique_for_overwrite<char[]>(raw.size() + 1)) {
  if (!raw.empty()) std::memcpy(data_.get(), raw.data(), raw.size());
  size_ = apply_text_mode(data_.get(), raw.size());
}

// Members are initialised in the order of their declaration, so data_ must be declared before
// size_, whose initialiser reads the bytes through data_ once `data` has been moved from.
text_buffer::text_buffer(std::unique_ptr<char[]> data, std::size_t size)
    : data_(std::move(data)), size_(apply_text_mode(data_.get(), size)) {}

std::optional<text_buffer> load_text_file(const std::string& path) {
  std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;

  // A regular file is read in one go into a buffer of its size; anything else (a pipe, a
  // device) grows the buffer as it comes. One byte more than the size lets the read see the end.
  std::error_code ec;
  const auto hinted = std::filesystem::file_size(path, ec);
  std::size_t capacity = ec ? unknown_size_start : static_cast<std::size_t>(hinted) + 1;
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      const std::size_t grown = capacity * 2;
      auto bigger = std::make_unique_for_overwrite<char[]>(grown);
      std::memcpy(bigger.get(), data.get(), size);
      data = std::move(bigger);
      capacity = grown;
    }
    const std::size_t wanted = capacity - size;
    const std::size_t got = std::fread(data.get() + size, 1, wanted, file.get());
    size += got;
    // fread() returns fewer bytes than wanted only at the end or on an error, and ferror() tells
    // which. A file of 100 bytes has room for 101 and ends here on the first pass; one that has
    // grown since fills the buffer and goes round again.
    if (got < wanted) {
      if (std::ferror(file.get())) return std::nullopt;
      break;
    }
  }
  return text_buffer(std::move(data), size);
}

std::size_t apply_text_mode(char* data, std::size_t size) {
  if (const void* z = std::memchr(data, ctrl_z, size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(z) - data);
  }
  char* const end = data + size;
  char* out = static_cast<char*>(std::memchr(data, '\r', size));
  if (out == nullptr) return size;
  const char* in = out + 1;
  while (in < end) {
    const char* cr = static_cast<const char*>(std::memchr(in, '\r', end - in));
    const char* stop = cr ? cr : end;
    // Of two carriage returns in a row, the second gives an empty move: "a\r\r\nb" moves 0 bytes,
    // then 2, and leaves "a\nb".
    std::memmove(out, in, stop - in);
    out += stop - in;
    in = stop + 1;
  }
  return static_cast<std::size_t>(out - data);
}

// Ends just past the first line feed within read_unit bytes of `pos`, or at the limit when there
// is none, so a long line is split. `pos` must not exceed text.size(), or `limit - pos` wraps
// around; at the very end the result is `pos` itself.
std::size_t read_end(std::string_view text, std::size_t pos) {
  const std::size_t limit = std::min(text.size(), pos + read_unit);
  const void* nl = std::memchr(text.data() + pos, '\n', limit - pos);
  return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : limit;
}

}  // namespace elemsift::elements
