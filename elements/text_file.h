#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Reading text files. Every file is read as text the same way on every platform: each carriage
// return byte is dropped and the first Ctrl-Z byte (0x1A) ends the file, so a file with CRLF line
// ends reads exactly like one with LF. Lines are then taken in read units of at most 84 bytes.
namespace elemsift::elements {

// Most bytes that one line read takes, its line end included. The rest of a longer line is left
// for the next read.
constexpr std::size_t read_unit = 84;

// Frees the bytes of a text buffer: a heap block, or a mapping of `mapped` bytes of a file.
struct text_storage_release {
  std::size_t mapped = 0;
  void operator()(char* data) const;
};
using text_storage = std::unique_ptr<char[], text_storage_release>;

// Returns an uninitialised heap block of `size` bytes (at least one).
text_storage allocate_text_storage(std::size_t size);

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

// Reads `stream` to its end as text; nullopt on a read error. `size_hint` sizes the first
// buffer (0 when unknown).
std::optional<text_buffer> read_text_stream(std::FILE* stream, std::size_t size_hint);

// Where the text-mode rules change `data[0, size)`: `size` is cut at the first Ctrl-Z, and
// `first_cr` is the first carriage return before it (`size` when there is none). A large text is
// searched on several threads.
struct text_mode_marks {
  std::size_t size;
  std::size_t first_cr;
};
text_mode_marks find_text_mode_marks(const char* data, std::size_t size);

// Drops the carriage returns of `data[0, marks.size)` in place; returns the size that remains.
std::size_t drop_carriage_returns(char* data, text_mode_marks marks);

// Drops the carriage returns of `data[0, size)` in place and cuts it at the first Ctrl-Z;
// returns the size that remains.
inline std::size_t apply_text_mode(char* data, std::size_t size) {
  return drop_carriage_returns(data, find_text_mode_marks(data, size));
}

// Returns the end of the line read that starts at `pos` in `text`: just past the next line end,
// but no more than read_unit bytes on, nor past the end of `text`.
std::size_t read_end(std::string_view text, std::size_t pos);

// Takes the lines of a text one read unit at a time, front to back.
class line_reader {
 public:
  explicit line_reader(std::string_view text) : text_(text) {}

  // Returns the next line read, or nullopt once the text is used up.
  std::optional<std::string_view> next() {
    if (pos_ >= text_.size()) return std::nullopt;
    const std::size_t end = read_end(text_, pos_);
    const std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end;
    return line;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace elemsift::elements
