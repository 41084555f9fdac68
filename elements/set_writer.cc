#include "elements/set_writer.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "elements/parallel.h"

namespace elemsift::elements {
namespace {

constexpr std::size_t block_sets = 2048;  // about 330 KB of a catalogue
// Sets are asked for this many ahead of the one copied, to hide the wait for memory.
constexpr std::size_t prefetch_distance = 16;

// Appends set `i` to `into`, each of its lines ended by a line end: a line stored without one
// (cut at the read unit, or the last line of the input) gets one, so that the next line of the
// keps file starts a line of its own.
void append_set(const element_table& table, std::size_t i, std::string& into) {
  for (const std::string_view line : {table.name_line(i), table.line1(i), table.line2(i)}) {
    into.append(line);
    if (into.back() != '\n') into.push_back('\n');
  }
}

void gather(const element_table& table, std::size_t first, std::size_t last,
            const std::function<std::size_t(std::size_t)>& position, std::string& into) {
  into.clear();
  for (std::size_t i = first; i < last; ++i) {
    if (i + prefetch_distance < last) table.prefetch(position(i + prefetch_distance));
    append_set(table, position(i), into);
  }
}

}  // namespace

void write_sets(const element_table& table, std::size_t count,
                const std::function<std::size_t(std::size_t)>& position, std::ostream& out,
                unsigned threads) {
  // A thread per few blocks of sets, so that small outputs need few buffers.
  const unsigned workers = static_cast<unsigned>(
      std::clamp<std::size_t>(count / (4 * block_sets), 1, threads ? threads : default_threads()));
  const std::size_t round_sets = workers * block_sets;
  // While the blocks of one round are written, the next round's are gathered.
  std::vector<std::string> writing(workers), gathering(workers);
  const auto gather_round = [&](std::size_t first, std::vector<std::string>& buffers) {
    const std::size_t blocks =
        std::min<std::size_t>(workers, (count - first + block_sets - 1) / block_sets);
    run_parallel(blocks, workers, [&](std::size_t b) {
      const std::size_t begin = first + b * block_sets;
      gather(table, begin, std::min(count, begin + block_sets), position, buffers[b]);
    });
    for (std::size_t b = blocks; b < buffers.size(); ++b) buffers[b].clear();
  };
  if (count == 0) return;
  gather_round(0, writing);
  std::exception_ptr failure;
  for (std::size_t first = 0; first < count && out; first += round_sets) {
    const bool more = first + round_sets < count;
    std::thread gatherer;
    if (more) {
      try {
        gatherer = std::thread([&, next = first + round_sets] {
          try {
            gather_round(next, gathering);
          } catch (...) {
            failure = std::current_exception();
          }
        });
      } catch (const std::system_error&) {
        // No thread to spare: the next round is gathered after this one is written.
      }
    }
    for (const std::string& block : writing) {
      if (out) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (gatherer.joinable()) {
      gatherer.join();
      if (failure) std::rethrow_exception(failure);
    } else if (more) {
      gather_round(first + round_sets, gathering);
    }
    std::swap(writing, gathering);
  }
}

}  // namespace elemsift::elements
