#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Realistic inputs for benchmarks: catalogues of three-line sets with correct checksums, names
// files, and inputs that hold no sets at all.
namespace elemsift::bench {

struct catalogue_options {
  std::size_t sets = 1000;
  std::uint32_t seed = 1;
  bool remarks = true;  // a header, and a remark block every few dozen sets
};

// Returns a catalogue of `options.sets` sets. About one name in ten is used twice.
std::string make_catalogue(const catalogue_options& options);

// Returns a names file of `requests` requests for a catalogue made with the same seed: most
// are names it holds, about one in twenty is absent, about one in ten is typed in lowercase.
std::string make_names(std::size_t requests, std::size_t sets, std::uint32_t seed);

// Inputs that are hard on a scanner, each of about `bytes` bytes.
enum class junk_kind {
  one_line,       // one line without line end
  line_ends,      // nothing but line ends
  bare_pairs,     // line 1 and line 2 pairs without name lines; every other one is taken
  bad_checksums,  // three-line sets whose line 2 checksum is wrong
  log,            // a program's log: many "U" bytes, none in column 8 of a line
  u_lines,        // lines of 83 "U" and a line end
  one_u_line,     // one line of "U" without line end
};

// The name of each kind, as the generator takes it.
struct junk_kind_name {
  std::string_view name;
  junk_kind kind;
};
inline constexpr junk_kind_name junk_kind_names[] = {
    {"one_line", junk_kind::one_line},
    {"line_ends", junk_kind::line_ends},
    {"bare_pairs", junk_kind::bare_pairs},
    {"bad_checksums", junk_kind::bad_checksums},
    {"log", junk_kind::log},
    {"u_lines", junk_kind::u_lines},
    {"one_u_line", junk_kind::one_u_line},
};
std::string make_junk(junk_kind kind, std::size_t bytes, std::uint32_t seed);

}  // namespace elemsift::bench
