#pragma once

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "elements/line_reader.h"
#include "elements/two_line.h"

// A literal model of the scan, line read by line read: a stream with an end-of-input indicator
// that only the read meeting the end sets, a noted position and a seek back to it. The scanner
// jumps over text that cannot hold a set; this model does not, so the two are compared.
namespace elemsift::testing {

struct reference_set {
  std::string name, line1, line2;
  bool operator==(const reference_set&) const = default;
};

class reference_stream {
 public:
  explicit reference_stream(std::string_view text) : text_(text) {}

  std::optional<std::string> read_line() {
    std::string line;
    while (line.size() < elements::read_unit) {
      if (pos_ >= text_.size()) {
        eof_ = true;
        break;
      }
      const char c = text_[pos_++];
      line += c;
      if (c == '\n') break;
    }
    if (line.empty()) return std::nullopt;
    return line;
  }
  std::size_t tell() const { return pos_; }
  void seek(std::size_t pos) {
    pos_ = pos;
    eof_ = false;
  }
  bool eof() const { return eof_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool eof_ = false;
};

// Scans `text` (text-mode rules already applied) as the model does; echoes and reports on `out`.
inline std::vector<reference_set> reference_scan(std::string_view text, std::ostream& out) {
  std::vector<reference_set> sets;
  reference_stream in(text);
  while (!in.eof()) {
    const auto name = in.read_line();
    const std::size_t noted = in.tell();
    const auto line1 = in.read_line();
    const auto line2 = in.read_line();
    if (!name || !line1 || !line2) break;
    switch (elements::judge_set(*line1, *line2)) {
      case elements::set_verdict::valid:
        out << *name;
        sets.push_back({*name, *line1, *line2});
        break;
      case elements::set_verdict::checksum_failure:
        out << "\nChecksum error, line read was:\n" << *name << '\n';
        break;
      case elements::set_verdict::not_a_set:
        if (in.eof()) return sets;
        in.seek(noted);
        break;
    }
  }
  return sets;
}

// Sorts `sets` stably by name line as unsigned bytes, as the table's sort does.
inline void stable_sort_by_name(std::vector<reference_set>& sets) {
  std::stable_sort(sets.begin(), sets.end(), [](const reference_set& a, const reference_set& b) {
    return std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  });
}

}  // namespace elemsift::testing
