#pragma once

#include <cstdio>
#include <string_view>

// What differs between the platforms the program is built for.
namespace elemsift::app {

// True when `stream` goes to a terminal, where the user waits to see each message.
bool is_terminal(std::FILE* stream);

// The box-drawing horizontal line character in the console's character set.
std::string_view rule_character();

// Opens the null device in the place of each of standard input, output and error that is
// closed, so that no file the run opens takes that place. Returns true when standard output was
// closed.
bool hold_closed_standard_streams();

// Makes a write past the file size limit fail like any other write, instead of ending the
// process.
void let_writes_fail_past_size_limit();

}  // namespace elemsift::app
