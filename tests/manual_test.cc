#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "elements/messages.h"
#include "tests/platform.h"
#include "tests/temp_dir.h"

namespace elemsift::testing {
namespace {

// Returns `text` with every run of white space, line ends and bells made one space, and none at
// either end.
std::string squeezed(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\a';
    if (space) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool has_groff() { return std::system("command -v groff >/dev/null 2>&1") == 0; }

// The manual page as groff renders it; skipped where groff is missing.
class manual_page : public ::testing::Test {
 protected:
  void SetUp() override {
    if (lacks::groff) GTEST_SKIP() << lacks::groff;
    if (!has_groff()) GTEST_SKIP() << "groff is not installed";
  }

  // Renders the manual page with groff and `options`.
  run_outcome groff(const std::string& options) const {
    return run_in_shell("groff -man " + options + " " + shell_quoted(ELEMSIFT_MANUAL_PAGE), {},
                        dir_.path());
  }

 private:
  const temp_dir dir_;
};

TEST_F(manual_page, renders_without_warnings) {
  const run_outcome r = groff("-ww -z");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(manual_page, names_every_message_the_program_prints) {
  const run_outcome r = groff("-Tascii -P-c -P-b -P-u -rLL=200n");
  ASSERT_EQ(r.status, 0);
  const std::string page = squeezed(r.out);

  for (const elements::messages::console_text& text : elements::messages::table) {
    for (const std::string_view piece : {text.before, text.after}) {
      const std::string part = squeezed(piece);
      if (part.empty()) continue;
      EXPECT_NE(page.find(part), std::string::npos) << text.name << " missing: " << part;
    }
  }
}

// Does every line of the page, its examples and the usage screen included, fit a terminal of 80
// columns, as man renders it there?
TEST_F(manual_page, fits_80_columns) {
  const run_outcome r = groff("-Tutf8 -P-c -P-b -P-u -rLL=78n");
  ASSERT_EQ(r.status, 0);
  std::size_t begin = 0;
  while (begin < r.out.size()) {
    const std::size_t end = std::min(r.out.find('\n', begin), r.out.size());
    const std::string_view line = std::string_view(r.out).substr(begin, end - begin);
    // One column per character: UTF-8 continuation bytes take none.
    const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    });
    EXPECT_LE(columns, 80) << line;
    begin = end + 1;
  }
}

}  // namespace
}  // namespace elemsift::testing
