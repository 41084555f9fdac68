#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/platform.h"

namespace elemsift::testing {

// A folder of its own for one test, removed afterwards unless the test failed, in which case its
// path is printed so the files can be looked at. A test that needs two names them by `purpose`.
class temp_dir {
 public:
  explicit temp_dir(std::string_view purpose = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "elemsift_" + std::to_string(process_id()) + "_" +
                       info->test_suite_name() + "_" + info->name();
    if (!purpose.empty()) name.append("_").append(purpose);
    // Parameterised tests have "/" in their names.
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~temp_dir() {
    if (::testing::Test::HasFailure()) {
      std::cerr << "kept test folder " << path_ << "\n";
    } else {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
};

// Returns the bytes of the file at `path`, or "<missing>" when there is none.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An output that cuts the file at `path` short to `size` bytes at its first write, as another
// program might while the run writes; it keeps what it is given.
class cutting_output : public std::stringbuf {
 public:
  cutting_output(std::filesystem::path path, std::uintmax_t size)
      : path_(std::move(path)), size_(size) {}

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    if (!cut_) std::filesystem::resize_file(path_, size_);
    cut_ = true;
    return std::stringbuf::xsputn(bytes, count);
  }

 private:
  std::filesystem::path path_;
  std::uintmax_t size_;
  bool cut_ = false;
};

}  // namespace elemsift::testing
