// Feeds arbitrary bytes to the whole program as its input file and checks what it writes:
// every set written is valid and stands in the input as three whole line reads; the sets are
// exactly those a read-by-read model of the scan finds, in sorted order; the summary counts
// them; and the run is the same when the line ends are CRLF.
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "elements/scanner.h"
#include "fuzz/support.h"
#include "tests/fixtures.h"
#include "tests/reference_scan.h"

namespace {

using namespace elemsift;
using fuzzing::require;
using fuzzing::run_program;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const elements::text_buffer text(raw);

  // The model: the sets a read-by-read scan finds, stably sorted by name bytes.
  std::ostringstream model_log;
  std::vector<testing::reference_set> model = testing::reference_scan(text.view(), model_log);
  testing::stable_sort_by_name(model);
  std::string model_table, model_keps;
  for (const auto& set : model) {
    require(fuzzing::valid_pair(set.line1, set.line2), "model set invalid");
    model_table += set.name + set.line1 + set.line2;
    model_keps += fuzzing::as_written(set.name) + fuzzing::as_written(set.line1) +
                  fuzzing::as_written(set.line2);
  }

  // The library, with chunks small enough to cut the input in many places.
  const elements::scan_options options{static_cast<unsigned>(1 + size % 3), 1 + size % 97};
  std::ostringstream log;
  elements::element_table table = elements::scan_input(elements::text_buffer(raw), log, options);
  require(log.str() == model_log.str(), "console log differs from the model's");
  table.sort_by_name(1 + static_cast<unsigned>(size % 2));
  const std::string_view whole = table.input().view();
  std::string sorted;
  for (std::size_t i = 0; i < table.count(); ++i) {
    const std::string_view set = table.whole_set(i);
    require(set.data() >= whole.data() && set.data() + set.size() <= whole.data() + whole.size(),
            "set outside the input");
    require(fuzzing::valid_pair(table.line1(i), table.line2(i)), "invalid set kept");
    sorted.append(set);
  }
  require(sorted == model_table, "sorted table differs from the model's");

  // The whole program, with LF and with CRLF line ends.
  fuzzing::check_whole_run(run_program(raw, std::nullopt),
                           run_program(testing::with_crlf(raw), std::nullopt), !model.empty(),
                           model_keps, model.size());
  return 0;
}
