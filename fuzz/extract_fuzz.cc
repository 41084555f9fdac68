// Feeds arbitrary bytes to the whole program as an input file and a names file, and checks the
// extraction against a literal model: for each request line, a search of the stably sorted sets
// from the first, comparing whole lines with ASCII case ignored. The keps file, the console log
// and the count in the summary must be the model's, and CRLF line ends change nothing.
#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "elements/scanner.h"
#include "fuzz/support.h"
#include "select/extract.h"
#include "tests/fixtures.h"
#include "tests/reference_scan.h"

namespace {

using namespace elemsift;
using fuzzing::require;
using fuzzing::run_program;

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
  // A last request line without line end is read as though it had one.
  std::string request_text(names_text.view());
  if (!request_text.empty() && request_text.back() != '\n') request_text += '\n';
  testing::reference_stream requests(request_text);
  while (const auto request = requests.read_line()) {
    const char first = (*request)[0];
    if (!((first >= '0' && first <= '9') ||
          (fuzzing::upper(first) >= 'A' && fuzzing::upper(first) <= 'Z'))) {
      continue;
    }
    const auto match = std::find_if(sets.begin(), sets.end(), [&](const auto& s) {
      return fuzzing::equal_folded(s.name, *request);
    });
    if (match == sets.end()) {
      model_log += "Not found: " + *request + "\a";
    } else {
      model_log += "Found " + *request;
      model_keps += fuzzing::as_written(match->name) + fuzzing::as_written(match->line1) +
                    fuzzing::as_written(match->line2);
      ++model_count;
    }
  }

  // The library, on the table as scanned and sorted.
  std::ostringstream log;
  elements::element_table table = elements::scan_input(elements::text_buffer(input), log);
  for (const bool sorted : {false, true}) {
    if (sorted) table.sort_by_name();
    std::ostringstream keps, out;
    const std::optional<std::size_t> count =
        select::extract_requested(names_text.view(), table, keps, out);
    require(count && *count == model_count, "count differs from the model's");
    require(keps.str() == model_keps, "sets written differ from the model's");
    require(out.str() == model_log, "extraction log differs from the model's");
  }

  // The whole program, with LF and with CRLF line ends.
  fuzzing::check_whole_run(run_program(input, names),
                           run_program(testing::with_crlf(input), testing::with_crlf(names)),
                           !sets.empty(), model_keps, model_count);
  return 0;
}
