#include "elements/set_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "elements/parallel.h"

namespace elemsift::elements {
namespace {

constexpr std::size_t block_sets = 4096;  // about 650 KB of a catalogue
// Sets are asked for this many ahead of the one copied, to hide the wait for memory.
constexpr std::size_t prefetch_distance = 16;

void gather(const element_table& table, std::size_t first, std::size_t last,
            const std::function<std::size_t(std::size_t)>& position, std::string& into) {
  into.clear();
  for (std::size_t i = first; i < last; ++i) {
    if (i + prefetch_distance < last) table.prefetch(position(i + prefetch_distance));
    into.append(table.whole_set(position(i)));
  }
}

}  // namespace

void write_sets(const element_table& table, std::size_t count,
                const std::function<std::size_t(std::size_t)>& position, std::ostream& out,
                unsigned threads) {
  const unsigned workers = threads ? threads : default_threads();
  std::vector<std::string> buffers(workers);
  for (std::size_t first = 0; first < count && out; first += workers * block_sets) {
    const std::size_t blocks = std::min<std::size_t>(workers, (count - first + block_sets - 1) / block_sets);
    run_parallel(blocks, workers, [&](std::size_t b) {
      const std::size_t begin = first + b * block_sets;
      gather(table, begin, std::min(count, begin + block_sets), position, buffers[b]);
    });
    for (std::size_t b = 0; b < blocks && out; ++b) out.write(buffers[b].data(), buffers[b].size());
  }
}

}  // namespace elemsift::elements
