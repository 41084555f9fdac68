#include "app/platform.h"

#include <io.h>

namespace elemsift::app {

bool is_terminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

// Text mode writes each line end as carriage return and line feed, as on MS-DOS.
constinit const std::string_view text_line_end = "\r\n";

// The horizontal line of code page 437.
constinit const std::string_view rule_character = "\xc4";

// The console log and the messages go through the C streams, never by descriptor number, so a
// file opened later cannot take a closed stream's place; a closed standard output has no
// descriptor and counts as one that cannot be written.
bool hold_closed_standard_streams() { return ::_fileno(stdout) < 0; }

// There is no file size signal here: such a write fails like any other.
void let_writes_fail_past_size_limit() {}

}  // namespace elemsift::app
