#pragma once

#include <cstddef>
#include <filesystem>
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

// The contents of one text file, held whole in memory; the text-mode rules are applied, or, for
// a buffer whose reader looks for the bytes they change itself, may still be pending.
class text_buffer {
 public:
  text_buffer() = default;
  // Copies `raw` and applies the text-mode rules to the copy.
  explicit text_buffer(std::string_view raw);
  // Takes `data`, whose first `size` bytes already follow the text-mode rules, or, with
  // `pending`, are yet to.
  text_buffer(text_storage data, std::size_t size, bool pending = false)
      : data_(std::move(data)), size_(size), pending_(pending) {}

  // Copies `raw` and leaves the text-mode rules pending.
  static text_buffer pending_copy(std::string_view raw);

  // The text; while the text-mode rules are pending, the bytes as the file holds them.
  std::string_view view() const { return {data_.get(), size_}; }

  // True while the text-mode rules are pending: a carriage return or a Ctrl-Z in view() means
  // that they change the text.
  bool text_mode_pending() const { return pending_; }

  // Applies the text-mode rules, if pending.
  void apply_text_mode();

  // True once bytes of a mapped file became unreadable during the run, or the file became
  // shorter than its mapping (see load_text_file()): such bytes, and every lost page after them,
  // read as zeros since.
  bool lost() const;

 private:
  text_storage data_;
  std::size_t size_ = 0;
  bool pending_ = false;
};

// Reads the whole file at `path` as text. Returns nullopt when the file cannot be opened or
// cannot be read to its end (a directory, a read error): such a file is never taken for a shorter
// one. A large regular file may be mapped rather than copied; should its bytes become unreadable
// later in the run (the file cut short by another program, a disk error), they and the bytes
// after them read as zeros from then on, and lost() tells so, as it tells of a file that became
// shorter within its last page, whose bytes past the new end read as zeros too: whatever reads
// the text checks it before it trusts what it read. Where the zeros cannot be put in place of
// lost pages, `lost_message` is written to standard error and the process ends with status 1 at
// once. The file stays open while it is mapped.
// With `leave_text_mode_pending`, a file that is mapped is left as the file holds it, for a reader
// that finds carriage returns and Ctrl-Z in the same pass as the bytes it looks for (the
// scanner); the rules are then pending.
std::optional<text_buffer> load_text_file(const std::string& path, std::string_view lost_message,
                                          bool leave_text_mode_pending = false);

// The file that `name` names, as the program holds file names: the bytes of the command line on
// POSIX systems, UTF-8 on Windows, where the command line is read in UTF-16 (see app/main.cc).
// Every file the program opens or compares is named through here. A name that is not UTF-8 on
// Windows names no file: an empty path.
std::filesystem::path file_path(std::string_view name);

// True once any mapped file that is still loaded became unreadable in part or shorter
// (text_buffer::lost()); asks the system for each file's size.
bool mapped_text_lost();

// The same without asking for sizes: true once a mapped file lost whole pages. Cheap enough to
// ask as often as every few pages of a scan.
bool mapped_pages_lost();

}  // namespace elemsift::elements
