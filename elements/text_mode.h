#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>

#include "elements/text_file.h"

// The text-mode rules applied to bytes in memory, and the reading that the text file loaders
// share. Only the loaders include this header.
namespace elemsift::elements {

// Returns an uninitialised heap block of `size` bytes (at least one).
text_storage allocate_text_storage(std::size_t size);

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

}  // namespace elemsift::elements
