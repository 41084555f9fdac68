// Micro benchmarks of the checks, the scan, the sort, the name index and the lookups, the keps
// file and the release of large blocks. The steps that run on several threads are timed by the
// wall clock.
#include <benchmark/benchmark.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/platform.h"
#include "bench/catalogue.h"
#include "elements/block_marks.h"
#include "elements/line1_finder.h"
#include "elements/memory.h"
#include "elements/scanner.h"
#include "elements/set_writer.h"
#include "elements/two_line.h"
#include "select/extract.h"
#include "select/name_index.h"

namespace {

using namespace elemsift;

// A stream that throws away what it is given, as standard output sent to /dev/null would.
class null_buffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

const std::string line1 = "1 25544U 98067A   26355.58556186  .00016717  00000-0 -12345-4 0  8468\n";
const std::string line2 = "2 25544  54.3821 107.9161 0023562 251.6380  87.8747 13.87211855688399\n";

void BM_line_checksum(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(elements::line_checksum(line1));
  state.SetBytesProcessed(state.iterations() * 68);
}
BENCHMARK(BM_line_checksum);

void BM_judge_set(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(elements::judge_set(line1, line2));
  state.SetBytesProcessed(state.iterations() * (line1.size() + line2.size()));
}
BENCHMARK(BM_judge_set);

// Scans a fresh copy of `input` each time, with the text-mode rules left to the scan, as for a
// mapped file. Making the copy and releasing the table are not timed: for a million sets they
// took most of the time (150 ms a scan on all CPUs, where the scan itself takes about 15).
void scan_bytes(benchmark::State& state, const std::string& input,
                const elements::scan_options& scan = {}) {
  null_buffer sink;
  std::ostream out(&sink);
  for (auto _ : state) {
    state.PauseTiming();
    elements::text_buffer text = elements::text_buffer::pending_copy(input);
    state.ResumeTiming();
    std::optional<elements::element_table> table;
    table.emplace(elements::scan_input(std::move(text), out, scan));
    benchmark::DoNotOptimize(table->count());
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

// A catalogue scanned on one thread, which takes it a small chunk at a time, and on all.
void BM_scan_catalogue(benchmark::State& state) {
  bench::catalogue_options options;
  options.sets = static_cast<std::size_t>(state.range(0));
  scan_bytes(state, bench::make_catalogue(options), {static_cast<unsigned>(state.range(1))});
}
BENCHMARK(BM_scan_catalogue)
    ->ArgNames({"sets", "threads"})
    ->ArgsProduct({{10000, 100000, 1000000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_scan_junk(benchmark::State& state) {
  const auto kind = static_cast<bench::junk_kind>(state.range(0));
  scan_bytes(state, bench::make_junk(kind, 16 << 20, 1));
}
BENCHMARK(BM_scan_junk)
    ->ArgName("kind")
    ->DenseRange(0, static_cast<int>(std::size(bench::junk_kind_names)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The pieces of the line 1 search on one thread, by path (0 scalar, 1 SSE2, 2 AVX2, where this
// CPU has it): marking blocks, the first of two bytes, and the whole search of a catalogue.
constexpr std::size_t text_blocks = 64;

const std::string& catalogue_100k() {
  static const std::string text = [] {
    bench::catalogue_options options;
    options.sets = 100000;
    return bench::make_catalogue(options);
  }();
  return text;
}

// Times `run(path, text)` over a catalogue of 100,000 sets, with the path that the benchmark's
// argument names.
template <typename body>
void by_path(benchmark::State& state, const body& run) {
  const auto paths = elements::available_paths();
  if (static_cast<std::size_t>(state.range(0)) >= paths.size()) {
    state.SkipWithError("this CPU has no such path");
    return;
  }
  const elements::simd_path path = paths[static_cast<std::size_t>(state.range(0))];
  const std::string& text = catalogue_100k();
  for (auto _ : state) run(path, text);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_mark_blocks(benchmark::State& state) {
  std::vector<elements::block_marks> marks(text_blocks);
  by_path(state, [&](elements::simd_path path, const std::string& text) {
    for (std::size_t at = 0; at + text_blocks * elements::block_bytes <= text.size();
         at += text_blocks * elements::block_bytes) {
      elements::mark_blocks(text.data() + at, text_blocks, marks.data(), path);
      benchmark::DoNotOptimize(marks.data());
    }
  });
}
BENCHMARK(BM_mark_blocks)->DenseRange(0, 2);

void BM_find_either(benchmark::State& state) {
  by_path(state, [](elements::simd_path path, const std::string& text) {
    benchmark::DoNotOptimize(elements::find_either(text.data(), text.size(), '\r', '\x1a', path));
  });
}
BENCHMARK(BM_find_either)->DenseRange(0, 2);

void BM_line1_search(benchmark::State& state) {
  by_path(state, [](elements::simd_path path, const std::string& text) {
    elements::line1_finder finder(text, 0, text.size(), path);
    std::size_t found = 0;
    while (finder.next() != elements::line1_finder::none) ++found;
    benchmark::DoNotOptimize(found);
  });
}
BENCHMARK(BM_line1_search)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The copy of the input into its buffer, which every scan above includes: the floor.
void BM_copy_catalogue(benchmark::State& state) {
  bench::catalogue_options options;
  options.sets = static_cast<std::size_t>(state.range(0));
  const std::string input = bench::make_catalogue(options);
  for (auto _ : state) {
    const elements::text_buffer copy(input);
    benchmark::DoNotOptimize(copy.view().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_copy_catalogue)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A catalogue of `sets` sets, or one whose names all share their first 28 bytes and tie in
// groups, so that the sort reads the next name bytes of each tied group.
std::string sort_input(std::size_t sets, bool tied_names) {
  bench::catalogue_options options;
  options.sets = sets;
  if (!tied_names) return bench::make_catalogue(options);
  const std::string catalogue = bench::make_catalogue(options);
  std::string input;
  std::size_t i = 0;
  for (std::size_t at = catalogue.find("\n1 "); at != std::string::npos;
       at = catalogue.find("\n1 ", at + 1), ++i) {
    const std::size_t end = catalogue.find('\n', catalogue.find('\n', at + 1) + 1);
    if (end == std::string::npos) break;
    input += "COSMOS 2251 DEBRIS FRAGMENT " + std::to_string(i * 7919 % (sets / 4 + 1));
    input.append(catalogue, at, end - at + 1);
  }
  return input;
}

// Times `step` on a table of `input` scanned anew, untimed, for each iteration; the log and
// anything `step` writes to its stream go nowhere.
template <typename timed_step>
void time_on_new_tables(benchmark::State& state, const std::string& input,
                        const timed_step& step) {
  null_buffer sink;
  std::ostream out(&sink);
  for (auto _ : state) {
    state.PauseTiming();
    elements::element_table table = elements::scan_input(elements::text_buffer(input), out);
    state.ResumeTiming();
    step(table, out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The sort on one thread and on all; the second argument is 1 for names that tie past the key.
void BM_sort_by_name(benchmark::State& state) {
  const unsigned threads = static_cast<unsigned>(state.range(2));
  time_on_new_tables(state,
                     sort_input(static_cast<std::size_t>(state.range(0)), state.range(1)),
                     [threads](elements::element_table& table, std::ostream&) {
                       table.sort_by_name(threads);
                       benchmark::DoNotOptimize(table.count());
                     });
}
BENCHMARK(BM_sort_by_name)
    ->ArgNames({"sets", "tied", "threads"})
    ->ArgsProduct({{100000, 1000000}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The sets gathered from all over the input, checked again and written out, on one thread and on
// all: in sorted order (order 0), where most follow shortly after the set before them in the
// input, and in an order unrelated to the input's (1), as a names file asks for them.
void BM_write_sets(benchmark::State& state) {
  bench::catalogue_options options;
  options.sets = static_cast<std::size_t>(state.range(0));
  null_buffer sink;
  std::ostream out(&sink);
  elements::element_table table =
      elements::scan_input(elements::text_buffer(bench::make_catalogue(options)), out);
  table.sort_by_name();
  const unsigned threads = static_cast<unsigned>(state.range(1));
  std::vector<std::size_t> order(table.count());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (state.range(2) == 1) std::shuffle(order.begin(), order.end(), std::mt19937_64(options.seed));
  for (auto _ : state) {
    benchmark::DoNotOptimize(elements::write_sets(
        table, table.count(), [&order](std::size_t i) { return order[i]; }, out, threads));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(table.count()));
}
BENCHMARK(BM_write_sets)
    ->ArgNames({"sets", "threads", "order"})
    ->ArgsProduct({{1000000}, {1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// All sets sorted and written, on all threads: the sort done before the write (0), or its
// buckets sorted as the sets are written (1), as the run does.
void BM_sort_and_write(benchmark::State& state) {
  bench::catalogue_options options;
  options.sets = static_cast<std::size_t>(state.range(0));
  const bool overlapped = state.range(1) == 1;
  time_on_new_tables(state, bench::make_catalogue(options),
                     [overlapped](elements::element_table& table, std::ostream& out) {
                       if (!overlapped) {
                         table.sort_by_name();
                         benchmark::DoNotOptimize(elements::write_sets(
                             table, table.count(), [](std::size_t i) { return i; }, out));
                         return;
                       }
                       const std::unique_ptr<elements::set_order> sorted =
                           table.start_sort_by_name();
                       benchmark::DoNotOptimize(elements::write_sets(table, *sorted, out));
                     });
}
BENCHMARK(BM_sort_and_write)
    ->ArgNames({"sets", "overlapped"})
    ->ArgsProduct({{1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_extract_requested(benchmark::State& state) {
  const std::size_t sets = static_cast<std::size_t>(state.range(0));
  bench::catalogue_options options;
  options.sets = sets;
  null_buffer sink;
  std::ostream out(&sink);
  elements::element_table table =
      elements::scan_input(elements::text_buffer(bench::make_catalogue(options)), out);
  table.sort_by_name();
  const elements::text_buffer names(bench::make_names(sets, sets, options.seed));
  for (auto _ : state) {
    benchmark::DoNotOptimize(select::extract_requested(names.view(), table, out, out));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_extract_requested)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The name index built from the table as the scan leaves it, on one thread and on all: 100,000
// sets, whose hashes are computed again as the slots are filled, and a million, whose hashes are
// kept between the two passes.
void BM_name_index(benchmark::State& state) {
  const std::size_t sets = static_cast<std::size_t>(state.range(0));
  const unsigned threads = static_cast<unsigned>(state.range(1));
  bench::catalogue_options options;
  options.sets = sets;
  null_buffer sink;
  std::ostream out(&sink);
  const elements::element_table table =
      elements::scan_input(elements::text_buffer(bench::make_catalogue(options)), out);
  for (auto _ : state) {
    const select::name_index index(table, threads);
    benchmark::DoNotOptimize(index.find(table.name_line(sets / 2)));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_name_index)
    ->ArgNames({"sets", "threads"})
    ->ArgsProduct({{100000, 1000000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 160 MB written to a new keps file in blocks of 650 KB, as the set writer writes them: through
// the program's own keps file (argument 1), which asks the file system for room ahead, and
// through a plain file stream (0), the floor it is measured against. The file is in the
// system's folder for temporary files.
void BM_keps_file(benchmark::State& state) {
  const std::string block(650 << 10, 'x');
  constexpr std::size_t blocks = 160000000 / (650 << 10);
  const std::string path =
      (std::filesystem::temp_directory_path() / "elemsift_bench_keps.txt").string();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    if (state.range(0) == 1) {
      const std::unique_ptr<app::keps_file> file = app::open_keps_file(path);
      std::ostream out(&file->buffer());
      for (std::size_t i = 0; i < blocks; ++i) out.write(block.data(), block.size());
      out.flush();
      benchmark::DoNotOptimize(file->close());
    } else {
      std::ofstream out(path, std::ios::out | std::ios::trunc);
      for (std::size_t i = 0; i < blocks; ++i) out.write(block.data(), block.size());
      out.close();
      benchmark::DoNotOptimize(out.good());
    }
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(blocks * block.size()));
}
BENCHMARK(BM_keps_file)
    ->ArgName("room_asked_for")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifndef _WIN32
// A mapped file of 160 MB, every page of it read, released as the input is at the end of a run:
// by the unmap alone (argument 0), or with its pages given back on all threads first (1). The
// file is written 4 KiB at a time, which leaves it in small pages in the system's cache, as a
// download or the catalogue generator does (a file written in large pieces may be cached in
// large pages, whose unmap costs little either way). It is in the folder for temporary files.
void BM_release_mapped_file(benchmark::State& state) {
  constexpr std::size_t size = 160000000;
  const std::string path =
      (std::filesystem::temp_directory_path() / "elemsift_bench_mapped.txt").string();
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string chunk(4096, 'x');
    for (std::size_t at = 0; at < size; at += chunk.size()) {
      file.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - at)));
    }
  }
  const int fd = ::open(path.c_str(), O_RDONLY);
  for (auto _ : state) {
    state.PauseTiming();
    void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      state.SkipWithError("the file cannot be mapped");
      break;
    }
    const char* const bytes = static_cast<const char*>(mapped);
    unsigned sum = 0;
    for (std::size_t at = 0; at < size; at += 4096) sum += static_cast<unsigned char>(bytes[at]);
    benchmark::DoNotOptimize(sum);
    state.ResumeTiming();
    if (state.range(0) == 1) elements::give_back_in_parallel(mapped, size);
    ::munmap(mapped, size);
  }
  ::close(fd);
  std::filesystem::remove(path);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_release_mapped_file)
    ->ArgName("given_back_first")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
