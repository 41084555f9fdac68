#include "app/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "tests/run_cases.h"

namespace elemsift::app {
namespace {

TEST(run, handles_every_whole_run_case_in_process) {
  testing::check_run_cases(
      [](const std::vector<std::string>& args, const std::filesystem::path& dir) {
        const std::filesystem::path home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        const std::vector<std::string_view> views(args.begin(), args.end());
        std::ostringstream out, err;
        const int status = run(views, out, err);
        std::filesystem::current_path(home);
        return testing::run_outcome{status, out.str(), err.str()};
      });
}

}  // namespace
}  // namespace elemsift::app
