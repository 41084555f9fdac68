#pragma once

#include <string_view>

#include "version.h"

// Every text the program writes on the console, in one table, so that the manual page can be
// checked against all of them. "\a" is the bell.
namespace elemsift::elements::messages {

// One console text. A text with a value filled in (a file name, a name line, a number) is the
// text before the value and the text after it; a text without one is all in `before`.
struct console_text {
  std::string_view name;  // the name by which the program uses it
  std::string_view before;
  std::string_view after = {};
};

inline constexpr console_text table[] = {
    // The usage screen, between two rule lines.
    {"usage_title", "* * NASA 2-Lines filtering/checking utility * *"},
    {"usage_syntax", "Syntax: ELEMSIFT <file_to_scan> <keps_file> [sat_names_file] [> log]"},
    {"usage_credit",
     "elemsift " ELEMSIFT_VERSION
     " (2026) by the elemsift developers; report problems on the elemsift issue tracker"},
    {"names_clash", "Error: file names must be different !\a"},
    // When the run cannot get the memory it needs; written to standard error.
    {"out_of_memory", "\nError: not enough memory\a\n"},
    // When a write to standard output failed; written to standard error at the end of the run.
    {"cannot_write_standard_output", "\nError: unable to write standard output\a\n"},
    // Around a file name in uppercase; written to standard error.
    {"cannot_open_input", "\nError: unable to open input file ", "\a\n"},
    {"cannot_open_reference", "\nError: unable to open reference file ", "\a\n"},
    {"cannot_open_output", "\nError: unable to open output file ", "\a\n"},
    {"cannot_write_output", "\nError: unable to write output file ", "\a\n"},
    // Around the input's name as typed.
    {"scanning", "Scanning ", " ..."},
    {"no_keps", "Sorry... no keps found in ", " !"},
    // Around a set's name line.
    {"checksum_error", "\nChecksum error, line read was:\n", "\n"},
    {"extracting", "\nExtracting requested satellites...\n"},
    // Around a request line.
    {"found", "Found "},
    {"not_found", "Not found: ", "\a"},
    // Around the keps file's name in uppercase, then around the number of sets written.
    {"created", "\n", " has been succesfully created ("},
    {"created_count", "", " elements).\n"},
};

// Returns the text of `table` called `name`; a name that is not there does not compile.
consteval console_text named(std::string_view name) {
  for (const console_text& text : table) {
    if (text.name == name) return text;
  }
  throw "no console text of that name";
}

inline constexpr std::string_view usage_title = named("usage_title").before;
inline constexpr std::string_view usage_syntax = named("usage_syntax").before;
inline constexpr std::string_view usage_credit = named("usage_credit").before;
inline constexpr std::string_view names_clash = named("names_clash").before;
inline constexpr std::string_view out_of_memory = named("out_of_memory").before;
inline constexpr std::string_view cannot_write_standard_output =
    named("cannot_write_standard_output").before;
inline constexpr console_text cannot_open_input = named("cannot_open_input");
inline constexpr console_text cannot_open_reference = named("cannot_open_reference");
inline constexpr console_text cannot_open_output = named("cannot_open_output");
inline constexpr console_text cannot_write_output = named("cannot_write_output");
inline constexpr console_text scanning = named("scanning");
inline constexpr console_text no_keps = named("no_keps");
inline constexpr console_text checksum_error = named("checksum_error");
inline constexpr std::string_view extracting = named("extracting").before;
inline constexpr console_text found = named("found");
inline constexpr console_text not_found = named("not_found");
inline constexpr console_text created = named("created");
inline constexpr console_text created_count = named("created_count");

}  // namespace elemsift::elements::messages
