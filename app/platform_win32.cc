#include "app/platform.h"

#include <io.h>

namespace elemsift::app {

bool is_terminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

// Text mode writes each line end as carriage return and line feed, as on MS-DOS.
constinit const std::string_view text_line_end = "\r\n";

// The horizontal line of code page 437.
constinit const std::string_view rule_character = "\xc4";

}  // namespace elemsift::app
