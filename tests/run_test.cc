#include "app/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "tests/run_cases.h"

namespace elemsift::testing {
namespace {

// The console streams are string streams here, so their line ends stay as written.
TEST_P(whole_run, in_process) {
  check_run_case(
      this_case(),
      [](const std::vector<std::string>& args, const std::filesystem::path& dir) {
        const std::filesystem::path home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        const std::vector<std::string_view> views(args.begin(), args.end());
        std::ostringstream out, err;
        const int status = app::run(views, out, err);
        std::filesystem::current_path(home);
        return run_outcome{status, out.str(), err.str()};
      },
      "\n");
}

}  // namespace
}  // namespace elemsift::testing
