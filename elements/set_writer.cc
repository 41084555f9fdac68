#include "elements/set_writer.h"

#include <algorithm>
#include <string>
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
  if (count == 0) return;
  // A thread per few blocks of sets, so that small outputs need few buffers.
  const unsigned workers = step_threads(count, 4 * block_sets, threads);
  const std::size_t round_sets = workers * block_sets;
  std::vector<std::string> writing(workers), gathering(workers);
  // Returns how many blocks the round that starts at set `first` has.
  const auto blocks_of_round = [&](std::size_t first) {
    return first >= count
               ? 0
               : std::min<std::size_t>(workers, (count - first + block_sets - 1) / block_sets);
  };
  const auto gather_block = [&](std::size_t first, std::size_t b, std::string& into) {
    const std::size_t begin = first + b * block_sets;
    gather(table, begin, std::min(count, begin + block_sets), position, into);
  };
  run_parallel(blocks_of_round(0), workers, [&](std::size_t b) { gather_block(0, b, writing[b]); });
  // While the blocks of one round are written, as one more task, the next round's are gathered.
  for (std::size_t first = 0; first < count && out; first += round_sets) {
    const std::size_t next = first + round_sets;
    const std::size_t next_blocks = blocks_of_round(next);
    run_parallel(1 + next_blocks, workers + 1, [&](std::size_t t) {
      if (t > 0) {
        gather_block(next, t - 1, gathering[t - 1]);
        return;
      }
      for (const std::string& block : writing) {
        if (out) out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    });
    for (std::size_t b = next_blocks; b < gathering.size(); ++b) gathering[b].clear();
    std::swap(writing, gathering);
  }
}

}  // namespace elemsift::elements
