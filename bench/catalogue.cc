/*
 * Builds benchmark inputs as strings in memory, drawing from generators seeded by the caller, so
 * one build repeats its output for the same arguments. Catalogues and the two junk kinds made of
 * sets share append_set, which lays out the lines and their checksums. Names come from name_of,
 * which depends only on index and seed; that is what lets a names file, made separately, spell
 * names as the catalogue does.
 */
#include "bench/catalogue.h"

#include <cstdio>
#include <random>
#include <string_view>

namespace elemsift::bench {
namespace {

constexpr std::string_view families[] = {
    "STARLINK-", "ONEWEB-",   "COSMOS ",    "FENGYUN 1C DEB ", "IRIDIUM ", "GLOBALSTAR M",
    "NOAA ",     "METEOR-M ", "SL-16 R/B ", "CZ-4C DEB ",      "LEMUR-2-", "FLOCK 4P-",
};

// Adds up the digits of the first 68 characters, counts each minus as 1 and keeps the last digit
// of the sum: "1 25-" gives 1+2+5+1 = 9.
char checksum_digit(std::string_view line) {
  int sum = 0;
  for (std::size_t i = 0; i < 68 && i < line.size(); ++i) {
    if (line[i] >= '0' && line[i] <= '9') sum += line[i] - '0';
    if (line[i] == '-') sum += 1;
  }
  return static_cast<char>('0' + sum % 10);
}

std::string name_of(std::size_t index, std::uint32_t seed) {
  // A generator of its own keeps the name independent of how far the caller's has advanced. The
  // product wraps at 32 bits.
  std::mt19937 rng(static_cast<std::uint32_t>(index) * 2654435761u ^ seed);
  std::string name(families[rng() % std::size(families)]);
  name += std::to_string(index);
  if (rng() % 4 == 0) name.resize(24, ' ');  // padded as many sources pad them
  return name;
}

// Appends one set: its name line, line 1 and line 2 with correct checksums.
void append_set(std::string& out, const std::string& name, std::size_t number, std::mt19937& rng,
                bool break_line2_checksum) {
  char line1[80], line2[80];
  // Keeps the number within its five columns: set 100000 is written as 00000.
  const unsigned catalogue = static_cast<unsigned>(number % 100000);
  std::snprintf(line1, sizeof line1,
                "1 %05uU %02u%03u%-3s %02u%03u.%08u %c.%08u  00000-0  %05u-%u 0 %4u", catalogue,
                static_cast<unsigned>(rng() % 100), static_cast<unsigned>(rng() % 400), "A", 26u,
                static_cast<unsigned>(rng() % 366), static_cast<unsigned>(rng() % 100000000),
                rng() % 2 ? ' ' : '-', static_cast<unsigned>(rng() % 10000000),
                static_cast<unsigned>(rng() % 100000), static_cast<unsigned>(rng() % 10),
                static_cast<unsigned>(rng() % 10000));
  std::snprintf(line2, sizeof line2, "2 %05u %3u.%04u %3u.%04u %07u %3u.%04u %3u.%04u %2u.%08u%5u",
                catalogue, static_cast<unsigned>(rng() % 180), static_cast<unsigned>(rng() % 10000),
                static_cast<unsigned>(rng() % 360), static_cast<unsigned>(rng() % 10000),
                static_cast<unsigned>(rng() % 10000000), static_cast<unsigned>(rng() % 360),
                static_cast<unsigned>(rng() % 10000), static_cast<unsigned>(rng() % 360),
                static_cast<unsigned>(rng() % 10000), static_cast<unsigned>(11 + rng() % 6),
                static_cast<unsigned>(rng() % 100000000), static_cast<unsigned>(rng() % 100000));
  std::string l1(line1), l2(line2);
  // The checksum must land in column 69, so both lines are held at 68 characters first.
  l1.resize(68, ' ');
  l2.resize(68, ' ');
  l1 += checksum_digit(l1);
  const char digit2 = checksum_digit(l2);
  // Adding one modulo 10 always gives a different digit, 9 becoming 0.
  l2 += break_line2_checksum ? static_cast<char>('0' + (digit2 - '0' + 1) % 10) : digit2;
  out.append(name).append("\n").append(l1).append("\n").append(l2).append("\n");
}

}  // namespace

std::string make_catalogue(const catalogue_options& options) {
  std::string out;
  // A set with a padded name takes 25 + 70 + 70 = 165 bytes, line ends included.
  out.reserve(options.sets * 165 + 4096);
  std::mt19937 rng(options.seed);
  if (options.remarks) {
    out += "ORBITAL ELEMENTS CATALOGUE\nGenerated for benchmarks; elements are not real.\n\n";
  }
  for (std::size_t i = 0; i < options.sets; ++i) {
    // Every tenth set repeats the name of the one before it.
    const std::size_t name_index = (i % 10 == 9) ? i - 1 : i;
    // A repeated name still gets its own catalogue number: set 9 carries the name of set 8 but
    // number 00009.
    append_set(out, name_of(name_index, options.seed), i, rng, false);
    if (options.remarks && i % 40 == 39) out += "\n-- remarks: decayed objects omitted --\n\n";
  }
  return out;
}

std::string make_names(std::size_t requests, std::size_t sets, std::uint32_t seed) {
  std::string out;
  out.reserve(requests * 24);
  // The changed seed keeps these draws from following the sequence make_catalogue takes from the
  // same seed.
  std::mt19937 rng(seed ^ 0x5eedu);
  out += "# requested satellites\n";
  for (std::size_t i = 0; i < requests; ++i) {
    std::string name;
    if (rng() % 20 == 0) {
      name = "ABSENT SAT " + std::to_string(i);
    } else {
      // `sets` must not be zero here, as it is the divisor.
      name = name_of(rng() % sets, seed);
      if (rng() % 10 == 0) {
        for (char& c : name) {
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
      }
    }
    out.append(name).append("\n");
  }
  return out;
}

std::string make_junk(junk_kind kind, std::size_t bytes, std::uint32_t seed) {
  std::string out;
  // The loops below stop only after the piece that reaches `bytes`, so the text can run over by
  // part of a line or set.
  out.reserve(bytes + 256);
  std::mt19937 rng(seed);
  switch (kind) {
    case junk_kind::one_line:
      while (out.size() < bytes) out += static_cast<char>(' ' + rng() % 95);
      break;
    case junk_kind::one_u_line:
      out.assign(bytes, 'U');
      break;
    case junk_kind::line_ends:
      out.assign(bytes, '\n');
      break;
    case junk_kind::log:
      while (out.size() < bytes) {
        out += "2024-01-01T00:00:00 UTC INFO User update: Uplink OK, Uptime " +
               std::to_string(rng() % 10000) + " s, queue USB-UART\n";
      }
      break;
    case junk_kind::u_lines:
      while (out.size() < bytes) out.append(83, 'U').append("\n");
      break;
    case junk_kind::bare_pairs:
    case junk_kind::bad_checksums:
      for (std::size_t i = 0; out.size() < bytes; ++i) {
        std::string set;
        append_set(set, name_of(i, seed), i, rng, kind == junk_kind::bad_checksums);
        if (kind == junk_kind::bare_pairs) set.erase(0, set.find('\n') + 1);
        out += set;
      }
      break;
  }
  return out;
}

}  // namespace elemsift::bench
