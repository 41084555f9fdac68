#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "tests/temp_dir.h"

namespace elemsift::testing {
namespace {

const std::filesystem::path source_dir = ELEMSIFT_SOURCE_DIR;
const char* const folders[] = {"app", "elements", "select"};

// Returns the file paths that `note` names in backquotes under one of `folders`, with a brace
// list such as `elements/two_line.{h,cc}` standing for each file it lists.
std::set<std::string> named_files(const std::string& note) {
  std::set<std::string> named;
  for (std::size_t open = note.find('`'); open != std::string::npos;) {
    const std::size_t close = note.find('`', open + 1);
    if (close == std::string::npos) break;
    const std::string quoted = note.substr(open + 1, close - open - 1);
    open = note.find('`', close + 1);
    const std::size_t slash = quoted.find('/');
    if (slash == std::string::npos || quoted.find('.', slash) == std::string::npos) continue;
    bool in_folder = false;
    for (const char* folder : folders) in_folder |= quoted.substr(0, slash) == folder;
    if (!in_folder) continue;
    const std::size_t brace = quoted.find('{');
    const std::size_t end = quoted.find('}');
    if (brace == std::string::npos || end == std::string::npos) {
      named.insert(quoted);
      continue;
    }
    const std::string list = quoted.substr(brace + 1, end - brace - 1);
    for (std::size_t from = 0; from <= list.size();) {
      const std::size_t comma = std::min(list.find(',', from), list.size());
      named.insert(quoted.substr(0, brace) + list.substr(from, comma - from) +
                   quoted.substr(end + 1));
      from = comma + 1;
    }
  }
  return named;
}

// Does the architecture note name every source file of the program, and only files that exist?
TEST(architecture_note, names_every_source_file_and_no_other) {
  const std::set<std::string> named = named_files(read_file(source_dir / "docs/ARCHITECTURE.md"));
  std::set<std::string> present;
  for (const char* folder : folders) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source_dir / folder)) {
      if (!entry.is_regular_file()) continue;
      present.insert(entry.path().lexically_relative(source_dir).generic_string());
    }
  }
  for (const std::string& file : present) {
    EXPECT_TRUE(named.contains(file)) << file << " is not in docs/ARCHITECTURE.md";
  }
  for (const std::string& file : named) {
    EXPECT_TRUE(present.contains(file)) << "docs/ARCHITECTURE.md names " << file
                                        << ", which is not there";
  }
}

// Does the README's layout name every piece of those folders, a header and its sources by the
// name they share?
TEST(architecture_note, agrees_with_the_readme_layout) {
  const std::string readme = read_file(source_dir / "README.md");
  const std::size_t layout = readme.find("## Layout");
  ASSERT_NE(layout, std::string::npos);
  const std::string section = readme.substr(layout, readme.find("\n## ", layout + 1) - layout);
  for (const char* folder : folders) {
    for (const auto& entry : std::filesystem::directory_iterator(source_dir / folder)) {
      std::string piece = entry.path().filename().string();
      piece = piece.substr(0, piece.find('.'));
      for (const std::string_view platform : {"_posix", "_win32"}) {
        if (piece.ends_with(platform)) piece.resize(piece.size() - platform.size());
      }
      EXPECT_NE(section.find("`" + piece + "`"), std::string::npos)
          << folder << "/" << piece << " is not in the README's layout";
    }
  }
}

}  // namespace
}  // namespace elemsift::testing
