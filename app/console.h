#pragma once

#include <cstdio>
#include <memory>
#include <streambuf>

namespace elemsift::app {

// A stream buffer over a C stream with a buffer of its own: large when the stream does not go
// to a terminal, so that a catalogue's worth of echoed names costs a few writes.
class console_buffer : public std::streambuf {
 public:
  console_buffer(std::FILE* stream, std::size_t size);
  ~console_buffer() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool drain();

  std::FILE* stream_;
  std::size_t size_;
  // Left uncleared: its pages are only touched as the log fills them (a megabyte cleared at
  // start took 0.7 ms, the usage screen 1.5 -> 0.8 ms).
  std::unique_ptr<char[]> buffer_;
};

}  // namespace elemsift::app
