#include "elements/set_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "elements/line_reader.h"
#include "elements/parallel.h"
#include "elements/prefetch.h"
#include "elements/two_line.h"

namespace elemsift::elements {
namespace {

constexpr std::size_t block_sets = 1024;  // about 165 KB of a catalogue
// Sets are asked for this many ahead of the one copied, to hide the wait for memory.
constexpr std::size_t prefetch_distance = 16;
constexpr std::size_t cache_line = 64;

// Where one set to copy stands in the input, and its position in the table.
struct source {
  const char* data;
  std::size_t size;
  std::size_t position;
};

// Sets gathered for writing, one after the other, each of their lines ended by a line end.
struct block {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;
  bool as_checked = true;  // false once a set failed its check again
  std::vector<source> sources;

  char* room_for(std::size_t needed) {
    if (needed > capacity) {
      capacity = std::max(needed, 2 * capacity);
      bytes = std::make_unique_for_overwrite<char[]>(capacity);
    }
    return bytes.get();
  }
};

// Returns how many line ends the bytes of one set hold.
std::size_t line_ends_in(std::string_view set) {
  static_assert(3 * read_unit / 16 < 256, "a byte counter per column must hold a set's count");
  std::size_t count = 0, i = 0;
#ifdef __SSE2__
  const __m128i line_end = _mm_set1_epi8('\n');
  __m128i counts = _mm_setzero_si128();
  for (; i + 16 <= set.size(); i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.data() + i));
    counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(chunk, line_end));  // a match is -1
  }
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  count = static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#endif
  return count + static_cast<std::size_t>(std::count(set.begin() + i, set.end(), '\n'));
}

// True when `line`, a copy of a line the scan took as one read, still ends as one: with a line
// end, or without one where the read was cut at the read unit or ended the input.
bool still_ends_as_read(std::string_view line, bool ends_input) {
  return line.back() == '\n' || line.size() == read_unit || ends_input;
}

// True when the copied lines of set `record`, standing together in `whole`, still pass every
// check the scan made of them: each still one read (a line end at most at its end: as many line
// ends in the set as lines ended by one), line 1 and line 2 still a valid set, the name still of
// its sort key.
bool still_as_checked(const element_set& record, std::string_view whole, bool ends_input) {
  const std::string_view name = whole.substr(0, record.name_size);
  const std::string_view line1 = whole.substr(record.name_size, record.line1_size);
  const std::string_view line2 = whole.substr(record.name_size + record.line1_size);
  const std::size_t ended = std::size_t{name.back() == '\n'} + std::size_t{line1.back() == '\n'} +
                            std::size_t{line2.back() == '\n'};
  return still_ends_as_read(name, false) && still_ends_as_read(line1, false) &&
         still_ends_as_read(line2, ends_input) && line_ends_in(whole) == ended &&
         judge_set(line1, line2) == set_verdict::valid && record.has_sort_key_of(name);
}

// Gives each of the three lines copied at `set`, of `sizes`, that has no line end one, moving
// the lines after it; returns the end of the set.
char* add_line_ends(char* set, const std::size_t (&sizes)[3]) {
  std::size_t from[3], to[3];
  bool ended[3];
  std::size_t added = 0;
  for (std::size_t k = 0, at = 0; k < 3; at += sizes[k], ++k) {
    from[k] = at;
    to[k] = at + added;
    ended[k] = set[at + sizes[k] - 1] == '\n';
    added += ended[k] ? 0 : 1;
  }
  // From the last line back, so that no line is overwritten before it moves.
  for (std::size_t k = 3; k-- > 0;) {
    std::memmove(set + to[k], set + from[k], sizes[k]);
    if (!ended[k]) set[to[k] + sizes[k]] = '\n';
  }
  return set + from[2] + sizes[2] + added;
}

// Gathers sets [first, last) of the order `position` into `into`, checking each copy again.
// The sources are listed first, so that the copies can be asked for well ahead and each made by
// one library memcpy.
void gather(const element_table& table, std::size_t first, std::size_t last,
            const std::function<std::size_t(std::size_t)>& position, block& into) {
  into.sources.clear();
  std::size_t most = 0;
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t p = position(i);
    const std::string_view whole = table.whole_set(p);
    into.sources.push_back({whole.data(), whole.size(), p});
    most += whole.size() + 3;  // a line end may be added to each line
  }
  const char* const input_end = table.input().view().data() + table.input().view().size();
  char* const begin = into.room_for(most);
  char* to = begin;
  into.as_checked = true;
  const std::size_t sets = into.sources.size();
  for (std::size_t k = 0; k < sets; ++k) {
    if (k + prefetch_distance < sets) {
      const source& ahead = into.sources[k + prefetch_distance];
      for (std::size_t at = 0; at < ahead.size; at += cache_line) {
        prefetch_address(ahead.data + at);
      }
      prefetch_address(ahead.data + ahead.size - 1);
    }
    const source& s = into.sources[k];
    const element_set& record = table.record(s.position);
    const std::size_t name_size = record.name_size, line1_size = record.line1_size;
    const std::size_t line2_size = s.size - name_size - line1_size;
    std::memcpy(to, s.data, s.size);
    // Checked in the copy, which is what is written: the input may change again after it.
    const bool ends_input = s.data + s.size == input_end;
    if (!still_as_checked(record, std::string_view(to, s.size), ends_input)) {
      into.as_checked = false;
      break;
    }
    if (to[name_size - 1] == '\n' && to[name_size + line1_size - 1] == '\n' &&
        to[s.size - 1] == '\n') {
      to += s.size;
    } else {
      to = add_line_ends(to, {name_size, line1_size, line2_size});
    }
  }
  into.size = static_cast<std::size_t>(to - begin);
}

}  // namespace

bool write_sets(const element_table& table, std::size_t count,
                const std::function<std::size_t(std::size_t)>& position, std::ostream& out,
                unsigned threads) {
  if (count == 0) return true;
  // A thread per few blocks of sets, so that small outputs need few buffers.
  const unsigned workers = step_threads(count, 4 * block_sets, threads);
  const std::size_t round_sets = workers * block_sets;
  std::vector<block> writing(workers), gathering(workers);
  // Returns how many blocks the round that starts at set `first` has.
  const auto blocks_of_round = [&](std::size_t first) {
    return first >= count
               ? 0
               : std::min<std::size_t>(workers, (count - first + block_sets - 1) / block_sets);
  };
  const auto gather_block = [&](std::size_t first, std::size_t b, block& into) {
    const std::size_t begin = first + b * block_sets;
    gather(table, begin, std::min(count, begin + block_sets), position, into);
  };
  run_parallel(blocks_of_round(0), workers, [&](std::size_t b) { gather_block(0, b, writing[b]); });
  bool as_checked = true;
  // While the blocks of one round are written, as one more task, the next round's are gathered.
  for (std::size_t first = 0; first < count && out && as_checked; first += round_sets) {
    const std::size_t next = first + round_sets;
    const std::size_t next_blocks = blocks_of_round(next);
    run_parallel(1 + next_blocks, workers + 1, [&](std::size_t t) {
      if (t > 0) {
        gather_block(next, t - 1, gathering[t - 1]);
        return;
      }
      for (const block& b : writing) {
        if (!b.as_checked) as_checked = false;
        if (!as_checked) return;
        if (out) out.write(b.bytes.get(), static_cast<std::streamsize>(b.size));
      }
    });
    for (std::size_t b = next_blocks; b < gathering.size(); ++b) {
      gathering[b].size = 0;
      gathering[b].as_checked = true;
    }
    std::swap(writing, gathering);
  }
  return as_checked;
}

}  // namespace elemsift::elements
