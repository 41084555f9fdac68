// Writes benchmark inputs: a catalogue of N sets and a names file of K requests, or an input
// of one of the hard kinds.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "bench/catalogue.h"

namespace {

// Returns 2 so that main can pass it on as the exit status, distinct from the 1 of a failed write.
// The kinds listed come from the same table main searches.
int usage() {
  std::cerr << "usage: gen_catalogue catalogue SETS OUT [NAMES_OUT REQUESTS]\n"
               "       gen_catalogue junk KIND BYTES OUT\n"
               "KIND:";
  for (const elemsift::bench::junk_kind_name& k : elemsift::bench::junk_kind_names) {
    std::cerr << ' ' << k.name;
  }
  std::cerr << '\n';
  return 2;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // Closing flushes the bytes still buffered, so an error in that last write, like a failed open,
  // shows in the state tested next.
  out.close();
  if (!out) std::cerr << "gen_catalogue: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace elemsift::bench;
  // Only the catalogue mode can do with three arguments, its names file being optional; argv[1] is
  // read here only once argc is known to be 4.
  if (argc < 5 && !(argc == 4 && std::string_view(argv[1]) == "catalogue")) return usage();
  const std::string_view mode = argv[1];
  if (mode == "catalogue") {
    catalogue_options options;
    options.sets = std::strtoull(argv[2], nullptr, 10);
    if (!write_file(argv[3], make_catalogue(options))) return 1;
    if (argc >= 6 && !write_file(argv[4], make_names(std::strtoull(argv[5], nullptr, 10),
                                                     options.sets, options.seed))) {
      return 1;
    }
    return 0;
  }
  if (mode == "junk") {
    for (const junk_kind_name& k : junk_kind_names) {
      if (k.name != argv[2]) continue;
      return write_file(argv[4], make_junk(k.kind, std::strtoull(argv[3], nullptr, 10), 1)) ? 0 : 1;
    }
  }
  // An unknown mode or kind ends up here.
  return usage();
}
