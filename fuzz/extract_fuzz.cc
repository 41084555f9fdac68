// Feeds arbitrary bytes to the whole program as an input file and a names file, and checks the
// extraction against a literal model: for each request line, a search of the stably sorted sets
// from the first, comparing whole lines with ASCII case ignored. The keps file, the console log
// and the count in the summary must be the model's, and CRLF line ends change nothing.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "elements/scanner.h"
#include "fuzz/properties.h"
#include "select/extract.h"
#include "tests/reference_scan.h"

namespace {

using namespace elemsift;
using fuzzing::require;

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fuzzing::upper(a[i]) != fuzzing::upper(b[i])) return false;
  }
  return true;
}

struct run_result {
  int status;
  std::string out, err, keps;
};

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

run_result run_program(const std::string& input, const std::string& names) {
  static const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                           ("elemsift_extract_fuzz_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "in.txt").string(), keps = (dir / "keps.txt").string(),
                    list = (dir / "names.txt").string();
  std::filesystem::remove(keps);
  std::ofstream(in, std::ios::binary) << input;
  std::ofstream(list, std::ios::binary) << names;
  const std::vector<std::string_view> args{in, keps, list};
  std::ostringstream out, err;
  const int status = app::run(args, out, err);
  return {status, out.str(), err.str(), std::filesystem::exists(keps) ? read_all(keps) : "<none>"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes say where the input ends and the names file begins.
  const std::size_t split = (data[0] | (data[1] << 8)) % (size - 1);
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string input = bytes.substr(0, split), names = bytes.substr(split);

  // The model.
  const elements::text_buffer input_text(input), names_text(names);
  std::ostringstream scan_log;
  std::vector<testing::reference_set> sets = testing::reference_scan(input_text.view(), scan_log);
  testing::stable_sort_by_name(sets);
  std::string model_log = "\nExtracting requested satellites...\n", model_keps;
  std::size_t model_count = 0;
  testing::reference_stream requests(names_text.view());
  while (const auto request = requests.read_line()) {
    const char first = (*request)[0];
    if (!((first >= '0' && first <= '9') ||
          (fuzzing::upper(first) >= 'A' && fuzzing::upper(first) <= 'Z'))) {
      continue;
    }
    const auto match = std::find_if(sets.begin(), sets.end(),
                                    [&](const auto& s) { return equal_folded(s.name, *request); });
    if (match == sets.end()) {
      model_log += "Not found: " + *request + "\a";
    } else {
      model_log += "Found " + *request;
      model_keps += match->name + match->line1 + match->line2;
      ++model_count;
    }
  }

  // The library, on the table as scanned and sorted.
  std::ostringstream log;
  elements::element_table table = elements::scan_input(elements::text_buffer(input), log);
  for (const bool sorted : {false, true}) {
    if (sorted) table.sort_by_name();
    std::ostringstream keps, out;
    const std::size_t count = select::extract_requested(names_text.view(), table, keps, out);
    require(count == model_count, "count differs from the model's");
    require(keps.str() == model_keps, "sets written differ from the model's");
    require(out.str() == model_log, "extraction log differs from the model's");
  }

  // The whole program, with LF and with CRLF line ends.
  const run_result run = run_program(input, names);
  if (sets.empty()) {
    require(run.status == 1 && run.keps == "<none>", "no sets, yet a keps file");
    return 0;
  }
  require(run.status == 0 && run.err.empty(), "run with sets failed");
  require(run.keps == model_keps, "keps file differs from the model's");
  const std::string summary =
      " has been succesfully created (" + std::to_string(model_count) + " elements).\n";
  require(run.out.size() >= summary.size() &&
              run.out.compare(run.out.size() - summary.size(), summary.size(), summary) == 0,
          "summary does not count the sets written");
  const run_result crlf = run_program(fuzzing::with_crlf(input), fuzzing::with_crlf(names));
  require(crlf.status == run.status && crlf.out == run.out && crlf.keps == run.keps,
          "CRLF run differs");
  return 0;
}
