#pragma once

#include <cstdio>
#include <streambuf>
#include <vector>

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
  std::vector<char> buffer_;
};

}  // namespace elemsift::app
