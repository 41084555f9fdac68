#pragma once

#include <string>
#include <string_view>

// Element sets with correct checksums, and helpers to build inputs from them.
namespace elemsift::testing {

inline const std::string iss_name = "ISS (ZARYA)\n";
inline const std::string iss1 =
    "1 25544U 98067A   26355.58556186  .00016717  00000-0 -12345-4 0  8468\n";
inline const std::string iss2 =
    "2 25544  54.3821 107.9161 0023562 251.6380  87.8747 13.87211855688399\n";

inline const std::string so50_name = "SO-50\n";
inline const std::string so50_1 =
    "1 27607U 02058C   26355.07762048  .00000023  00000-0  10270-3 0  3769\n";
inline const std::string so50_2 =
    "2 27607  66.9691 284.0739 0041123 122.4441 126.0642 13.48337398597969\n";

inline const std::string ao7_name = "AO-7\n";
inline const std::string ao7_1 =
    "1 07530U 74089B   26355.32383276  .00001234  00000-0  10270-3 0  1881\n";
inline const std::string ao7_2 =
    "2 07530  18.1019 234.3364 0009494 295.6587  33.8868 13.91394003665118\n";

// SO-50's line 2 with its checksum digit off by one.
inline const std::string so50_2_bad =
    "2 27607  66.9691 284.0739 0041123 122.4441 126.0642 13.48337398597968\n";

inline std::string iss_set() { return iss_name + iss1 + iss2; }
inline std::string so50_set() { return so50_name + so50_1 + so50_2; }
inline std::string ao7_set() { return ao7_name + ao7_1 + ao7_2; }

// Returns `text` with every LF turned into `line_end`.
inline std::string with_line_end(std::string_view text, std::string_view line_end) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += line_end;
    } else {
      out += c;
    }
  }
  return out;
}

// Returns `text` with every LF turned into CRLF.
inline std::string with_crlf(const std::string& text) { return with_line_end(text, "\r\n"); }

}  // namespace elemsift::testing
