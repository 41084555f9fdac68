#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "app/platform.h"

namespace elemsift::app {

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

// Text mode changes nothing here.
constinit const std::string_view text_line_end = "\n";

// U+2500 in UTF-8, the character set of today's terminals.
constinit const std::string_view rule_character = "\xe2\x94\x80";

bool hold_closed_standard_streams() {
  bool output_closed = false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // A closed one would be the descriptor of the next file opened, and the console log or a
    // message would go into that file.
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
    if (fd == STDOUT_FILENO) output_closed = true;
  }
  return output_closed;
}

void let_writes_fail_past_size_limit() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace elemsift::app
