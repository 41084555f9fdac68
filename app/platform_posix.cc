#include <unistd.h>

#include "app/platform.h"

namespace elemsift::app {

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

// U+2500 in UTF-8.
std::string_view rule_character() { return "\xe2\x94\x80"; }

}  // namespace elemsift::app
