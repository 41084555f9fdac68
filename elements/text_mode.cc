/*
 * Cuts text at its first Ctrl-Z and takes out the carriage returns before it. A stream is gathered
 * into one heap block that doubles when full, then cleaned in place. Cleaning takes two steps in a
 * fixed order: a parallel search finds the two offsets, and a single forward pass then closes the
 * gaps, trusting those offsets.
 */
#include "elements/text_mode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "elements/block_marks.h"
#include "elements/parallel.h"

namespace elemsift::elements {
namespace {

constexpr char ctrl_z = '\x1a';
constexpr std::size_t unknown_size_start = 64 * 1024;
constexpr std::size_t smallest_search = 1 << 20, largest_search = 8 << 20;

}  // namespace

// The block comes from malloc because text_storage_release gives it back with free. Asking for at
// least one byte keeps a null result meaning failure, as malloc(0) may return null.
text_storage allocate_text_storage(std::size_t size) {
  void* block = std::malloc(std::max<std::size_t>(size, 1));
  if (block == nullptr) throw std::bad_alloc();
  return text_storage(static_cast<char*>(block));
}

std::size_t size_to_hold(std::uint64_t bytes) {
  // One byte more than a file's size is read, to see its end.
  if (bytes >= std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  return static_cast<std::size_t>(bytes);
}

std::optional<text_buffer> read_text_stream(const read_function& read, std::size_t size_hint) {
  // One byte more than the hinted size leaves room to see the end of a regular file.
  std::size_t capacity = size_hint > 0 ? size_hint + 1 : unknown_size_start;
  text_storage data = allocate_text_storage(capacity);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      // Where a size has 32 bits, twice 2 GiB would wrap to nothing.
      if (capacity > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
      const std::size_t grown = capacity * 2;
      text_storage bigger = allocate_text_storage(grown);
      std::memcpy(bigger.get(), data.get(), size);
      data = std::move(bigger);
      capacity = grown;
    }
    // The room asked for is never zero here, so a result of 0 can only mean the end of the stream.
    const std::ptrdiff_t got = read(data.get() + size, capacity - size);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    // Only the new bytes are searched: an earlier Ctrl-Z would have ended the loop.
    const void* z = std::memchr(data.get() + size, ctrl_z, static_cast<std::size_t>(got));
    if (z != nullptr) {
      size = static_cast<std::size_t>(static_cast<const char*>(z) - data.get());
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  size = apply_text_mode(data.get(), size);
  return text_buffer(std::move(data), size);
}

text_mode_marks find_text_mode_marks(const char* data, std::size_t size) {
  const std::size_t search_chunk = task_bytes(size, smallest_search, largest_search);
  const std::size_t chunks = (size + search_chunk - 1) / search_chunk;
  std::vector<text_mode_marks> per_chunk(chunks);
  run_parallel(chunks, step_threads(chunks, 1), [&](std::size_t i) {
    const std::size_t begin = i * search_chunk;
    const std::size_t end = std::min(size, begin + search_chunk);
    // One pass finds the first of either byte; only a carriage return sends a second one on,
    // for the Ctrl-Z.
    const std::size_t first = begin + find_either(data + begin, end - begin, '\r', ctrl_z);
    std::size_t cut = first;
    if (first < end && data[first] == '\r') {
      const void* z = std::memchr(data + first, ctrl_z, end - first);
      cut = z ? static_cast<std::size_t>(static_cast<const char*>(z) - data) : end;
    }
    // A mark that is missing becomes `size`, which leaves the minimums below unchanged. A first
    // chunk "ab\rc" followed by Ctrl-Z gives {4, 2}.
    per_chunk[i] = {cut < end ? cut : size, first < cut ? first : size};
  });
  text_mode_marks marks{size, size};
  for (const text_mode_marks& m : per_chunk) {
    marks.size = std::min(marks.size, m.size);
    marks.first_cr = std::min(marks.first_cr, m.first_cr);
  }
  // The first carriage return may lie in a later chunk than the Ctrl-Z, so it is pulled back to
  // the cut.
  marks.first_cr = std::min(marks.first_cr, marks.size);
  return marks;
}

std::size_t drop_carriage_returns(char* data, text_mode_marks marks) {
  if (marks.first_cr >= marks.size) return marks.size;
  char* const end = data + marks.size;
  char* out = data + marks.first_cr;
  const char* in = out + 1;
  while (in < end) {
    const char* cr = static_cast<const char*>(std::memchr(in, '\r', end - in));
    const char* stop = cr ? cr : end;
    // `out` stays behind `in`, but the ranges may overlap, hence memmove. With "a\rb\r\nc", "b"
    // moves to 1 and "\nc" to 2, leaving 4 bytes.
    std::memmove(out, in, stop - in);
    out += stop - in;
    in = stop + 1;
  }
  return static_cast<std::size_t>(out - data);
}

}  // namespace elemsift::elements
