#include "elements/scanner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "elements/line1_finder.h"
#include "elements/line_reader.h"
#include "elements/memory.h"
#include "elements/messages.h"
#include "elements/parallel.h"
#include "elements/text_file.h"
#include "elements/two_line.h"

// How the scan works.
//
// Every window of the scan starts on a line read, and the reads form one fixed partition of the
// input (see line1_finder.h). A window can only hold a set when its second read, line 1, passes
// the pre-filter may_be_line1(); and whether the window holds a set depends on its line 1 and
// line 2 alone, not on where the scan has got to. So the scan has three steps:
//
// 1. find_chunk_candidates: find every read that may be a line 1, and judge it with the read
//    after it as line 2. The input is cut into chunks at line ends.
// 2. walk_chunk: walk those candidates in input order, as the window would meet them: a
//    candidate whose name line starts where the window has got to or later is met (the windows
//    before it fail and move on one read each); a valid set or a checksum failure moves the
//    window past its line 2; a candidate whose name line the window has already passed is never
//    met.
// 3. put_chunk_log: put together the name line of each set met and a report of each checksum
//    failure met, in input order, for the console log.
//
// Each chunk takes the three steps in turn, while its text is still in the caches: one after the
// other on one thread (scan_in_turn), or on several at once (scan_in_parallel).
namespace elemsift::elements {
namespace {

constexpr std::size_t none = line1_finder::none;
// A scan on several threads takes about chunks_per_thread chunks for each thread, and goes at
// most chunks_ahead_per_thread chunks per thread past the first whose part of the log is not
// yet written: the parts wait in memory until then, so they are kept few and small, however
// long the log. Each chunk costs too, so neither is smaller than it needs (100 MB of checksum
// failures, a 32 MB log, on 15 CPUs: with 4 chunks a thread and no such limit, a peak of 1.45
// times the input; 6 and 4: 1.33-1.35; 12 and 4: 1.27-1.30; 16 and 2: 1.24. A million sets, the
// scan in medians of 15 interleaved runs: 17.9, 19.3 and 21.3 ms in turn, 20.5 in the scan that
// put the log together after the search). Each chunk's room ends in a page that it touches in
// part, so the chunks are no smaller than many_chunks_floor (100,000 sets in chunks of 64 KiB:
// a peak 0.8 MB higher), unless that leaves fewer than four for each thread: small inputs are
// spread over the threads too, in chunks of smallest_chunk or more.
constexpr std::size_t smallest_chunk = 64 << 10, largest_chunk = 4 << 20;
constexpr std::size_t many_chunks_floor = 256 << 10;
constexpr std::size_t chunks_per_thread = 12, fewest_chunks_per_thread = 4;
constexpr std::size_t chunks_ahead_per_thread = 4;

// The size of the chunks of a scan of `bytes` bytes on `threads` threads.
std::size_t parallel_chunk_bytes(std::size_t bytes, unsigned threads) {
  const std::size_t many = std::max(many_chunks_floor, bytes / (chunks_per_thread * threads));
  const std::size_t few = std::max(smallest_chunk, bytes / (fewest_chunks_per_thread * threads));
  return std::min({many, few, largest_chunk});
}
// The chunk of a scan on one thread: small enough that its text is still in the core's own cache
// when its sets are walked and its log is put together (a million sets: chunks of 4 MiB
// 99.2 ms, 1 MiB 93.8, 256 KiB 92.9, 128 KiB 88.2, 64 KiB 86.1, 32 KiB 89.5).
constexpr std::size_t chunk_in_turn = 64 << 10;
// A scan on one thread asks for large pages for its room from inputs of large_page_input bytes
// on: the large page its sets end in is held whole, up to 2 MiB more than they take, which would
// be a large share of a smaller input (100,000 sets, 15 MB: a peak of 1.39 times the input with
// large pages). From small_page_input bytes on it leaves the room in small pages again: so many
// large pages are then asked for at once that they come from memory the system has held free a
// while, which a virtual machine that hands free memory back to its host, as this one does, must
// first get back, small page by small page, as the kernel clears them. One CPU, the run's medians
// with large pages against small (half of the runs after a pause of 3 s): a million sets, 160 MB,
// 122 against 133 ms; 2.5 million, 400 MB, 432 against 361 ms; ten million, 1.6 GB, 1.60 against
// 1.30 s, its system time 0.56-0.71 s against 0.24-0.31 s.
constexpr std::size_t large_page_input = 32 << 20;
constexpr std::size_t small_page_input = 256 << 20;
// A room in small pages is backed this many bytes at a time ahead of the sets written into it:
// one system call for them in place of a fault for each page (ten million sets, one CPU: the
// run's median of ten 1.36-1.40 -> 1.32-1.33 s in each of four calls).
constexpr std::size_t backed_ahead_bytes = 1 << 20;
// Name lines of at most this many bytes are copied to the log as this many, where the input
// holds them: one fixed-size copy costs less than a library call.
constexpr std::size_t short_name = 32;

// Returns room enough for the valid sets whose line 1 starts in `bytes` bytes of input: such
// reads are disjoint, and none passes its checksum test with fewer than checksum_column bytes.
std::size_t valid_sets_room(std::size_t bytes) { return bytes / checksum_column + 1; }

// The candidates of one chunk: valid sets go straight into the table's storage, in a region of
// their own; checksum failures are kept apart.
struct chunk_candidates {
  std::span<element_set> valid_room;
  std::size_t valid_count = 0;
  std::vector<element_set> failed;
  // Once walked: where its accepted sets stand in the table, how many there are, and how long
  // its part of the console log is.
  std::size_t first_accepted = 0;
  std::size_t accepted = 0;
  std::size_t log_size = 0;

  void add_valid(const element_set& set) {
    if (valid_count == valid_room.size()) throw std::length_error("more valid sets than room");
    valid_room[valid_count++] = set;
  }
};

// Every candidate of the input, chunk by chunk: the room their valid sets are found into, and
// the storage of the sets accepted.
struct scan_candidates {
  element_storage rooms;
  std::vector<chunk_candidates> chunks;
  element_storage sets;
};

std::size_t line2_end(const element_set& s) {
  return s.offset + s.name_size + s.line1_size + s.line2_size;
}

// Calls `visit(set, valid)` for the sets of [valid, valid_end) and [failed, failed_end), both in
// input order, merged into one input order.
template <typename failed_iterator, typename visitor>
void in_input_order(const element_set* valid, const element_set* valid_end, failed_iterator failed,
                    failed_iterator failed_end, const visitor& visit) {
  while (valid != valid_end || failed != failed_end) {
    if (failed == failed_end || (valid != valid_end && valid->offset < failed->offset)) {
      visit(*valid++, true);
    } else {
      visit(*failed++, false);
    }
  }
}

// Judges every read in [begin, end) that may be a line 1. `begin` is the start of a read. With
// `text_mode_seen`, the text-mode rules are pending: see line1_finder.
void find_chunk_candidates(std::string_view text, std::size_t begin, std::size_t end,
                           chunk_candidates& chunk, std::atomic<bool>* text_mode_seen) {
  line1_finder finder(text, begin, end, fastest_path(), text_mode_seen);
  for (;;) {
    const std::size_t line1_start = finder.next();
    if (line1_start == none) break;
    if (line1_start == 0) continue;  // no name line before it
    const std::size_t line1_end = finder.read_end(line1_start);
    if (line1_end == text.size()) break;  // no line 2: the input ends here
    const std::size_t line2_end = finder.read_end(line1_end);
    const set_verdict verdict = judge_set(text.substr(line1_start, line1_end - line1_start),
                                          text.substr(line1_end, line2_end - line1_end));
    if (verdict == set_verdict::not_a_set) continue;
    const std::size_t name_start = finder.read_before(line1_start);
    const element_set set = element_set::from_input(text, name_start, line1_start - name_start,
                                                    line1_end - line1_start, line2_end - line1_end);
    if (verdict == set_verdict::valid) {
      chunk.add_valid(set);
    } else {
      chunk.failed.push_back(set);
    }
  }
  finder.check_unmarked();
}

// Cuts `text` into chunks of about `chunk_bytes` that begin at read starts; returns their starts
// and, last, the end of the text. A chunk ends at the first line end after its size; a line that
// runs on for longer than a chunk is cut at one of its reads, so that it is searched on several
// threads too.
std::vector<std::size_t> chunk_bounds(std::string_view text, std::size_t chunk_bytes) {
  // How far on from a chunk's size a line end is looked for.
  const std::size_t window = chunk_bytes + read_unit;
  std::vector<std::size_t> bounds{0};
  std::size_t clear_until = 0;  // no line end in [bounds.back(), clear_until)
  while (bounds.back() + chunk_bytes < text.size()) {
    const std::size_t from = bounds.back() + chunk_bytes;
    const std::string_view ahead = text.substr(from, window);
    if (const std::size_t nl = ahead.find('\n'); nl != none) {
      if (from + nl + 1 >= text.size()) break;
      bounds.push_back(from + nl + 1);
      continue;
    }
    // `from` lies in a long line: the chunk ends at the first read of that line from `from` on.
    std::size_t line_start = bounds.back();
    if (from > clear_until) {
      // The last line end before `from`, found forwards: a library search per line before it,
      // and one over the long line.
      for (std::size_t nl = text.find('\n', line_start); nl < from; nl = text.find('\n', nl + 1)) {
        line_start = nl + 1;
      }
    }
    const std::size_t cut =
        line_start + (from - line_start + read_unit - 1) / read_unit * read_unit;
    if (cut >= text.size()) break;
    bounds.push_back(cut);
    clear_until = from + ahead.size();
  }
  bounds.push_back(text.size());
  return bounds;
}

// Room for the candidates of the chunks of `text` that start at `bounds` (the last bound is the
// text's end): storage for them all, and for each chunk a record yet to be given its part.
scan_candidates candidates_room(const std::vector<std::size_t>& bounds) {
  const std::size_t chunks = bounds.size() - 1;
  scan_candidates candidates{nullptr, std::vector<chunk_candidates>(chunks), nullptr};
  std::size_t room = 0;
  for (std::size_t i = 0; i < chunks; ++i) room += valid_sets_room(bounds[i + 1] - bounds[i]);
  candidates.rooms = allocate_element_storage(room);
  return candidates;
}

// Gives chunk i its room at `region` of the storage: no region reaches past the storage as long
// as it starts no later than the rooms given before it would end.
void give_room(scan_candidates& candidates, const std::vector<std::size_t>& bounds, std::size_t i,
               std::size_t region) {
  const std::size_t size = valid_sets_room(bounds[i + 1] - bounds[i]);
  candidates.chunks[i].valid_room = std::span(candidates.rooms.get() + region, size);
}

// Calls `visit(set, valid)` for each candidate of `chunk` the window meets, in input order, the
// window standing at `window` as it reaches them; returns where the window stands after them.
template <typename visitor>
std::size_t walk_met(const chunk_candidates& chunk, std::size_t window, const visitor& visit) {
  const element_set* const valid = chunk.valid_room.data();
  in_input_order(valid, valid + chunk.valid_count, chunk.failed.begin(), chunk.failed.end(),
                 [&](const element_set& next, bool is_valid) {
                   if (next.offset < window) return;  // the window is already past it
                   window = line2_end(next);
                   visit(next, is_valid);
                 });
  return window;
}

// Walks the candidates of `chunk` as the window meets them from `window`, and counts the sets the
// chunk accepts and its part of the console log. With `into`, it also copies the sets it accepts
// there and keeps only the checksum failures it meets. Returns where the window stands after the
// chunk.
std::size_t walk_chunk(chunk_candidates& chunk, std::size_t window, element_set* into) {
  auto kept_failure = chunk.failed.begin();
  chunk.accepted = 0;
  chunk.log_size = 0;
  window = walk_met(chunk, window, [&](const element_set& next, bool is_valid) {
    if (is_valid) {
      if (into != nullptr) into[chunk.accepted] = next;
      ++chunk.accepted;
      chunk.log_size += next.name_size;
    } else {
      if (into != nullptr) *kept_failure++ = next;
      chunk.log_size += messages::checksum_error.before.size() + next.name_size +
                        messages::checksum_error.after.size();
    }
  });
  if (into != nullptr) chunk.failed.erase(kept_failure, chunk.failed.end());
  return window;
}

// The input offset of the first candidate of `chunk`, or none.
std::size_t first_candidate(const chunk_candidates& chunk) {
  std::size_t first = none;
  if (chunk.valid_count > 0) first = chunk.valid_room[0].offset;
  if (!chunk.failed.empty()) first = std::min<std::size_t>(first, chunk.failed.front().offset);
  return first;
}

// The console log on its way to `out`. A scan that starts again on the text the text-mode rules
// leave puts its log together from the start again; the part already written is then skipped.
class log_output {
 public:
  explicit log_output(std::ostream& out) : out_(out) {}

  // Appends `size` bytes at `data` to the log of this pass. Once a mapped file lost pages, its
  // bytes read as zeros, and the name lines of this part may be such zeros: nothing more is
  // written, and the run ends as for an input that cannot be read.
  void write(const char* data, std::size_t size) {
    if (mapped_pages_lost()) return;
    if (at_ + size > sent_) {
      const std::size_t skip = sent_ > at_ ? sent_ - at_ : 0;
      out_.write(data + skip, static_cast<std::streamsize>(size - skip));
      sent_ = at_ + size;
    }
    at_ += size;
  }

  // Starts the log of another pass.
  void restart() { at_ = 0; }

 private:
  std::ostream& out_;
  std::size_t sent_ = 0;  // bytes of the log written to out_
  std::size_t at_ = 0;    // bytes of this pass's log so far
};

// Puts the console log of the candidates of `chunk` that the window meets from `window` into
// [put_at, part_end), as long as walk_chunk() counted: the name line of each set accepted and a
// report of each checksum failure, in input order.
void put_chunk_log(std::string_view text, const chunk_candidates& chunk, std::size_t window,
                   char* put_at, char* const part_end) {
  const auto put = [&put_at](std::string_view piece) {
    std::memcpy(put_at, piece.data(), piece.size());
    put_at += piece.size();
  };
  walk_met(chunk, window, [&](const element_set& next, bool valid) {
    if (!valid) put(messages::checksum_error.before);
    const char* const name = text.data() + next.offset;
    if (next.name_size <= short_name && put_at + short_name <= part_end &&
        next.offset + short_name <= text.size()) {
      // Past the name into its line 1, and over the chunk's own part of the log that comes
      // next.
      std::memcpy(put_at, name, short_name);
      put_at += next.name_size;
    } else {
      put({name, static_cast<std::size_t>(next.name_size)});
    }
    if (!valid) put(messages::checksum_error.after);
  });
}

// What a scan keeps: the sets accepted, in input order.
struct scanned_sets {
  element_storage sets;
  std::size_t count = 0;
};

// Steps 1 to 3 on one thread, a chunk at a time: each chunk's candidates are walked and its part
// of the console log put together as soon as they are found, while its text and its sets are
// still in the caches. Each chunk finds its sets into the room after the sets accepted before it,
// front to back, and the walk moves them down in place: only as much storage as the sets found is
// touched, and large pages, for an input from large_page_input to small_page_input bytes, save a
// fault for every 4 KiB (a million sets: 289 -> 269 ms); what the sets leave of the last one is
// given back at the end. Rooms filled in parallel are only touched in part each, where a large page
// would be cleared and held whole.
//
// With `text_mode_seen`, the text-mode rules are pending, and once the flag is set the scan stops
// and returns nothing. The rules leave the text before the first carriage return or Ctrl-Z as it
// is. Chunks end at read ends, and each holds the whole read it starts with, so each set of a
// chunk ends within the next chunk at the latest; a chunk's part of the log is written only once
// the next chunk has been searched. When neither byte was found up to there, the rules
// leave the chunk's sets, and every set before them, as they are, and a scan of the text they
// leave starts its log with what was written (see log_output).
std::optional<scanned_sets> scan_in_turn(std::string_view text,
                                         const std::vector<std::size_t>& bounds,
                                         scan_candidates& candidates,
                                         std::atomic<bool>* text_mode_seen, log_output& log) {
  // The storage's release knows how many sets it holds.
  char* const room_start = reinterpret_cast<char*>(candidates.rooms.get());
  const std::size_t room_bytes = candidates.rooms.get_deleter().sets * sizeof(element_set);
  const bool large_pages = text.size() >= large_page_input && text.size() < small_page_input;
  if (large_pages) expect_whole_use(room_start, room_bytes);
  const bool back_ahead = text.size() >= small_page_input;
  std::size_t backed = 0;        // bytes of the room backed ahead
  std::unique_ptr<char[]> part;  // the log of the chunk before
  std::size_t part_size = 0, part_capacity = 0;
  std::size_t count = 0, window = 0;
  for (std::size_t i = 0; i < candidates.chunks.size(); ++i) {
    chunk_candidates& chunk = candidates.chunks[i];
    give_room(candidates, bounds, i, count);
    const std::size_t room_end = (count + chunk.valid_room.size()) * sizeof(element_set);
    while (back_ahead && backed < room_end) {
      const std::size_t step = std::min(backed_ahead_bytes, room_bytes - backed);
      back_ahead_of_writes(room_start + backed, step);
      backed += step;
    }
    find_chunk_candidates(text, bounds[i], bounds[i + 1], chunk, text_mode_seen);
    if (text_mode_seen != nullptr && text_mode_seen->load(std::memory_order_relaxed)) {
      return std::nullopt;
    }
    log.write(part.get(), part_size);
    // In place: the sets a chunk accepts are no more than it found, from the start of its room.
    // The window meets every set and failure kept, as it met them among all the candidates.
    chunk.first_accepted = count;
    const std::size_t window_before = window;
    window = walk_chunk(chunk, window, candidates.rooms.get() + count);
    count += chunk.accepted;
    chunk.valid_count = chunk.accepted;
    if (chunk.log_size > part_capacity) {
      part = std::make_unique_for_overwrite<char[]>(chunk.log_size);
      part_capacity = chunk.log_size;
    }
    put_chunk_log(text, chunk, window_before, part.get(), part.get() + chunk.log_size);
    chunk.valid_room = {};
    part_size = chunk.log_size;
    std::vector<element_set>().swap(chunk.failed);
  }
  log.write(part.get(), part_size);
  // The room is made for as many sets as the input could hold, and the large page that its sets
  // end in is mostly past them, held whole until the room is released (100,000 sets in large
  // pages: 3.3 MB held for 2.4 MB of sets, and the sort's room and the writer's buffers come on
  // top). In small pages, only what the last chunk found stands past the sets.
  if (large_pages) {
    give_back_unused(candidates.rooms.get() + count,
                     (candidates.rooms.get_deleter().sets - count) * sizeof(element_set));
  }
  return scanned_sets{std::move(candidates.rooms), count};
}

// A buffer for a chunk's part of the console log.
struct log_part {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;

  // Makes room for `size` bytes, and some more for the next chunk; what it held is lost.
  void reserve(std::size_t size) {
    if (size <= capacity) return;
    capacity = size + size / 4;
    bytes = std::make_unique_for_overwrite<char[]>(capacity);
  }
};

// The room a log buffer is first given for a chunk of `bytes` bytes: a catalogue's name lines
// take about a sixth of it, and its reports of checksum failures a third. Only what a part
// takes of it is touched (100 MB of checksum failures, 15 CPUs: a quarter, which their parts
// outgrow, 31.9 ms a run; half, 18.7 ms).
std::size_t log_part_guess(std::size_t bytes) { return bytes / 2; }

// Steps 1 to 3 on `threads` threads. The thread that searches a chunk walks its candidates at
// once, from a window at the chunk's start, and puts its part of the console log together while
// its text is still in the caches. The chunks are then settled in input order, by whichever
// thread finds the next one ready, one thread at a time while the others search on: a chunk
// whose first candidate the window has already passed (a set of the chunk before runs past it)
// is walked and its part put together again; each part is written as soon as those before it
// are. Last, each chunk's walk moves the sets it accepts, in parallel, to their place in storage
// of their own, as large as the sets accepted, and gives back the pages of its room at once, so
// that the room and that storage are not held whole together (100,000 sets on 15 CPUs, resident
// once the sets are moved: 23.4 -> 21.3 MB).
//
// The window meets the first candidate of a chunk unless the chunk before ends with a set that
// runs past it, and once two walks meet one candidate, they go on alike; so walks from the
// chunk's start need doing again only for such chunks.
//
// With `text_mode_seen`, the text-mode rules are pending. A chunk's part of the log is written
// only once the chunk and the one after it, where its sets end at the latest, were searched to
// their ends with the flag still clear; as in scan_in_turn, a scan of the text the rules leave
// then starts its log with what was written. Once the flag is set, the scan writes nothing more
// and returns nothing.
std::optional<scanned_sets> scan_in_parallel(std::string_view text,
                                             const std::vector<std::size_t>& bounds,
                                             scan_candidates& candidates, unsigned threads,
                                             std::atomic<bool>* text_mode_seen, log_output& log) {
  std::vector<chunk_candidates>& chunks = candidates.chunks;
  const std::size_t n = chunks.size();
  // Chunks searched at once, which follow one another, get rooms far apart (each thread's
  // share of the chunks, every threads-th, one after another), so that their threads do not
  // fault in one page table at once and wait on its lock.
  for (std::size_t first = 0, region = 0; first < threads; ++first) {
    for (std::size_t i = first; i < n; i += threads) {
      give_room(candidates, bounds, i, region);
      region += chunks[i].valid_room.size();
    }
  }
  enum : char { pending, searched, stopped };  // stopped: by the flag, before the chunk's end
  std::vector<char> state(n, pending);         // by chunk, under `lock`
  std::vector<std::size_t> window_after(n);    // from a walk from the chunk's start
  std::vector<std::size_t> window_before(n);   // once settled
  // Each chunk's part of the log until written, in buffers made before the threads start and used
  // again, from `spare`: a buffer allocated in a task stalls every thread that takes a page
  // fault meanwhile, until the system has mapped it (a million sets: 14-18 ms to search, walk
  // and put them together with buffers so made, 15-39 ms with one allocated in each task).
  // No chunk is begun before the chunks_ahead_per_thread * threads chunks before it are all
  // begun and the first of them is written: only they hold parts.
  const std::size_t ahead = chunks_ahead_per_thread * threads;
  std::vector<log_part> parts(n);
  std::vector<log_part> spare(ahead);  // under `lock`
  for (log_part& part : spare) part.reserve(log_part_guess(bounds[1] - bounds[0]));
  std::mutex lock;
  std::condition_variable turn;  // told when `settled` moves on, and when `given_up` is set
  bool settling = false;  // under `lock`: a thread settles the chunks from `settled` on
  bool given_up = false;  // under `lock`: the flag is set or a task failed; no chunk is begun
  std::size_t settled = 0;  // under `lock`, and moved on by the thread settling
  // Held by the thread settling:
  std::size_t count = 0, window = 0;

  const auto ready = [&](std::size_t i) {
    if (state[i] != searched) return false;
    return text_mode_seen == nullptr || i + 1 == n || state[i + 1] == searched;
  };
  // Walks chunk i from `from` and puts its part of the log together in parts[i]; returns where
  // the window stands after the chunk.
  const auto walk_and_put = [&](std::size_t i, std::size_t from) {
    chunk_candidates& chunk = chunks[i];
    const std::size_t after = walk_chunk(chunk, from, nullptr);
    parts[i].reserve(chunk.log_size);
    put_chunk_log(text, chunk, from, parts[i].bytes.get(), parts[i].bytes.get() + chunk.log_size);
    return after;
  };
  const auto settle = [&](std::size_t i) {
    chunk_candidates& chunk = chunks[i];
    window_before[i] = window;
    chunk.first_accepted = count;
    if (const std::size_t first = first_candidate(chunk); first != none) {
      window = first < window ? walk_and_put(i, window) : window_after[i];
    }
    count += chunk.accepted;
    log.write(parts[i].bytes.get(), chunk.log_size);
  };
  // Searches chunk i and puts its part of the log together, then settles what is ready, unless
  // another thread is settling: `guard`, on `lock`, is not held at the call.
  const auto search = [&](std::size_t i, std::unique_lock<std::mutex>& guard) {
    find_chunk_candidates(text, bounds[i], bounds[i + 1], chunks[i], text_mode_seen);
    const bool whole =
        text_mode_seen == nullptr || !text_mode_seen->load(std::memory_order_relaxed);
    if (whole) {
      guard.lock();
      if (!spare.empty()) {
        parts[i] = std::move(spare.back());
        spare.pop_back();
      }
      guard.unlock();
      window_after[i] = walk_and_put(i, 0);
    }
    guard.lock();
    state[i] = whole ? searched : stopped;
    if (!whole) {
      given_up = true;
      turn.notify_all();
    }
    if (settling) return;
    settling = true;
    for (;;) {
      std::size_t last = settled;
      while (last < n && ready(last)) ++last;
      if (last == settled) break;
      guard.unlock();
      for (std::size_t k = settled; k < last; ++k) settle(k);
      guard.lock();
      for (; settled < last; ++settled) spare.push_back(std::move(parts[settled]));
      turn.notify_all();
    }
    settling = false;
  };
  run_parallel(n, threads, [&](std::size_t i) {
    std::unique_lock<std::mutex> guard(lock);
    turn.wait(guard, [&] { return given_up || i < settled + ahead; });
    if (given_up) return;
    guard.unlock();
    try {
      search(i, guard);
    } catch (...) {
      if (!guard.owns_lock()) guard.lock();
      given_up = true;
      turn.notify_all();
      throw;
    }
  });
  if (text_mode_seen != nullptr && text_mode_seen->load()) return std::nullopt;
  std::vector<log_part>().swap(spare);
  std::vector<log_part>().swap(parts);
  candidates.sets = allocate_element_storage(count);
  // The threads start far apart and each goes on from where it started, so that no two fill
  // the same stretch of fresh pages at once: threads faulting in one page table wait on its
  // lock.
  const std::size_t stride = (n + threads - 1) / threads;
  run_parallel(stride * threads, threads, [&](std::size_t task) {
    const std::size_t i = task % threads * stride + task / threads;
    if (i >= n) return;
    chunk_candidates& chunk = chunks[i];
    walk_chunk(chunk, window_before[i], candidates.sets.get() + chunk.first_accepted);
    give_back_unused(chunk.valid_room.data(), chunk.valid_count * sizeof(element_set));
    std::vector<element_set>().swap(chunk.failed);
  });
  for (chunk_candidates& chunk : chunks) chunk.valid_room = {};
  candidates.rooms.reset();
  return scanned_sets{std::move(candidates.sets), count};
}

// Scans `text`, writing its console log to `log`. With `text_mode_seen`, the text-mode rules are
// pending; once the flag is set, the scan returns nothing.
std::optional<scanned_sets> scan_text(std::string_view text, const scan_options& options,
                                      std::atomic<bool>* text_mode_seen, log_output& log) {
  std::size_t chunk_bytes = options.chunk_bytes;
  if (chunk_bytes == 0) {
    const unsigned asked = options.threads != 0 ? options.threads : default_threads();
    chunk_bytes = asked == 1 ? chunk_in_turn : parallel_chunk_bytes(text.size(), asked);
  }
  const std::vector<std::size_t> bounds = chunk_bounds(text, chunk_bytes);
  scan_candidates candidates = candidates_room(bounds);
  const unsigned threads = step_threads(candidates.chunks.size(), 1, options.threads);
  if (threads == 1) return scan_in_turn(text, bounds, candidates, text_mode_seen, log);
  return scan_in_parallel(text, bounds, candidates, threads, text_mode_seen, log);
}

}  // namespace

element_table scan_input(text_buffer input, std::ostream& out, const scan_options& options) {
  log_output log(out);
  std::atomic<bool> text_mode_seen{false};
  std::optional<scanned_sets> scanned =
      scan_text(input.view(), options, input.text_mode_pending() ? &text_mode_seen : nullptr, log);
  if (!scanned) {
    // The text-mode rules change the text: it is scanned again as they leave it.
    input.apply_text_mode();
    log.restart();
    scanned = scan_text(input.view(), options, nullptr, log);
  }
  return element_table(std::move(input), std::move(scanned->sets), scanned->count);
}

}  // namespace elemsift::elements
