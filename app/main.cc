#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"
#include "app/platform.h"
#include "app/run.h"
#include "elements/messages.h"

namespace {

int run_program(const std::vector<std::string_view>& args) {
  // Before any file is opened.
  const bool output_closed = elemsift::app::hold_closed_standard_streams();
  elemsift::app::let_writes_fail_past_size_limit();
  elemsift::app::fit_memory_pools_to_address_limit();

  // The console log goes through a buffer of its own: large when redirected, and flushed after
  // each message when a user watches it on a terminal. A log is mostly larger than the buffer,
  // which it then holds whole: 256 KiB writes as fast as 1 MiB did (a million sets, one CPU:
  // 341.7 ms against 341.1, medians of 21), in 0.75 MiB less (100,000 sets, 15.1 MiB, one CPU:
  // a peak of 24.2 -> 23.5 MiB).
  const bool terminal = elemsift::app::is_terminal(stdout);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::optional<elemsift::app::console_buffer> buffer;
  try {
    buffer.emplace(stdout, terminal ? 4096 : 256 << 10);
  } catch (const std::bad_alloc&) {
    const std::string_view message = elemsift::elements::messages::out_of_memory;
    std::fwrite(message.data(), 1, message.size(), stderr);
    return elemsift::app::exit_failure;
  }
  std::ostream out(&*buffer);
  if (terminal) out << std::unitbuf;
  if (output_closed) out.setstate(std::ios::badbit);  // the log has nowhere to go

  int status = elemsift::app::exit_failure;
  try {
    status = elemsift::app::run(args, out, std::cerr);
  } catch (const std::bad_alloc&) {
    out.flush();
    std::cerr << elemsift::elements::messages::out_of_memory;
  }
  out.flush();
  return status;
}

}  // namespace

#ifdef _WIN32
// The command line as Windows holds it, in UTF-16, taken into UTF-8 (linked with -municode):
// through the ANSI code page, a name with a character the code page lacks would reach the
// program as a look-alike naming another file, which the run could then overwrite.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) names.push_back(elemsift::app::utf8_of(argv[i]));
  return run_program(std::vector<std::string_view>(names.begin(), names.end()));
}
#else
int main(int argc, char** argv) {
  return run_program(std::vector<std::string_view>(argv + 1, argv + argc));
}
#endif
