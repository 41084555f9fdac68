#include <io.h>

#include "app/platform.h"

namespace elemsift::app {

bool is_terminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

// The horizontal line of code page 437.
std::string_view rule_character() { return "\xc4"; }

}  // namespace elemsift::app
