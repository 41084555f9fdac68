#pragma once

#include <cstdio>
#include <string_view>

// What differs between the platforms the program is built for.
namespace elemsift::app {

// True when `stream` goes to a terminal, where the user waits to see each message.
bool is_terminal(std::FILE* stream);

// The box-drawing horizontal line character in the console's character set.
std::string_view rule_character();

}  // namespace elemsift::app
