/*
 * Collects output in a private buffer and passes it to the C stream with fwrite when the buffer
 * runs out of room, on a sync, or at destruction.
 */
#include "app/console.h"

#include <cstring>

namespace elemsift::app {

console_buffer::console_buffer(std::FILE* stream, std::size_t size)
    : stream_(stream), size_(size), buffer_(std::make_unique_for_overwrite<char[]>(size)) {
  setp(buffer_.get(), buffer_.get() + size_);
}

console_buffer::~console_buffer() { sync(); }

bool console_buffer::drain() {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  const bool ok = pending == 0 || std::fwrite(pbase(), 1, pending, stream_) == pending;
  // The buffer starts empty again even after a short write, so bytes the stream refused are not
  // sent twice.
  setp(buffer_.get(), buffer_.get() + size_);
  return ok;
}

console_buffer::int_type console_buffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize console_buffer::xsputn(const char* s, std::streamsize n) {
  const std::size_t count = static_cast<std::size_t>(n);
  if (count == 0) return 0;
  if (count > static_cast<std::size_t>(epptr() - pptr())) {
    if (!drain()) return 0;
    // After the drain, a text of exactly size_ bytes still fits; only a longer one goes straight
    // to the stream.
    if (count > size_)
      return static_cast<std::streamsize>(std::fwrite(s, 1, count, stream_));
  }
  std::memcpy(pptr(), s, count);
  pbump(static_cast<int>(count));
  return n;
}

int console_buffer::sync() {
  const bool ok = drain();
  return (std::fflush(stream_) == 0 && ok) ? 0 : -1;
}

}  // namespace elemsift::app
