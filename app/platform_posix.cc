#include "app/platform.h"

#include <unistd.h>

namespace elemsift::app {

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

// Text mode changes nothing here.
constinit const std::string_view text_line_end = "\n";

// U+2500 in UTF-8, the character set of today's terminals.
constinit const std::string_view rule_character = "\xe2\x94\x80";

}  // namespace elemsift::app
