#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "elements/text_file.h"

// The text-mode rules applied to bytes in memory, and the reading that the text file loaders
// share. Only the loaders include this header.
namespace elemsift::elements {

// Returns an uninitialised heap block of `size` bytes (at least one).
text_storage allocate_text_storage(std::size_t size);

// The size of a file of `bytes` bytes, as the loaders map or read it. Throws std::bad_alloc where
// a size cannot hold it (a file of 4 GiB or more in a 32-bit program): cut to the bits of a
// size, it would name a part of the file only, and that part would pass for the whole.
std::size_t size_to_hold(std::uint64_t bytes);

// Reads at most `size` bytes of a stream into `into`, as many as have come (a pipe or a device
// gives what it has); returns how many, 0 at the end of the stream, or a negative number on a read
// error.
using read_function = std::function<std::ptrdiff_t(char* into, std::size_t size)>;

// Reads a stream with `read` as text, up to its end or its first Ctrl-Z: no byte after a Ctrl-Z
// is waited for, so an endless device or a pipe left open ends there. nullopt on a read error.
// `size_hint` sizes the first buffer (0 when unknown).
std::optional<text_buffer> read_text_stream(const read_function& read, std::size_t size_hint);

// Where the text-mode rules change `data[0, size)`: `size` is cut at the first Ctrl-Z, and
// `first_cr` is the first carriage return before it (`size` when there is none). A large text is
// searched on several threads.
struct text_mode_marks {
  std::size_t size;
  std::size_t first_cr;
};
text_mode_marks find_text_mode_marks(const char* data, std::size_t size);

// Makes the bytes of `storage` writable, if they are not; false when they cannot be.
bool make_text_writable(const text_storage& storage);

// Drops the carriage returns of `data[0, marks.size)` in place; returns the size that remains.
std::size_t drop_carriage_returns(char* data, text_mode_marks marks);

// Drops the carriage returns of `data[0, size)` in place and cuts it at the first Ctrl-Z;
// returns the size that remains.
inline std::size_t apply_text_mode(char* data, std::size_t size) {
  return drop_carriage_returns(data, find_text_mode_marks(data, size));
}

}  // namespace elemsift::elements
