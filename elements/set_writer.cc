#include "elements/set_writer.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "elements/line_reader.h"
#include "elements/parallel.h"
#include "elements/prefetch.h"
#include "elements/text_file.h"
#include "elements/two_line.h"

namespace elemsift::elements {
namespace {

// About 650 KB of a catalogue: fewer, larger writes and longer runs of gathering cost less than
// the buffers they hold (on a million sets, 1024 sets a block took 84 ms to gather and write on
// 15 CPUs, 4096 took 54).
constexpr std::size_t default_block_sets = 4096;
// The blocks of a smaller table hold a share of its sets, and this many at least, so that the
// buffers, most of the memory the write takes, are a small share of the input: a 128th on one
// gatherer, which writes each block as soon as it has gathered it, into the one buffer, or
// gathers into one of two while another thread writes the other; a 64th on several, which
// gather into several buffers and write on one stream, where a 128th took 8% longer. 100,000
// sets: on one CPU a peak of 20.1 MiB, against 20.7 with blocks of 4096 sets; on 15, 22.6 MiB
// against 25.3, in 25.6 ms against 25.9 (medians of 41 interleaved runs).
constexpr std::size_t fewest_block_sets = 1024;
constexpr std::size_t block_share_in_turn = 128, block_share = 64;
// Blocks of the size chosen are gathered on one thread per this many sets of the table, one at
// least. Several gatherers hold two buffers more than there are of them, and below a million
// sets those past the first few gained nothing measurable where their buffers held up to a
// seventh of the table (15 CPUs, medians of 21 interleaved runs: 200,000 sets on eight 17.2 ms,
// a peak of 1.43 times the input, on two 16.9 ms, 1.33; 300,000 sets on eight 21.4 ms, on two
// 21.0). 100,000 sets on one gatherer: 12.5 ms and 1.35 times the input, on four 11.8 ms and
// 1.42.
constexpr std::size_t sets_per_gatherer = 100000;
// Sets are asked for this many ahead of the one copied, to hide the wait for memory.
constexpr std::size_t prefetch_distance = 16;
constexpr std::size_t cache_line = 64;
// Sets read into cache ahead of their copies at a time: their lines, records and copies stay in
// the core's own cache (128 or 256: the gather of a million sets in random order 84 ms, 512:
// 96 ms, one CPU).
constexpr std::size_t read_in_group = 256;
// A set that starts less than this after the end of the set before it in the input follows it
// closely.
constexpr std::size_t near_after = 4096;
// The keps file is written by one stream, which the gather must keep fed. More threads gathering
// than this, or looking up requests beside it, only crowd the memory it needs (15 CPUs, a million
// sets: the write of all sets 40.0 -> 34.7 ms on 9 threads, this many and one more, instead of
// 15; a million requests, the lookups and the write together 47.3 -> 45.0 ms).
constexpr unsigned most_gatherers = 8;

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
  bool as_checked = true;       // false once a set failed its check again
  unsigned char read_seen = 0;  // what read_in() read, kept so that its reads are made
  std::vector<source> sources;

  char* room_for(std::size_t needed) {
    if (needed > capacity) {
      // The blocks of a run need about the same room, so a little more than this one needs is
      // taken for those after it. Doubling left buffers of 1.3 MB where 0.7 MB hold a block,
      // and the ones they replaced in the heap (100,000 sets on one CPU: a peak of 26.4 -> 24.8
      // MB; 100,000 requests on 15 CPUs: 36.4 -> 33.6 MB).
      capacity = needed + needed / 8;
      bytes = std::make_unique_for_overwrite<char[]>(capacity);
    }
    return bytes.get();
  }
};

// Returns how many line ends the bytes of one set hold.
std::size_t line_ends_in(std::string_view set) {
#ifdef __SSE2__
  static_assert(3 * read_unit / 16 + 1 < 256, "a byte counter per column must hold a set's count");
  if (set.size() >= 16) {
    const __m128i line_end = _mm_set1_epi8('\n');
    __m128i counts = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= set.size(); i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.data() + i));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(chunk, line_end));  // a match is -1
    }
    // The bytes after the last whole vector, as the end of the vector that ends the set, the
    // bytes already counted masked off: a byte loop there took a fifth of the check.
    static constexpr std::array<unsigned char, 32> after_counted = [] {
      std::array<unsigned char, 32> mask{};
      for (std::size_t k = 16; k < 32; ++k) mask[k] = 0xff;
      return mask;
    }();
    const __m128i last =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.data() + set.size() - 16));
    const __m128i keep = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(after_counted.data() + (set.size() - i)));
    counts = _mm_sub_epi8(counts, _mm_and_si128(_mm_cmpeq_epi8(last, line_end), keep));
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
#endif
  return static_cast<std::size_t>(std::count(set.begin(), set.end(), '\n'));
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
         judge_set(line1, line2) == set_verdict::valid &&
         record.has_sort_key_of(whole, 0, record.name_size);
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

// Calls `visit` with an address in each cache line of set `s`.
template <typename visitor>
void for_each_line_of(const source& s, const visitor& visit) {
  for (std::size_t at = 0; at < s.size; at += cache_line) visit(s.data + at);
  visit(s.data + s.size - 1);
}

// Asks for the lines of `s`.
void prefetch_lines(const source& s) {
  for_each_line_of(s, [](const char* p) { prefetch_address(p); });
}

// Copies set `s` to `to` and checks the copy, which is what is written, as the input may change
// again after it. Returns the end of the copy, each of its lines then ended by a line end, or
// nullptr where the copy failed its check.
char* copy_checked(const element_table& table, const source& s, const char* input_end, char* to) {
  const element_set& record = table.record(s.position);
  const std::size_t name_size = record.name_size, line1_size = record.line1_size;
  const std::size_t line2_size = s.size - name_size - line1_size;
  std::memcpy(to, s.data, s.size);
  const bool ends_input = s.data + s.size == input_end;
  if (!still_as_checked(record, std::string_view(to, s.size), ends_input)) return nullptr;
  if (to[name_size - 1] == '\n' && to[name_size + line1_size - 1] == '\n' &&
      to[s.size - 1] == '\n') {
    return to + s.size;
  }
  return add_line_ends(to, {name_size, line1_size, line2_size});
}

// Brings the lines and the records of sets [from, to) of `into` into cache, each asked for
// prefetch_distance sets ahead (the first sets of the group after too) and read once; `into` keeps
// what was read, so that the reads are made. Where most sets lie apart from the set before them
// in the input, copying and checking each as soon as it was asked for keeps too few of them on
// the way: a prefetch that finds the core's queue of misses full holds up the checks behind it
// (one CPU, a million sets in an order unrelated to the input's: the gather 99 -> 85 ms).
void read_in(const element_table& table, std::size_t from, std::size_t to, block& into) {
  const std::vector<source>& sources = into.sources;
  unsigned char read = 0;
  for (std::size_t k = from; k < to; ++k) {
    if (k + prefetch_distance < sources.size()) {
      const source& ahead = sources[k + prefetch_distance];
      prefetch_lines(ahead);
      prefetch_address(&table.record(ahead.position));
    }
    for_each_line_of(sources[k],
                     [&read](const char* p) { read |= static_cast<unsigned char>(*p); });
  }
  into.read_seen |= read;
}

// Gathers sets [first, last) of `order` into `into`, checking each copy again.
// The sources are listed first, so that the copies can be asked for well ahead and each made by
// one library memcpy.
void gather(const element_table& table, std::size_t first, std::size_t last,
            const set_order& order, block& into) {
  const std::size_t sets = last - first;
  into.sources.resize(sets);
  for (std::size_t k = 0; k < sets; ++k) into.sources[k].position = order.position(first + k);
  // The records too are asked for ahead: in the order of a names file they lie all over the
  // table (one CPU, a million requests: 312-481 -> 256-276 ms for the lookups and the write).
  std::size_t most = 0;
  std::size_t apart = 0;             // sets that do not follow closely after the set before them
  const char* end_before = nullptr;  // of the set before, once there is one
  for (std::size_t k = 0; k < sets; ++k) {
    if (k + prefetch_distance < sets) {
      prefetch_address(&table.record(into.sources[k + prefetch_distance].position));
    }
    source& s = into.sources[k];
    const std::string_view whole = table.whole_set(s.position);
    s.data = whole.data();
    s.size = whole.size();
    most += whole.size() + 3;  // a line end may be added to each line
    if (end_before != nullptr &&
        (s.data < end_before || static_cast<std::size_t>(s.data - end_before) >= near_after)) {
      ++apart;
    }
    end_before = s.data + s.size;
  }
  // Where most sets follow closely after the one before, as in a sorted input or in the sorted
  // order of the benchmark catalogue (a quarter apart), the hardware's own prefetch reads ahead
  // of them, and reading them in first only costs (the gather of a million sets in that order
  // 56 -> 68 ms, one CPU).
  const bool scattered = 2 * apart > sets;
  const char* const input_end = table.input().view().data() + table.input().view().size();
  char* const begin = into.room_for(most);
  char* to = begin;
  const source* const sources = into.sources.data();
  for (std::size_t k = 0; k < sets && to != nullptr; ++k) {
    if (scattered) {
      if (k % read_in_group == 0) read_in(table, k, std::min(sets, k + read_in_group), into);
    } else if (k + prefetch_distance < sets) {
      prefetch_lines(sources[k + prefetch_distance]);
    }
    to = copy_checked(table, sources[k], input_end, to);
  }
  // The sets before one that failed its check are not written either: the block is dropped.
  into.as_checked = to != nullptr;
  into.size = into.as_checked ? static_cast<std::size_t>(to - begin) : 0;
}

// An order known whole from the start.
class known_order final : public set_order {
 public:
  known_order(std::size_t count, const std::function<std::size_t(std::size_t)>& position)
      : count_(count), position_(position) {}
  known_part known() override { return {count_, true}; }
  std::size_t position(std::size_t i) const override { return position_(i); }
  bool find_more() override { return false; }
  void wait_beyond(std::size_t) override {}

 private:
  std::size_t count_;
  const std::function<std::size_t(std::size_t)>& position_;
};

// Writes the sets of `order` on `threads` threads.
bool write_ordered(const element_table& table, set_order& order, std::ostream& out,
                   unsigned threads, std::size_t block_sets) {
  unsigned workers = std::min(threads, most_gatherers);
  if (block_sets == 0) {
    if (workers > 1) {
      workers = static_cast<unsigned>(
          std::clamp<std::size_t>(table.count() / sets_per_gatherer, 1, workers));
    }
    block_sets = std::clamp(table.count() / (workers > 1 ? block_share : block_share_in_turn),
                            fewest_block_sets, default_block_sets);
  }
  // Blocks k and k + slots share a buffer: block k + slots is gathered once block k is written.
  // One buffer per thread and two more keep every thread gathering while one block is written
  // and the next waits its turn; more only held memory. A single gatherer takes two buffers, to
  // gather into one while the other is written, where it has a thread to spare for the writes,
  // else one, which it writes as soon as it has gathered it.
  const bool write_beside = workers == 1 && threads > 1;
  const std::size_t slots = workers > 1 ? std::size_t{workers} + 2 : write_beside ? 2 : 1;
  std::vector<block> buffers(slots);
  std::vector<char> gathered(slots, 0);  // by slot: its block is ready to write
  std::mutex lock;
  // Told when a block was written, or the write stopped.
  std::condition_variable freed;
  std::size_t claimed = 0;  // blocks handed out to gather
  std::size_t written = 0;  // blocks written, or the one the write stopped at
  bool writing = false;     // a thread writes the gathered blocks from `written` on
  bool stopped = false;     // a set failed its check again, or `out` failed
  bool as_checked = true;
  const auto stop = [&] {
    stopped = true;
    freed.notify_all();
  };
  // Does a piece of the order's work, the lock `held` let go meanwhile; a failure stops the
  // write and is passed on.
  const auto help = [&](std::unique_lock<std::mutex>& held) {
    held.unlock();
    try {
      const bool helped = order.find_more();
      held.lock();
      return helped;
    } catch (...) {
      held.lock();
      stop();
      throw;
    }
  };
  // Each thread gathers the next block not yet taken, once its sets are known and its buffer is
  // free; until then, the thread helps find them, or waits for the threads that do. Whichever
  // thread finishes the block next in order writes it, and the blocks after it already gathered,
  // while the others gather on: the write() calls run beside the gather, never two at once, in
  // order. A block is claimed only once its buffer is free, so a thread waits only for a buffer
  // held by a block not yet written, whose thread never waits (the first block not written always
  // has a free buffer), or for sets that threads at work find (also inside the order's
  // find_more()), so that the tasks may also run one after another on fewer threads.
  const auto task = [&](std::size_t) {
    std::unique_lock<std::mutex> held(lock);
    while (!stopped) {
      const std::size_t k = claimed;
      const std::size_t first = k * block_sets;
      const set_order::known_part known = order.known();
      if (known.count < first + block_sets && !known.whole) {
        if (!help(held)) {
          held.unlock();
          order.wait_beyond(known.count);
          held.lock();
        }
        continue;
      }
      if (first >= known.count) {
        freed.notify_all();  // no block is left for those that wait to claim one
        return;
      }
      if (k >= written + slots) {
        // Its buffer still holds a block to write: help find sets meanwhile, or wait.
        if (!help(held)) freed.wait(held, [&] { return stopped || claimed < written + slots; });
        continue;
      }
      ++claimed;
      held.unlock();
      block& into = buffers[k % slots];
      try {
        gather(table, first, std::min(known.count, first + block_sets), order, into);
      } catch (...) {
        held.lock();
        stop();
        throw;
      }
      held.lock();
      gathered[k % slots] = 1;
      if (writing || k != written) continue;
      writing = true;
      while (!stopped && gathered[written % slots]) {
        block& next = buffers[written % slots];
        held.unlock();
        // A mapped file that lost pages reads as zeros since: nothing read since it did is
        // written, though a block it spoilt may pass its check.
        const bool whole = next.as_checked && !mapped_text_lost();
        if (whole) out.write(next.bytes.get(), static_cast<std::streamsize>(next.size));
        const bool go_on = whole && out;
        held.lock();
        if (!whole) as_checked = false;
        if (!go_on) {
          stop();
        } else {
          gathered[written % slots] = 0;
          ++written;
          freed.notify_one();  // one more block may be claimed
        }
      }
      writing = false;
    }
    // Stopped: nothing more is written, but the order's work is still done to its end, so that
    // no thread waits for sets that no one finds any longer.
    held.unlock();
    while (order.find_more()) {
    }
  };
  // One task more than there are gatherers, so that one thread may write while the others
  // gather.
  const unsigned tasks = workers > 1 || write_beside ? workers + 1 : 1;
  const set_order::known_part known = order.known();
  const std::size_t blocks = (known.count + block_sets - 1) / block_sets;
  // Threads beyond the writer's own, on a machine of more CPUs than it gathers on, do only the
  // order's work beside it, where the order asks for them.
  const unsigned spare = !known.whole && order.takes_spare_threads() && threads > tasks
                             ? threads - tasks
                             : 0;
  run_parallel(known.whole ? std::min<std::size_t>(tasks, blocks) : tasks + spare, tasks + spare,
               [&](std::size_t i) {
                 if (i < tasks) {
                   task(i);
                   return;
                 }
                 while (order.find_more()) {
                 }
               });
  return as_checked;
}

}  // namespace

bool write_sets(const element_table& table, set_order& order, std::ostream& out,
                unsigned threads, std::size_t block_sets) {
  return write_ordered(table, order, out, threads != 0 ? threads : default_threads(),
                       block_sets);
}

bool write_sets(const element_table& table, std::size_t count,
                const std::function<std::size_t(std::size_t)>& position, std::ostream& out,
                unsigned threads, std::size_t block_sets) {
  if (count == 0) return true;
  known_order order(count, position);
  return write_ordered(table, order, out, writer_threads(count, threads, block_sets), block_sets);
}

unsigned writer_threads(std::size_t count, unsigned threads, std::size_t block_sets) {
  if (block_sets == 0) block_sets = default_block_sets;
  return step_threads(count, 4 * block_sets, threads);
}

}  // namespace elemsift::elements
