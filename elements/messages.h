#pragma once

#include <array>
#include <string_view>

#include "version.h"

// Every text the program writes on the console, in one place, so that the manual page can be
// checked against it. A message with something filled in is the text before it and the text
// after it; "\a" is the bell.
namespace elemsift::messages {

struct around {
  std::string_view before;
  std::string_view after;
};

// The usage screen, between two rule lines.
inline constexpr std::string_view usage_title = "* * NASA 2-Lines filtering/checking utility * *";
inline constexpr std::string_view usage_syntax =
    "Syntax: ELEMSIFT <file_to_scan> <keps_file> [sat_names_file] [> log]";
inline constexpr std::string_view usage_credit =
    "elemsift " ELEMSIFT_VERSION
    " (2026) by the elemsift developers; report problems on the elemsift issue tracker";

inline constexpr std::string_view names_clash = "Error: file names must be different !\a";
// When the run cannot get the memory it needs; written to standard error.
inline constexpr std::string_view out_of_memory = "\nError: not enough memory\a\n";
// When a write to standard output failed; written to standard error at the end of the run.
inline constexpr std::string_view cannot_write_standard_output =
    "\nError: unable to write standard output\a\n";
// Around a file name in uppercase; written to standard error.
inline constexpr around cannot_open_input{"\nError: unable to open input file ", "\a\n"};
inline constexpr around cannot_open_reference{"\nError: unable to open reference file ", "\a\n"};
inline constexpr around cannot_open_output{"\nError: unable to open output file ", "\a\n"};
inline constexpr around cannot_write_output{"\nError: unable to write output file ", "\a\n"};
// Around the input's name as typed.
inline constexpr around scanning{"Scanning ", " ..."};
inline constexpr around no_keps{"Sorry... no keps found in ", " !"};
// Around a set's name line.
inline constexpr around checksum_error{"\nChecksum error, line read was:\n", "\n"};
inline constexpr std::string_view extracting = "\nExtracting requested satellites...\n";
// Around a request line.
inline constexpr around found{"Found ", ""};
inline constexpr around not_found{"Not found: ", "\a"};
// Around the keps file's name in uppercase, then around the number of sets written.
inline constexpr around created{"\n", " has been succesfully created ("};
inline constexpr around created_count{"", " elements).\n"};

}  // namespace elemsift::messages
