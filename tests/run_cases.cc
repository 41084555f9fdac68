/*
 * Describes whole runs of the program as data and checks them: the files to lay out, the
 * arguments, and the status, output and files expected afterwards. make_cases builds the table,
 * with the refusals kept in a shorter form and expanded at the end, and run_cases hands out the
 * one copy of it. googletest gets a range of indexes into that table and names each instance after
 * its question. check_run_case lays the files in a fresh folder, calls the run function it is
 * given there, and compares status, both streams and the files left behind.
 */
#include "tests/run_cases.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/platform.h"
#include "elements/text_file.h"
#include "tests/fixtures.h"
#include "tests/temp_dir.h"
#include "version.h"

namespace elemsift::testing {
namespace {

// The character comes from the program's own platform header, so the expected line follows what
// the program draws on each system.
std::string rule() {
  std::string line;
  for (int i = 0; i < 70; ++i) line += app::rule_character;
  return line;
}

// The sets stand out of name order, with a heading, a blank line and a remark between them that
// the scan has to pass over. Given as its own names file, these twelve lines bring eleven
// messages, as the blank one brings none, and three of those are "Found".
const std::string catalogue = "KEPS 355\n\n" + so50_set() + "remark\n" + iss_set() + ao7_set();
// Name lines sort by their bytes, AO-7 before ISS before SO-50, and what stood between the sets is
// gone.
const std::string sorted_catalogue = ao7_set() + iss_set() + so50_set();
// The scan echoes the name lines in the order of the input, not in the sorted order of the keps
// file. The first one follows the dots on the same line.
const std::string catalogue_log = "Scanning in.txt ..." + so50_name + iss_name + ao7_name;

// The caller gives the name already in uppercase. `count` is the number of sets written, not of
// different ones: a names file that asks for SO-50, ISS (ZARYA) and SO-50 again makes it 3.
std::string summary(const std::string& upper_keps, int count) {
  return "\n" + upper_keps + " has been succesfully created (" + std::to_string(count) +
         " elements).\n";
}

// The report shows the name line of the failed set, not the line whose checksum is wrong. The name
// brings its own line end, so the one added here leaves a blank line before whatever follows.
const std::string bad_checksum_log = "\nChecksum error, line read was:\n" + so50_name + "\n";
// Ends in the alarm character without a line end, unlike the messages of cannot_open; no_keps
// below has no line end either.
const std::string refused = "Error: file names must be different !\a";
const std::string no_keps = "Sorry... no keps found in in.txt !";
// ISS's line 2 with extra columns after column 69, as verification files carry them: a line of
// 100 characters, whose first read of 84 bytes is line 2.
const std::string wide_iss2 = iss2.substr(0, 69) + "  extra columns 72 to 100 .....\n";

// `what` is the word the program uses for the file: "input", "reference" for the names file,
// "output" for the keps file. The alarm comes before the last line end, and the comparison is
// exact, so their order matters.
std::string cannot_open(const std::string& what, const std::string& upper_name) {
  return "\nError: unable to open " + what + " file " + upper_name + "\a\n";
}

// Builds the table in three steps: the runs written out in full, the refusals in their short form,
// and a read-only case where the platform allows it. A new case needs a question that still
// differs from the others once test_name has reduced it to lowercase letters, digits and
// underscores.
std::vector<run_case> make_cases() {
  const laid_file input{"in.txt", catalogue};
  // Laid where an older keps file must survive. A case that lays it and does not name it in
  // `after` expects these very bytes at the end, because check_run_case compares every regular
  // file it laid; a case that replaces it has to name it in `after`.
  const laid_file old_keps{"out.txt", "old keps\n"};
  // What a run without a names file prints for the catalogue. Runs with one have the extraction
  // messages between these two parts, and often another count.
  const std::string full_log = catalogue_log + summary("OUT.TXT", 3);
  // The explicit length keeps the NUL bytes, at which a plain literal would end: ten bytes are
  // spelled out, and the eleventh is the NUL that closes the literal. The 5,000 bytes after them
  // hold no line end, so whatever a case appends continues that last line unless it puts a line
  // end first.
  const std::string junk =
      std::string("\0\x01\xff\xc4 U\n\x80\x90\0", 11) + std::string(5000, '\xee');
  std::vector<run_case> cases = {
      {.question = "Does a run without arguments show the usage screen?",
       .status = 1,
       .out = usage_screen()},
      {.question = "Does a run with one argument show the usage screen?",
       .files = {input},
       .args = {"in.txt"},
       .status = 1,
       .out = usage_screen()},
      {.question = "Does a full run write every valid set sorted by name and say so?",
       .files = {input},
       .args = {"in.txt", "out.txt"},
       .status = 0,
       .out = full_log,
       .after = {{"out.txt", sorted_catalogue}}},
      {.question =
           "Does the summary name the keps file in uppercase and the scan the input as typed?",
       .files = {{"In.Txt", catalogue}},
       .args = {"In.Txt", "keps.Out"},
       .status = 0,
       .out = "Scanning In.Txt ..." + so50_name + iss_name + ao7_name + summary("KEPS.OUT", 3),
       .after = {{"keps.Out", sorted_catalogue}}},
      {.question = "Does an existing keps file get replaced?",
       .files = {input, old_keps},
       .args = {"in.txt", "out.txt"},
       .status = 0,
       .out = full_log,
       .after = {{"out.txt", sorted_catalogue}}},
      {.question =
           "Does a missing input give its message on standard error and keep the keps file?",
       .files = {old_keps},
       .args = {"missing.txt", "out.txt"},
       .status = 1,
       .out = "",
       .err = cannot_open("input", "MISSING.TXT")},
      {.question = "Is an input that is a folder taken for one that cannot be opened?",
       .files = {{"dir.in", "", laid_file::folder}, old_keps},
       .args = {"dir.in", "out.txt"},
       .status = 1,
       .out = "",
       .err = cannot_open("input", "DIR.IN")},
      {.question = "Does a missing names file give its message and keep the keps file?",
       .files = {input, old_keps},
       .args = {"in.txt", "out.txt", "gone.txt"},
       .status = 1,
       .out = "",
       .err = cannot_open("reference", "GONE.TXT")},
      {.question = "Is a names file that is a folder taken for one that cannot be opened?",
       .files = {input, {"names.d", "", laid_file::folder}, old_keps},
       .args = {"in.txt", "out.txt", "names.d"},
       .status = 1,
       .out = "",
       .err = cannot_open("reference", "NAMES.D")},
      {.question = "Is a missing names file reported even when the keps file does not exist?",
       .files = {input},
       .args = {"in.txt", "out.txt", "gone.txt"},
       .status = 1,
       .out = "",
       .err = cannot_open("reference", "GONE.TXT"),
       .after = {{"out.txt", "<missing>"}}},
      {.question = "Does an input without sets say so and keep the keps file?",
       .files = {{"in.txt", "no keps here\n"}, old_keps},
       .args = {"in.txt", "out.txt"},
       .status = 1,
       .out = "Scanning in.txt ..." + no_keps},
      {.question = "Does an empty input say there are no keps?",
       .files = {{"in.txt", ""}},
       .args = {"in.txt", "out.txt"},
       .status = 1,
       .out = "Scanning in.txt ..." + no_keps,
       .after = {{"out.txt", "<missing>"}}},
      {.question = "Does an input of only line ends say there are no keps?",
       .files = {{"in.txt", std::string(10000, '\n')}, old_keps},
       .args = {"in.txt", "out.txt"},
       .status = 1,
       .out = "Scanning in.txt ..." + no_keps},
      {.question = "Does binary junk with NUL and high-bit bytes pass as text without sets?",
       .files = {{"in.txt", junk}, old_keps},
       .args = {"in.txt", "out.txt"},
       .status = 1,
       .out = "Scanning in.txt ..." + no_keps},
      {.question = "Are the sets around binary junk kept byte for byte?",
       .files = {{"in.txt", junk + "\n" + iss_set() + junk}},
       .args = {"in.txt", "out.txt"},
       .status = 0,
       .out = "Scanning in.txt ..." + iss_name + summary("OUT.TXT", 1),
       .after = {{"out.txt", iss_set()}}},
      {.question = "Does a 10 MB line without line end pass without sets?",
       .files = {{"in.txt", std::string(10'000'000, 'U')}, old_keps},
       .args = {"in.txt", "out.txt"},
       .status = 1,
       .out = "Scanning in.txt ..." + no_keps},
      {.question = "Does a set after a 10 MB line still count?",
       .files = {{"in.txt", std::string(10'000'000, 'x') + "\n" + so50_set()}},
       .args = {"in.txt", "out.txt"},
       .status = 0,
       .out = "Scanning in.txt ..." + so50_name + summary("OUT.TXT", 1),
       .after = {{"out.txt", so50_set()}}},
      {.question = "Do CRLF line ends give the same sets, written with LF?",
       .files = {{"in.txt", with_crlf(catalogue)}},
       .args = {"in.txt", "out.txt"},
       .status = 0,
       .out = full_log,
       .after = {{"out.txt", sorted_catalogue}}},
      {.question = "Are CR-only line ends no line ends at all?",
       .files = {{"in.txt",
                  "ISS (ZARYA)\r" + iss1.substr(0, 69) + "\r" + iss2.substr(0, 69) + "\r"},
                 old_keps},
       .args = {"in.txt", "out.txt"},
       .status = 1,
       .out = "Scanning in.txt ..." + no_keps},
      {.question = "Do mixed line ends read as LF?",
       .files = {{"in.txt", iss_name + with_crlf(iss1) + iss2 + "\r\r" + with_crlf(so50_set())}},
       .args = {"in.txt", "out.txt"},
       .status = 0,
       .out = "Scanning in.txt ..." + iss_name + so50_name + summary("OUT.TXT", 2),
       .after = {{"out.txt", iss_set() + so50_set()}}},
      {.question = "Does a Ctrl-Z in the middle end the input?",
       .files = {{"in.txt", iss_set() + "\x1a" + so50_set()}},
       .args = {"in.txt", "out.txt"},
       .status = 0,
       .out = "Scanning in.txt ..." + iss_name + summary("OUT.TXT", 1),
       .after = {{"out.txt", iss_set()}}},
      {.question = "Does an endless stream end at its first Ctrl-Z?",
       .args = {"/dev/urandom", "out.txt"},
       .status = 1,
       .out = "Scanning /dev/urandom ...Sorry... no keps found in /dev/urandom !",
       .after = {{"out.txt", "<missing>"}},
       .lacking = lacks::random_device},
      {.question =
           "Does a last line without line end get one in the keps file, before the next set?",
       .files = {{"in.txt", so50_set() + iss_name + iss1 + iss2.substr(0, 69)}},
       .args = {"in.txt", "out.txt"},
       .status = 0,
       .out = "Scanning in.txt ..." + so50_name + iss_name + summary("OUT.TXT", 2),
       .after = {{"out.txt", iss_set() + so50_set()}}},
      {.question =
           "Does a line 2 cut at 84 bytes get a line end in the keps file, before the next set?",
       .files = {{"in.txt", iss_name + iss1 + wide_iss2 + so50_set()}},
       .args = {"in.txt", "out.txt"},
       .status = 0,
       .out = "Scanning in.txt ..." + iss_name + so50_name + summary("OUT.TXT", 2),
       .after = {{"out.txt", iss_name + iss1 + wide_iss2.substr(0, 84) + "\n" + so50_set()}}},
      {.question = "Do requested sets get a line end after a line stored without one?",
       .files = {{"in.txt",
                  iss_name + iss1 + wide_iss2 + so50_name + so50_1 + so50_2.substr(0, 69)},
                 {"names.txt", "SO-50\nISS (ZARYA)\nSO-50\n"}},
       .args = {"in.txt", "out.txt", "names.txt"},
       .status = 0,
       .out =
           "Scanning in.txt ..." + iss_name + so50_name +
           "\nExtracting requested satellites...\nFound SO-50\nFound ISS (ZARYA)\nFound SO-50\n" +
           summary("OUT.TXT", 3),
       .after = {{"out.txt",
                  so50_set() + iss_name + iss1 + wide_iss2.substr(0, 84) + "\n" + so50_set()}}},
      {.question = "Is a set broken off at the end dropped without a word?",
       .files = {{"in.txt", iss_set() + so50_name + so50_1}},
       .args = {"in.txt", "out.txt"},
       .status = 0,
       .out = "Scanning in.txt ..." + iss_name + summary("OUT.TXT", 1),
       .after = {{"out.txt", iss_set()}}},
      {.question = "Is a checksum error reported and the set left out?",
       .files = {{"in.txt", so50_name + so50_1 + so50_2_bad + iss_set()}},
       .args = {"in.txt", "out.txt"},
       .status = 0,
       .out = "Scanning in.txt ..." + bad_checksum_log + iss_name + summary("OUT.TXT", 1),
       .after = {{"out.txt", iss_set()}}},
      {.question = "Does a keps file that is a folder give the output message?",
       .files = {input, {"out.d", "", laid_file::folder}},
       .args = {"in.txt", "out.d"},
       .status = 1,
       .out = catalogue_log,
       .err = cannot_open("output", "OUT.D")},
      {.question = "Does a keps file in a missing folder give the output message?",
       .files = {input},
       .args = {"in.txt", "nowhere/out.txt"},
       .status = 1,
       .out = catalogue_log,
       .err = cannot_open("output", "NOWHERE/OUT.TXT")},
      {.question = "Does a keps file in a missing folder stop a names run before the extraction?",
       .files = {input, {"names.txt", "ISS (ZARYA)\n"}},
       .args = {"in.txt", "nowhere/out.txt", "names.txt"},
       .status = 1,
       .out = catalogue_log,
       .err = cannot_open("output", "NOWHERE/OUT.TXT")},
      {.question = "Does a keps file that cannot be written give the write message and no summary?",
       .files = {input},
       .args = {"in.txt", "/dev/full"},
       .status = 1,
       .out = catalogue_log,
       .err = "\nError: unable to write output file /DEV/FULL\a\n",
       .lacking = lacks::full_device},
      {.question = "Are names after the third ignored?",
       .files = {input, {"names.txt", "ISS (ZARYA)\n"}},
       .args = {"in.txt", "out.txt", "names.txt", "more", "in.txt"},
       .status = 0,
       .out = catalogue_log + "\nExtracting requested satellites...\nFound ISS (ZARYA)\n" +
              summary("OUT.TXT", 1),
       .after = {{"out.txt", iss_set()}}},
      {.question = "May the input be the names file too?",
       .files = {input},
       .args = {"in.txt", "out.txt", "in.txt"},
       .status = 0,
       .out = catalogue_log + "\nExtracting requested satellites...\nNot found: KEPS 355\n\a" +
              "Found SO-50\n" + "Not found: " + so50_1 + "\a" + "Not found: " + so50_2 + "\a" +
              "Not found: remark\n\a" + "Found ISS (ZARYA)\n" + "Not found: " + iss1 + "\a" +
              "Not found: " + iss2 + "\a" + "Found AO-7\n" + "Not found: " + ao7_1 + "\a" +
              "Not found: " + ao7_2 + "\a" + summary("OUT.TXT", 3),
       .after = {{"out.txt", so50_set() + iss_set() + ao7_set()}}},
      {.question = "Does the last line of a names file find its set without a line end?",
       .files = {input, {"names.txt", "AO-7\nSO-50"}},
       .args = {"in.txt", "out.txt", "names.txt"},
       .status = 0,
       .out = catalogue_log + "\nExtracting requested satellites...\nFound AO-7\nFound SO-50\n" +
              summary("OUT.TXT", 2),
       .after = {{"out.txt", ao7_set() + so50_set()}}},
      {.question = "Do requests that all fail leave an empty keps file and 0 elements?",
       .files = {input, old_keps, {"names.txt", "GO-32\nfo-29"}},
       .args = {"in.txt", "out.txt", "names.txt"},
       .status = 0,
       .out = catalogue_log +
              "\nExtracting requested satellites...\nNot found: GO-32\n\aNot found: fo-29\n\a" +
              summary("OUT.TXT", 0),
       .after = {{"out.txt", ""}}},
      // Names in UTF-8, as the program holds them on every system: on Windows, taken through the
      // ANSI code page, "\u03a9k.txt" would come as "Ok.txt", and the full-width solidus of
      // "a\uff0fb.txt" as "/", each naming another file.
      {.question = "Is a keps file named with a letter outside ASCII written under that very name, "
                   "and a file whose name looks like it left as it was?",
       .files = {input, {"Ok.txt", "other\n"}},
       .args = {"in.txt", "\xce\xa9k.txt"},
       .status = 0,
       .out = catalogue_log + summary("\xce\xa9K.TXT", 3),
       .after = {{"\xce\xa9k.txt", sorted_catalogue}}},
      {.question = "Is a keps file named with a full-width solidus written under that very name, "
                   "not into a folder?",
       .files = {input, {"a", "", laid_file::folder}},
       .args = {"in.txt",
                "a\xef\xbc\x8f"
                "b.txt"},
       .status = 0,
       .out = catalogue_log + summary("A\xef\xbc\x8f"
                                      "B.TXT",
                                      3),
       .after = {{"a\xef\xbc\x8f"
                  "b.txt",
                  sorted_catalogue},
                 {"a/b.txt", "<missing>"}}},
  };
  // Runs that refuse a keps file that is the input or the names file: each prints only the
  // refusal, ends with status 1 and leaves every file as it was.
  struct refusal {
    // Points to a literal, which lives as long as the program, so the pointer can be copied into
    // the run_case and read by test_name later.
    const char* question;
    // Laid in this order, so a hard link has to come after the file it links to.
    std::vector<laid_file> files;
    // An argument that starts with "@/" gets the path of the run's folder in place of the "@", as
    // in run_case.
    std::vector<std::string> args;
    // Left empty where it is enough that every regular file laid keeps its bytes. It is needed for
    // a file that must not come into being.
    std::vector<std::pair<std::string, std::string>> after = {};
    // nullptr where the case runs on every platform, otherwise the reason it is skipped. As it
    // comes last, a case that sets it has to write {} for an empty `after`.
    const char* lacking = nullptr;
  };
  // Two kinds of sameness are covered. Names that differ only in case are refused even where no
  // such file exists, and "Out.txt" must then still be missing, so the refusal has to come before
  // the keps file is created. A link, "./" or an absolute path spells a different name for the
  // same file; for a hard link no comparison of the spellings could show that. The list is not
  // const because Windows adds to it below.
  std::vector<refusal> refusals = {
      {"Are names that differ only in case refused?", {input}, {"in.txt", "IN.TXT"}},
      {"Are names that differ only in case refused when the keps file does not exist yet?",
       {input},
       {"in.txt", "Out.txt", "OUT.TXT"},
       {{"Out.txt", "<missing>"}}},
      {"Is a names file given again as the keps file left as it was?",
       {input, old_keps, {"names.txt", "x\n"}},
       {"in.txt", "names.txt", "NAMES.txt"}},
      {"Is the names file refused as keps file, in any case?",
       {input, {"names.txt", "ISS\n"}},
       {"in.txt", "Names.txt", "names.TXT"}},
      {"Is the input under a second name (./) refused as keps file?",
       {input},
       {"in.txt", "./in.txt"}},
      {"Is the input under its absolute path refused as keps file?",
       {input},
       {"in.txt", "@/in.txt"}},
      {"Is a symbolic link to the input refused as keps file?",
       {input, {"link.txt", "in.txt", laid_file::symlink}},
       {"in.txt", "link.txt"},
       {},
       lacks::symbolic_links},
      {"Is a hard link to the input refused as keps file?",
       {input, {"hard.txt", "in.txt", laid_file::hardlink}},
       {"in.txt", "hard.txt"}},
      {"Is a hard link to the names file refused as keps file?",
       {input, {"names.txt", "ISS (ZARYA)\n"}, {"hard.txt", "names.txt", laid_file::hardlink}},
       {"in.txt", "hard.txt", "names.txt"}},
      {"Is the names file under a second name (./) refused as keps file?",
       {input, {"names.txt", "ISS (ZARYA)\n"}},
       {"in.txt", "./names.txt", "names.txt"}},
      {"Is the names file under its absolute path refused as keps file?",
       {input, {"names.txt", "ISS (ZARYA)\n"}},
       {"in.txt", "@/names.txt", "names.txt"}},
      {"Is a symbolic link to the names file refused as keps file?",
       {input, {"names.txt", "ISS (ZARYA)\n"}, {"link.txt", "names.txt", laid_file::symlink}},
       {"in.txt", "link.txt", "./names.txt"},
       {},
       lacks::symbolic_links},
  };
  // These spellings reach the input or the names file by the rules of Windows alone. On a POSIX
  // system a backslash is an ordinary character and a trailing dot counts, so ".\in.txt" and
  // "in.txt." would be names of other files and the runs would rightly go ahead.
  if (windows_file_names) {
    const laid_file names{"names.txt", "ISS (ZARYA)\n"};
    const laid_file folder{"sub", "", laid_file::folder};
    refusals.insert(
        refusals.end(),
        {
            {"Is the input under a second name with a backslash (.\\in.txt) refused as keps file?",
             {input},
             {"in.txt", ".\\in.txt"}},
            {"Is the input under a second name in capitals (.\\IN.TXT) refused as keps file?",
             {input},
             {"in.txt", ".\\IN.TXT"}},
            {"Is the input under its absolute path, in other capitals, refused as keps file?",
             {input},
             {"in.txt", "@/IN.txt"}},
            {"Is the input with a trailing dot refused as keps file?",
             {input},
             {"in.txt", "in.txt."}},
            {"Is the input by way of a folder and ..\\ refused as keps file?",
             {input, folder},
             {"in.txt", "sub\\..\\in.txt"}},
            {"Is the names file with a trailing dot refused as keps file?",
             {input, names},
             {"in.txt", "names.txt.", "names.txt"}},
            // U+2019, byte 0x92 in code page 1252, which is not that of ISO 8859-1.
            {"Is the input with a character outside ASCII, in other capitals, refused as keps "
             "file?",
             {{"Bob\xe2\x80\x99s keps.txt", catalogue}},
             {"Bob\xe2\x80\x99s keps.txt", ".\\BOB\xe2\x80\x99S KEPS.TXT"}},
            {"Is the names file by way of a folder and ..\\ refused as keps file?",
             {input, names, folder},
             {"in.txt", "sub\\..\\NAMES.TXT", "names.txt"}},
        });
  }
  // Expands each refusal into a full case. The output is the refusal alone, without "Scanning", so
  // a program that began to scan before it compared the names would fail here.
  for (const refusal& r : refusals) {
    cases.push_back({.question = r.question,
                     .files = r.files,
                     .args = r.args,
                     .status = 1,
                     .out = refused,
                     .after = r.after,
                     .lacking = r.lacking});
  }
  // Where the superuser may write the file regardless, the result would depend on who runs the
  // tests. The scan's log is expected in full, as the keps file is opened after the scan, and the
  // old bytes are checked because `after` does not name the file.
  if (read_only_binds_everyone) {
    cases.push_back(
        {.question = "Does a read-only keps file give the output message and keep its bytes?",
         .files = {input, {"out.txt", "old keps\n", laid_file::read_only_file}},
         .args = {"in.txt", "out.txt"},
         .status = 1,
         .out = catalogue_log,
         .err = cannot_open("output", "OUT.TXT")});
  }
  return cases;
}

}  // namespace

// The version is a macro that joins the literals around it at compile time, so it has to be a
// string literal itself. The screen ends with the alarm and then a line end, and is the same for
// no argument and for one.
std::string usage_screen() {
  return rule() + "\n* * NASA 2-Lines filtering/checking utility * *\n\n" +
         "Syntax: ELEMSIFT <file_to_scan> <keps_file> [sat_names_file] [> log]\n\n" +
         "elemsift " ELEMSIFT_VERSION
         " (2026) by the elemsift developers;"
         " report problems on the elemsift issue tracker\n" +
         rule() + "\a\n";
}

// `run` gets the arguments and the folder, and has to start the program with that folder as its
// current one, since the names in the cases are relative to it. `console_line_end` applies to the
// two streams; files named in `after` follow app::text_line_end instead. The checks are EXPECTs,
// so one failure does not hide the others, and the write permissions are given back at the end in
// any case.
void check_run_case(const run_case& c, const run_function& run, std::string_view console_line_end) {
  // Adds the question to every failure reported below, which would otherwise show just the values.
  SCOPED_TRACE(c.question);
  const temp_dir base;
  const std::filesystem::path dir = base.path() / "run";
  std::filesystem::create_directories(dir);
  // The bytes of each regular file laid, by its name as the case spells it. What is still in here
  // after the loop over `after` must be unchanged; folders and links are not recorded.
  std::map<std::string, std::string> before;
  std::vector<std::filesystem::path> read_only;
  for (const laid_file& f : c.files) {
    // The cases hold their names in UTF-8 on every system. A path made directly from such a string
    // would be read in the ANSI code page on Windows and could name another file.
    const std::filesystem::path path = dir / elements::file_path(f.name);
    switch (f.kind) {
      case laid_file::file:
      case laid_file::read_only_file:
        // Binary mode keeps Windows from turning each LF into CR LF, which would spoil the cases
        // about line ends. The stream is a temporary, closed at the end of this statement, so the
        // bytes are written out before the permission is taken away or the run starts.
        std::ofstream(path, std::ios::binary) << f.bytes;
        before[f.name] = f.bytes;
        if (f.kind == laid_file::read_only_file) {
          // Done after the writing, since a file without the permission could not be opened for
          // it. The path is remembered so that the permission can be given back.
          std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                       std::filesystem::perm_options::remove);
          read_only.push_back(path);
        }
        break;
      case laid_file::folder:
        std::filesystem::create_directories(path);
        break;
      case laid_file::symlink:
        // The target is stored as written and resolved from the folder of the link, so a plain
        // "in.txt" means the file beside it.
        std::filesystem::create_symlink(f.bytes, path);
        break;
      case laid_file::hardlink:
        // A hard link is made to a file that exists, and a relative target would be looked up in
        // the test's own current folder, hence the full path here and not for the symbolic link.
        std::filesystem::create_hard_link(dir / elements::file_path(f.bytes), path);
        break;
    }
  }
  std::vector<std::string> args;
  for (const std::string& a : c.args) {
    // A case cannot know the folder beforehand, so "@/in.txt" becomes the full path of in.txt in
    // it. Other arguments go on as typed, since the program echoes them and compares them in that
    // form.
    args.push_back(a.starts_with("@/") ? (dir / a.substr(2)).string() : a);
  }

  const run_outcome got = run(args, dir);
  EXPECT_EQ(got.status, c.status);
  // The cases spell line ends as LF, and the expected text is converted rather than the output, so
  // a wrong line end written by the program still shows.
  EXPECT_EQ(got.out, with_line_end(c.out, console_line_end));
  EXPECT_EQ(got.err, with_line_end(c.err, console_line_end));
  for (const auto& [name, bytes] : c.after) {
    // The marker stands for a file that must not exist. It is compared with what read_file gives
    // for such a file, so it is left out of the line end conversion.
    const bool missing = bytes == "<missing>";
    EXPECT_EQ(read_file(dir / elements::file_path(name)),
              missing ? bytes : with_line_end(bytes, app::text_line_end))
        << name;
    // A file named in `after` has been checked against its new content, so its old bytes are no
    // longer asked for. The two names have to be spelled alike for this to take effect.
    before.erase(name);
  }
  // Here no line ends are converted: the files were laid in binary and must come back byte for
  // byte. The input itself is among them unless `after` names it.
  for (const auto& [name, bytes] : before) {
    EXPECT_EQ(read_file(dir / elements::file_path(name)), bytes) << name;
  }
  // Windows removes no read-only file.
  for (const auto& path : read_only) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

// A skip in SetUp keeps googletest from running the test body, so a case the platform cannot carry
// out never lays its files. The message gives the question and the reason.
void whole_run::SetUp() {
  if (const char* lacking = this_case().lacking) {
    GTEST_SKIP() << this_case().question << " (" << lacking << ")";
  }
}

namespace {

// "Is a names file refused?" becomes "is_a_names_file_refused".
std::string test_name(const ::testing::TestParamInfo<std::size_t>& info) {
  // googletest takes letters, digits and underscores in such a name and wants each one just once,
  // so two questions that differ only in case or punctuation would clash.
  std::string name;
  for (const char* c = run_cases()[info.param].question; *c != '\0'; ++c) {
    // The casts matter where char is signed: a negative value other than EOF is undefined for
    // these functions.
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    } else if (!name.empty() && name.back() != '_') {
      // A run of other characters gives a single underscore, and none at the start: "second name
      // (./) refused" becomes "second_name_refused".
      name += '_';
    }
  }
  // The question mark at the end has left an underscore behind.
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

}  // namespace

// The range leaves out its upper end, so the parameters run from 0 to the last index of the table.
// Passing indexes instead of cases keeps the parameter small, and both the name and the case are
// looked up from it.
INSTANTIATE_TEST_SUITE_P(every, whole_run, ::testing::Range<std::size_t>(0, run_cases().size()),
                         test_name);

// The table is built on the first call and then stays in place, so references into it remain valid
// and an index means the same case throughout. Its texts use the constants at the top, so a first
// call from the initializer of a global in another file could come before they exist.
const std::vector<run_case>& run_cases() {
  static const std::vector<run_case> cases = make_cases();
  return cases;
}

}  // namespace elemsift::testing
