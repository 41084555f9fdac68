#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Text files held whole in memory. Every file is read as text the same way on every platform:
// each carriage return byte is dropped and the first Ctrl-Z byte (0x1A) ends the file, so a file
// with CRLF line ends reads exactly like one with LF.
namespace elemsift::elements {

// Frees the bytes of a text buffer: a heap block, or a mapping of `mapped` bytes of a file.
struct text_storage_release {
  std::size_t mapped = 0;
  void operator()(char* data) const;
};
using text_storage = std::unique_ptr<char[], text_storage_release>;

// The contents of one text file, held whole in memory after the text-mode rules were applied.
class text_buffer {
 public:
  text_buffer() = default;
  // Copies `raw` and applies the text-mode rules to the copy.
  explicit text_buffer(std::string_view raw);
  // Takes `data`, whose first `size` bytes already follow the text-mode rules.
  text_buffer(text_storage data, std::size_t size) : data_(std::move(data)), size_(size) {}

  std::string_view view() const { return {data_.get(), size_}; }

 private:
  text_storage data_;
  std::size_t size_ = 0;
};

// Reads the whole file at `path` as text. Returns nullopt when the file cannot be opened or
// cannot be read to its end (a directory, a read error): such a file is never taken for a shorter
// one. A large regular file may be mapped rather than copied; should its bytes become unreadable
// later in the run (the file cut short by another program, a disk error), `lost_message` is
// written to standard error and the process ends with status 1.
std::optional<text_buffer> load_text_file(const std::string& path, std::string_view lost_message);

}  // namespace elemsift::elements
