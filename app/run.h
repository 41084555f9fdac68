#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace elemsift::app {

enum exit_status : int { exit_success = 0, exit_failure = 1 };

// Runs the program on its command-line arguments (the program name left out): scans the input,
// writes the keps file and reports the run on `out`, open and write failures on `err`. `out` is
// flushed before anything goes to `err`. Returns the exit status.
int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace elemsift::app
