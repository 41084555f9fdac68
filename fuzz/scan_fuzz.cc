// Feeds arbitrary bytes to the whole program as its input file and checks what it writes:
// every set written is valid and stands in the input as three whole line reads; the sets are
// exactly those a read-by-read model of the scan finds, in sorted order; the summary counts
// them; and the run is the same when the line ends are CRLF.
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
#include "elements/set_writer.h"
#include "fuzz/properties.h"
#include "tests/reference_scan.h"

namespace {

using namespace elemsift;
using fuzzing::require;

struct run_result {
  int status;
  std::string out, err, keps;
};

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the whole program on `input` written to a file, in a folder of this process.
run_result run_program(const std::string& input) {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("elemsift_scan_fuzz_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "in.txt").string(), keps = (dir / "keps.txt").string();
  std::filesystem::remove(keps);
  std::ofstream(in, std::ios::binary) << input;
  const std::vector<std::string_view> args{in, keps};
  std::ostringstream out, err;
  const int status = app::run(args, out, err);
  return {status, out.str(), err.str(), std::filesystem::exists(keps) ? read_all(keps) : "<none>"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const elements::text_buffer text(raw);

  // The model: the sets a read-by-read scan finds, stably sorted by name bytes.
  std::ostringstream model_log;
  std::vector<testing::reference_set> model = testing::reference_scan(text.view(), model_log);
  testing::stable_sort_by_name(model);
  std::string model_keps;
  for (const auto& set : model) {
    require(fuzzing::valid_pair(set.line1, set.line2), "model set invalid");
    model_keps += set.name + set.line1 + set.line2;
  }

  // The library, with chunks small enough to cut the input in many places.
  const elements::scan_options options{static_cast<unsigned>(1 + size % 3), 1 + size % 97};
  std::ostringstream log;
  elements::element_table table = elements::scan_input(elements::text_buffer(raw), log, options);
  require(log.str() == model_log.str(), "console log differs from the model's");
  table.sort_by_name(1 + static_cast<unsigned>(size % 2));
  const std::string_view whole = table.input().view();
  for (std::size_t i = 0; i < table.count(); ++i) {
    const std::string_view set = table.whole_set(i);
    require(set.data() >= whole.data() && set.data() + set.size() <= whole.data() + whole.size(),
            "set outside the input");
    require(fuzzing::valid_pair(table.line1(i), table.line2(i)), "invalid set kept");
  }

  // The whole program.
  const run_result run = run_program(raw);
  if (model.empty()) {
    require(run.status == 1 && run.keps == "<none>", "no sets, yet a keps file");
    return 0;
  }
  require(run.status == 0 && run.err.empty(), "run with sets failed");
  require(run.keps == model_keps, "keps file differs from the model's");
  const std::string summary =
      " has been succesfully created (" + std::to_string(model.size()) + " elements).\n";
  require(run.out.size() >= summary.size() &&
              run.out.compare(run.out.size() - summary.size(), summary.size(), summary) == 0,
          "summary does not count the sets written");

  // CRLF line ends change nothing.
  const run_result crlf = run_program(fuzzing::with_crlf(raw));
  require(crlf.status == run.status && crlf.out == run.out && crlf.keps == run.keps,
          "CRLF run differs");
  return 0;
}
