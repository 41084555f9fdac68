#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string_view>

namespace elemsift::app {

enum exit_status : int { exit_success = 0, exit_failure = 1 };

// Runs the program on its command-line arguments (the program name left out): scans the input,
// writes the keps file and reports the run on `out`, open and write failures on `err`. `out` is
// flushed before anything goes to `err`. Returns the exit status. `before_write`, when given, is
// called once the input has been scanned, before the keps file is opened: tests change the input
// there, as another program might while the run goes on.
int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
        const std::function<void()>& before_write = {});

}  // namespace elemsift::app
