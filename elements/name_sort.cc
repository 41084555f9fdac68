#include "elements/name_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "elements/memory.h"
#include "elements/parallel.h"
#include "elements/prefetch.h"

namespace elemsift::elements {
namespace {

constexpr std::size_t sort_key_bytes = element_set::sort_key_bytes;
// Buckets this small are finished by comparison.
constexpr std::size_t small_bucket = 96;
// One thread sorts fewer sets than `in_place_below`, or `in_place_from` or more, with room for
// this share of them, and cuts larger runs in place. Below it, the process's fixed memory weighs
// more against the input (100,000 sets, 15 MB: a peak of 1.47 times the input with a spare
// storage as large as the table, 1.33 with the room). A million sets keep the spare storage:
// the cut takes longer than the copies (the micro benchmark: 38.3 against 36.3 ms), more than
// the kernel takes to clear the spare storage's 24 MB of fresh pages (a whole run 114.1 against
// 110.1 ms, medians of 21 paired runs), and the peak is low enough either way (1.18 or 1.32
// times the input). From about 640 MB of input on, the cut saves more than it costs: the spare
// storage's pages are then fresh to the machine too, and in a virtual machine that gives free
// pages back to its host each costs a fault in the host as it is cleared (ten million sets:
// system time 0.47-1.09 s against 0.13-0.20 s cut in place, user time 0.90 against 0.97 s,
// wall 1.49 against 1.15 s by the median of 12 paired runs), and 240 MB less is asked of a
// machine that may not have it.
constexpr std::size_t in_place_share = 8;
constexpr std::size_t in_place_below = std::size_t{1} << 19;
constexpr std::size_t in_place_from = std::size_t{1} << 22;
// Buckets this large are cut on two key bytes at a time.
constexpr std::size_t wide_digit_minimum = 1 << 16;
// Fewer sets than this per thread are sorted by one thread.
constexpr std::size_t parallel_sort_minimum = 16384;
// How many buckets the parallel sort cuts the sets into: a few for each thread, so that the
// threads share out unequal buckets evenly, and no more than a byte can number.
constexpr std::size_t buckets_per_thread = 8;
constexpr std::size_t max_buckets = 256;
using bucket_number = std::uint8_t;
static_assert(max_buckets - 1 <= std::numeric_limits<bucket_number>::max());
// Slices per thread that the parallel sort's threads take one after another to count and copy
// the sets: a few each, so that a thread held up, on a CPU that another program also uses,
// leaves its other slices to the rest.
constexpr std::size_t slices_per_thread = 4;
// How many names of a tied group sort_ties() asks for ahead.
constexpr std::ptrdiff_t prefetched_names = 16;
// How many tied groups wait, their names asked for, before the oldest is sorted.
constexpr std::size_t waiting_ties = 8;
// The parallel sort's spare storage is asked for in large pages from this size on. A smaller one
// fills a large page at its first write while the old storage is still given back slice by
// slice (100,000 sets on 15 CPUs: up to 1.3 MB more at the peak, in about one run of five).
constexpr std::size_t large_spare_bytes = std::size_t{8} << 20;
// Sample sets per bucket from which the splitters are taken.
constexpr std::size_t sample_per_bucket = 32;

// Orders sets by name line as unsigned bytes, a prefix first, then by input offset, which makes
// the order that of a stable sort.
struct name_order {
  const char* text;

  bool operator()(const element_set& a, const element_set& b) const {
    if (a.sort_key_high != b.sort_key_high) return a.sort_key_high < b.sort_key_high;
    if (a.sort_key_low != b.sort_key_low) return a.sort_key_low < b.sort_key_low;
    // Equal keys: the names agree up to the shorter one's end or byte 16, whichever comes first.
    const std::size_t common = std::min<std::size_t>(a.name_size, b.name_size);
    if (common > sort_key_bytes) {
      const int order = std::memcmp(text + a.offset + sort_key_bytes,
                                    text + b.offset + sort_key_bytes, common - sort_key_bytes);
      if (order != 0) return order < 0;
    }
    if (a.name_size != b.name_size) return a.name_size < b.name_size;
    return a.offset < b.offset;
  }
};

// Orders sets by their sort key words alone, whatever name bytes they hold.
bool key_before(const element_set& a, const element_set& b) {
  if (a.sort_key_high != b.sort_key_high) return a.sort_key_high < b.sort_key_high;
  return a.sort_key_low < b.sort_key_low;
}

// How many leading key bytes a run of sets shares, from the bits in which their key words differ
// from those of one of them.
std::size_t shared_key_bytes(std::uint64_t high_differs, std::uint64_t low_differs) {
  if (high_differs != 0) return static_cast<std::size_t>(std::countl_zero(high_differs)) / 8;
  if (low_differs != 0) return 8 + static_cast<std::size_t>(std::countl_zero(low_differs)) / 8;
  return sort_key_bytes;
}

bool keys_equal(const element_set& a, const element_set& b) {
  return a.sort_key_high == b.sort_key_high && a.sort_key_low == b.sort_key_low;
}

// Byte `depth` (0 to 15) of a set's sort key.
unsigned key_byte(const element_set& set, std::size_t depth) {
  const std::uint64_t word = depth < 8 ? set.sort_key_high : set.sort_key_low;
  return static_cast<unsigned>(word >> (56 - 8 * (depth % 8))) & 0xffu;
}

class tie_queue;

// Asks for the first few names of the tied group [first, last) past `window`, so that their
// reads, from anywhere in the input, overlap (a tied group is mostly a few sets).
void ask_for_next_window(const element_set* first, const element_set* last, std::size_t window,
                         const char* text) {
  const std::size_t next = (window + 1) * sort_key_bytes;
  for (const element_set* p = first; p != last && p - first < prefetched_names; ++p) {
    if (p->name_size > next) prefetch_address(text + p->offset + next);
  }
}

void sort_run(element_set* at, element_set* other, std::size_t size, std::size_t depth,
              std::size_t window, const char* text, bool to_other, tie_queue* later);
template <std::size_t digit_bytes>
bool radix_pass(element_set* at, element_set* other, std::size_t size, std::size_t& depth,
                std::size_t window, const char* text, bool to_other, tie_queue* later);

// Sorts the tied group [first, last) on the next window of its names, read from the input:
// see sort_ties().
void sort_on_next_window(element_set* first, element_set* last, element_set* room,
                         std::size_t window, const char* text) {
  const std::uint64_t high = first->sort_key_high, low = first->sort_key_low;
  const std::size_t next = (window + 1) * sort_key_bytes;
  for (element_set* p = first; p != last; ++p) p->load_key(text + p->offset, p->name_size, next);
  // Ties on the next window are sorted at once: their keys must be put back before these are.
  sort_run(first, room, static_cast<std::size_t>(last - first), 0, window + 1, text, false,
           nullptr);
  for (element_set* p = first; p != last; ++p) {
    p->sort_key_high = high;
    p->sort_key_low = low;
  }
}

// Tied groups whose next name bytes must be read from the input, which lie anywhere in it, so
// that each read waits on memory: a group waits here, its names asked for, while the next few
// are met, and their reads overlap (one CPU, a million sets: the reads of ties took a tenth of
// the sort). Each group lies in its final place, and neither it nor its room is touched by the
// sort of any other.
class tie_queue {
 public:
  explicit tie_queue(const char* text) : text_(text) {}
  tie_queue(const tie_queue&) = delete;
  tie_queue& operator=(const tie_queue&) = delete;

  // Asks for the names of the group and sorts it before finish() returns.
  void add(element_set* first, element_set* last, element_set* room, std::size_t window) {
    ask_for_next_window(first, last, window, text_);
    if (size_ == waiting_ties) sort_oldest();
    waiting_[(oldest_ + size_++) % waiting_ties] = {first, last, room, window};
  }

  // Sorts every group still waiting.
  void finish() {
    while (size_ > 0) sort_oldest();
  }

 private:
  struct group {
    element_set* first;
    element_set* last;
    element_set* room;
    std::size_t window;
  };

  void sort_oldest() {
    const group g = waiting_[oldest_];
    oldest_ = (oldest_ + 1) % waiting_ties;
    --size_;
    sort_on_next_window(g.first, g.last, g.room, g.window, text_);
  }

  const char* text_;
  std::array<group, waiting_ties> waiting_{};
  std::size_t oldest_ = 0, size_ = 0;
};

// Sorts [first, last), whose sort key words agree and hold bytes of `window` of their names
// (window w: bytes 16w to 16w + 15, zero-padded past a name's end). Where no name goes on past
// the window the names agree up to the shorter one's end, so the shorter comes first, and equal
// ones in input order. Otherwise each set's next window is read from the input once, in one pass,
// and the group sorted on it: every comparison works on the records alone, so that even bytes
// changed under the run by another program could not make the order contradict itself; with
// `later`, that sort waits there. `room` holds as many sets, free to be overwritten.
void sort_ties(element_set* first, element_set* last, element_set* room, std::size_t window,
               const char* text, tie_queue* later) {
  const std::size_t next = (window + 1) * sort_key_bytes;
  if (std::none_of(first, last, [next](const element_set& s) { return s.name_size > next; })) {
    std::sort(first, last, [](const element_set& a, const element_set& b) {
      if (a.name_size != b.name_size) return a.name_size < b.name_size;
      return a.offset < b.offset;
    });
    return;
  }
  if (later != nullptr) {
    later->add(first, last, room, window);
    return;
  }
  ask_for_next_window(first, last, window, text);
  sort_on_next_window(first, last, room, window, text);
}

// Sorts the few sets of [first, last) on their keys by insertion, then each group of equal keys
// by sort_ties(); `room` holds as many sets, free to be overwritten.
void sort_small(element_set* first, element_set* last, element_set* room, std::size_t window,
                const char* text, tie_queue* later) {
  for (element_set* next = first + 1; next < last; ++next) {
    const element_set moving = *next;
    element_set* to = next;
    for (; to != first && key_before(moving, to[-1]); --to) *to = to[-1];
    *to = moving;
  }
  for (element_set* run = first; run != last;) {
    element_set* end = run + 1;
    while (end != last && keys_equal(*end, *run)) ++end;
    if (end - run > 1) sort_ties(run, end, room + (run - first), window, text, later);
    run = end;
  }
}

// Sorts the `size` sets at `at`, whose keys (bytes of `window` of the names) agree on their first
// `depth` bytes, and leaves them at `other` if `to_other`, else at `at`; the other of the two
// places, as large, is free room. A most-significant-first radix sort on the key bytes: where
// two keys differ, their order is that of the names, since a zero that pads a short name ranks
// like the end of it. The sets are counted by key byte, then copied in one pass into their
// buckets in the other place, and each bucket sorted from there a level down, back the other
// way: a copy streams, where swapping the sets into place in one place would wait on memory at
// each swap. Small buckets are sorted on the keys, and sets whose keys agree on all sixteen
// bytes are left to sort_ties().
void sort_run(element_set* at, element_set* other, std::size_t size, std::size_t depth,
              std::size_t window, const char* text, bool to_other, tie_queue* later) {
  for (;;) {
    if (size <= small_bucket || depth == sort_key_bytes) {
      if (to_other) {
        std::copy(at, at + size, other);
        std::swap(at, other);
      }
      if (depth == sort_key_bytes) {
        sort_ties(at, at + size, other, window, text, later);
      } else {
        sort_small(at, at + size, other, window, text, later);
      }
      return;
    }
    const bool wide =
        size >= wide_digit_minimum && size <= UINT32_MAX && depth + 2 <= sort_key_bytes;
    const bool sorted = wide ? radix_pass<2>(at, other, size, depth, window, text, to_other, later)
                             : radix_pass<1>(at, other, size, depth, window, text, to_other, later);
    if (sorted) return;
  }
}

// The value of key bytes [depth, depth + digit_bytes) of a set's sort key.
template <std::size_t digit_bytes>
unsigned key_digit(const element_set& set, std::size_t depth) {
  if constexpr (digit_bytes == 1) {
    return key_byte(set, depth);
  } else {
    return key_byte(set, depth) << 8 | key_byte(set, depth + 1);
  }
}

// One level of sort_run on the `digit_bytes` key bytes from `depth`: counts the sets of each
// value and, in the same pass, finds the key bytes that all of them share, to skip those at once
// (long common prefixes such as "STARLINK-" are the rule, not the exception); when they share
// more than `depth`, moves `depth` on past them and returns false. Otherwise copies the sets in
// one pass into their buckets in the other place, sorts each bucket from there a level down,
// back the other way, and returns true.
template <std::size_t digit_bytes>
bool radix_pass(element_set* at, element_set* other, std::size_t size, std::size_t& depth,
                std::size_t window, const char* text, bool to_other, tie_queue* later) {
  constexpr std::size_t values = std::size_t{1} << (8 * digit_bytes);
  // Counts for a byte stand on the stack. Those for two bytes take 256 KiB of the heap, in 32 bits
  // (sort_run() cuts on two bytes only runs that fit them), and one array serves both for the
  // counts and for where the buckets go on: each level that cuts on two bytes holds its counts
  // while its buckets are sorted, and each such array adds to the sort's peak memory.
  using counts = std::conditional_t<digit_bytes == 1, std::array<std::size_t, values>,
                                    std::vector<std::uint32_t>>;
  counts count;
  if constexpr (digit_bytes == 1) {
    count.fill(0);
  } else {
    count.assign(values, 0);
  }
  element_set* const last = at + size;
  std::uint64_t high_differs = 0, low_differs = 0;
  const std::uint64_t high = at->sort_key_high, low = at->sort_key_low;
  for (const element_set* p = at; p != last; ++p) {
    high_differs |= p->sort_key_high ^ high;
    low_differs |= p->sort_key_low ^ low;
    ++count[key_digit<digit_bytes>(*p, depth)];
  }
  const std::size_t shared = shared_key_bytes(high_differs, low_differs);
  if (shared > depth) {
    depth = shared;
    return false;
  }
  // Each count becomes where its bucket starts, and, as the sets are copied in, where it ends.
  for (std::size_t b = 0, sum = 0; b < values; ++b) {
    const std::size_t bucket = count[b];
    count[b] = static_cast<typename counts::value_type>(sum);
    sum += bucket;
  }
  for (const element_set* p = at; p != last; ++p) {
    other[count[key_digit<digit_bytes>(*p, depth)]++] = *p;
  }
  for (std::size_t b = 0, start = 0; b < values; ++b) {
    const std::size_t end = count[b];
    if (end != start) {
      sort_run(other + start, at + start, end - start, depth + digit_bytes, window, text,
               !to_other, later);
    }
    start = end;
  }
  return true;
}

// Sorts the `count` sets at `sets`, whose keys agree on their first `depth` bytes, on one thread,
// with room for as many at `room`.
void sort_on_one_thread(element_set* sets, element_set* room, std::size_t count, const char* text,
                        std::size_t depth = 0) {
  tie_queue later(text);
  sort_run(sets, room, count, depth, 0, text, false, &later);
  later.finish();
}

// Where the buckets of a cut start, and the last one ends.
using bucket_bounds = std::array<std::size_t, 257>;

// Cuts the `size` sets at `at`, whose keys agree on their first `depth` bytes, in place into
// buckets by their first key byte from `depth` on that not all of them share, each set swapped
// straight into the bucket it belongs to; moves `depth` to that byte and sets `bounds`. Returns
// false, and leaves the sets as they were, where all their keys are equal.
bool cut_in_place(element_set* at, std::size_t size, std::size_t& depth, bucket_bounds& bounds) {
  std::array<std::size_t, 256> count{};
  for (;;) {
    if (depth == sort_key_bytes) return false;
    count.fill(0);
    std::uint64_t high_differs = 0, low_differs = 0;
    const std::uint64_t high = at->sort_key_high, low = at->sort_key_low;
    for (const element_set* p = at; p != at + size; ++p) {
      high_differs |= p->sort_key_high ^ high;
      low_differs |= p->sort_key_low ^ low;
      ++count[key_byte(*p, depth)];
    }
    const std::size_t shared = shared_key_bytes(high_differs, low_differs);
    if (shared <= depth) break;
    depth = shared;
  }
  // next[b] is the first set of bucket b not yet known to belong there.
  std::array<std::size_t, 256> next{};
  bounds[0] = 0;
  for (std::size_t b = 0; b < count.size(); ++b) {
    next[b] = bounds[b];
    bounds[b + 1] = bounds[b] + count[b];
  }
  for (std::size_t b = 0; b < count.size(); ++b) {
    while (next[b] < bounds[b + 1]) {
      element_set moving = at[next[b]];
      for (unsigned to = key_byte(moving, depth); to != b; to = key_byte(moving, depth)) {
        std::swap(moving, at[next[to]++]);
      }
      at[next[b]++] = moving;
    }
  }
  return true;
}

// Sorts the `size` sets at `at`, whose keys agree on their first `depth` bytes, with room for
// `room_size` sets at `room`. A run that fits the room is sorted through it; a larger one is
// first cut in place, and each bucket sorted the same way. In place, the cut waits on memory at
// each swap, where sort_run's copy streams, but the room that sorts the buckets one after the
// other is a fraction of the table instead of as large (100,000 sets: 2.3 MiB of 15 MiB input).
// Sets whose keys agree on all sixteen bytes and that are more than the room are sorted with a
// room made for them.
void sort_in_place(element_set* at, std::size_t size, std::size_t depth, element_set* room,
                   std::size_t room_size, const char* text) {
  if (size <= room_size) {
    sort_on_one_thread(at, room, size, text, depth);
    return;
  }
  bucket_bounds bounds;
  if (!cut_in_place(at, size, depth, bounds)) {
    const element_storage tied_room = allocate_element_storage(size);
    sort_on_one_thread(at, tied_room.get(), size, text, depth);
    return;
  }
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    if (bounds[b + 1] != bounds[b]) {
      sort_in_place(at + bounds[b], bounds[b + 1] - bounds[b], depth + 1, room, room_size, text);
    }
  }
}

// Returns `size` of the `count` sets, taken evenly, sorted; `room` holds at least `size` sets
// free to be overwritten.
std::vector<element_set> sorted_sample(const element_set* sets, std::size_t count, std::size_t size,
                                       element_set* room, const char* text) {
  size = std::min(size, count);
  std::vector<element_set> sample;
  sample.reserve(size);
  for (std::size_t i = 0; i < size; ++i) sample.push_back(sets[count * i / size]);
  sort_on_one_thread(sample.data(), room, size, text);
  return sample;
}

// Finds each set's bucket of the parallel sort from its splitters: bucket b holds the sets from
// splitter b - 1 on, up to splitter b. The sets are sought among the splitters by their key
// words alone, without a branch per step, and a set whose key ties a splitter's is placed by
// its name only where several splitters share that key. Sets whose key only one splitter holds
// all go to one bucket, however their names go on, so that none of their names is read: a
// single splitter is taken from a group of at most two buckets' share of the sample, and such
// a bucket holds at most about three shares. Where their keys differ, two sets take the order of
// their keys, so buckets still follow the name order (a million sets on 15 threads: the buckets
// found in 3.3-3.5 ms instead of 4.4-4.7).
class bucket_finder {
 public:
  bucket_finder(const std::vector<element_set>& splitters, const char* text)
      : splitters_(splitters), order_{text} {
    // Past the splitters, up to a power of two above their number, keys that no set's key comes
    // before, so that the search never stops short of them; a set whose key is as high lands
    // past them, and is taken back to the last bucket.
    keys_.assign(std::bit_ceil(splitters.size() + 1), {UINT64_MAX, UINT64_MAX});
    first_of_key_.resize(splitters.size());
    for (std::size_t k = 0; k < splitters.size(); ++k) {
      keys_[k] = {splitters[k].sort_key_high, splitters[k].sort_key_low};
      first_of_key_[k] = k > 0 && keys_equal(splitters[k - 1], splitters[k]) ? first_of_key_[k - 1]
                                                                             : k;
    }
  }

  bucket_number bucket(const element_set& set) const {
    const std::uint64_t high = set.sort_key_high, low = set.sort_key_low;
    // How many splitters have a key at most the set's.
    std::size_t at = 0;
    for (std::size_t step = keys_.size() / 2; step > 0; step /= 2) {
      const key& k = keys_[at + step - 1];
      at += high > k.high || (high == k.high && low >= k.low) ? step : 0;
    }
    at = std::min(at, splitters_.size());
    // Splitter at - 1 is the last of its key: where splitters before it share that key, the set
    // is placed among them by its name.
    if (at > 0 && first_of_key_[at - 1] < at - 1 && keys_equal(set, splitters_[at - 1])) {
      at = static_cast<std::size_t>(
          std::upper_bound(splitters_.begin() + static_cast<std::ptrdiff_t>(first_of_key_[at - 1]),
                           splitters_.begin() + static_cast<std::ptrdiff_t>(at), set, order_) -
          splitters_.begin());
    }
    return static_cast<bucket_number>(at);
  }

 private:
  struct key {
    std::uint64_t high, low;
  };

  const std::vector<element_set>& splitters_;
  name_order order_;
  std::vector<key> keys_;
  std::vector<std::size_t> first_of_key_;  // by splitter: the first splitter of its key
};

// The order of `count` sets already sorted in their places.
class sorted_sets final : public set_order {
 public:
  explicit sorted_sets(std::size_t count) : count_(count) {}
  known_part known() override { return {count_, true}; }
  std::size_t position(std::size_t i) const override { return i; }
  bool find_more() override { return false; }
  void wait_beyond(std::size_t) override {}

 private:
  std::size_t count_;
};

// The buckets of a parallel sort, each in its place, handed out first to last to the threads
// that call find_more(), each sorted by one of them: the sets of the buckets sorted so far, up
// to the first not yet sorted, are known in their order. Each bucket is sorted with a room of
// its own, taken from rooms made ahead, so that little memory is asked for while the sets are
// written (the counts of the largest runs, if any); a bucket that finds every room taken waits
// for one. The rooms are given back once the last bucket is sorted.
class bucket_sorts final : public set_order {
 public:
  // The buckets of `sets` that `bucket_starts` marks out (the start of each, then the end of the
  // last), each to be sorted with one of `rooms`, which each hold as many sets as the largest.
  bucket_sorts(element_set* sets, std::vector<std::size_t> bucket_starts,
               std::vector<element_storage> rooms, const char* text)
      : sets_(sets),
        starts_(std::move(bucket_starts)),
        sorted_(starts_.size() - 1, 0),
        rooms_(std::move(rooms)),
        text_(text) {}

  known_part known() override {
    const std::lock_guard<std::mutex> lock(lock_);
    return {starts_[in_order_], failed_ || in_order_ == buckets()};
  }
  std::size_t position(std::size_t i) const override { return i; }
  // Each bucket is sorted in a core's own cache, from memory read once, and the sooner all are
  // sorted the less they take from the gather (a million sets, 15 CPUs, the run timed inside:
  // 64.9-65.2 ms with the six threads the writer leaves, 65.2-67.1 without).
  bool takes_spare_threads() const override { return true; }

  bool find_more() override {
    std::size_t b = 0;
    element_storage room;
    {
      std::unique_lock<std::mutex> lock(lock_);
      if (failed_ || next_ == buckets()) return false;
      b = next_++;
      // More threads at work than rooms: the bucket waits for a room another one hands back.
      changed_.wait(lock, [&] { return failed_ || !rooms_.empty(); });
      if (failed_) return false;  // the sort ends with the failure already on its way
      room = std::move(rooms_.back());
      rooms_.pop_back();
    }
    try {
      sort_on_one_thread(sets_ + starts_[b], room.get(), starts_[b + 1] - starts_[b], text_);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(lock_);
      failed_ = true;  // no one waits for sets that will not be sorted
      rooms_.push_back(std::move(room));
      changed_.notify_all();
      throw;
    }
    std::vector<element_storage> done_with;
    {
      const std::lock_guard<std::mutex> lock(lock_);
      sorted_[b] = 1;
      rooms_.push_back(std::move(room));
      if (++finished_ < buckets()) {
        advance_in_order();
        changed_.notify_all();  // a room is free, and more sets may be known
        return true;
      }
      done_with.swap(rooms_);
    }
    // The last bucket: the rooms, which may hold up to half as many sets as the table, are given
    // back before the sets it completes are known, so that the writer's buffers are not taken
    // beside them.
    done_with.clear();
    const std::lock_guard<std::mutex> lock(lock_);
    advance_in_order();
    changed_.notify_all();
    return true;
  }

  void wait_beyond(std::size_t count) override {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait(lock, [&] {
      return failed_ || in_order_ == buckets() || starts_[in_order_] > count;
    });
  }

 private:
  std::size_t buckets() const { return sorted_.size(); }

  // Makes known the buckets sorted from the first on; called under the lock.
  void advance_in_order() {
    while (in_order_ < buckets() && sorted_[in_order_] != 0) ++in_order_;
  }

  element_set* const sets_;
  const std::vector<std::size_t> starts_;
  std::vector<char> sorted_;  // by bucket
  std::vector<element_storage> rooms_;
  const char* const text_;
  std::mutex lock_;
  // Told when a bucket is sorted, a room handed back, or the sort failed.
  std::condition_variable changed_;
  std::size_t next_ = 0;      // buckets handed out
  std::size_t in_order_ = 0;  // buckets sorted, from the first on
  std::size_t finished_ = 0;  // buckets sorted
  bool failed_ = false;
};

}  // namespace

bool sorts_before(const element_set& a, const element_set& b, const char* text) {
  return name_order{text}(a, b);
}

std::unique_ptr<set_order> start_sort_by_name(element_storage& storage, std::size_t count,
                                              const char* text, unsigned threads) {
  const std::size_t workers = step_threads(count, parallel_sort_minimum, threads);
  if (workers <= 1) {
    const bool spare_storage = count >= in_place_below && count < in_place_from;
    const std::size_t room_size =
        spare_storage ? count : std::min(count, std::max(count / in_place_share, small_bucket));
    element_storage room = allocate_element_storage(room_size);
    expect_whole_use(room.get(), room_size * sizeof(element_set));
    sort_in_place(storage.get(), count, 0, room.get(), room_size, text);
    return std::make_unique<sorted_sets>(count);
  }
  element_storage spare = allocate_element_storage(count);
  if (count * sizeof(element_set) >= large_spare_bytes) {
    expect_whole_use(spare.get(), count * sizeof(element_set));
  }
  // A sample sort: splitters taken from a sorted sample cut the order into buckets of about
  // equal size (the order is total, ties going by offset, so even many equal names are cut);
  // each thread puts every set of its slice in its bucket of the spare storage, and each bucket
  // is then sorted in its place by one thread. A set's bucket is found once and kept for both the
  // count and the copy, so that bytes changed under the run cannot make a bucket overflow.
  const element_set* const sets = storage.get();
  element_set* const spread = spare.get();
  const std::size_t buckets = std::min<std::size_t>(max_buckets, workers * buckets_per_thread);
  std::vector<element_set> splitters =
      sorted_sample(sets, count, buckets * sample_per_bucket, spread, text);
  for (std::size_t b = 1; b < buckets; ++b) {
    splitters[b - 1] = splitters[splitters.size() * b / buckets];
  }
  splitters.resize(buckets - 1);
  const std::size_t slices = workers * slices_per_thread;
  std::vector<std::size_t> bounds;
  for (std::size_t i = 0; i <= slices; ++i) bounds.push_back(count * i / slices);
  const auto bucket_of = std::make_unique_for_overwrite<bucket_number[]>(count);
  // counts[slice * buckets + bucket], then where the slice's sets of the bucket go.
  std::vector<std::size_t> counts(slices * buckets, 0);
  const bucket_finder finder(splitters, text);
  run_parallel(slices, static_cast<unsigned>(workers), [&](std::size_t slice) {
    std::size_t* const slice_counts = &counts[slice * buckets];
    for (std::size_t i = bounds[slice]; i < bounds[slice + 1]; ++i) {
      const bucket_number bucket = finder.bucket(sets[i]);
      bucket_of[i] = bucket;
      ++slice_counts[bucket];
    }
  });
  std::vector<std::size_t> bucket_starts(buckets + 1, 0);
  std::size_t sum = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    bucket_starts[b] = sum;
    for (std::size_t slice = 0; slice < slices; ++slice) {
      const std::size_t n = counts[slice * buckets + b];
      counts[slice * buckets + b] = sum;
      sum += n;
    }
  }
  bucket_starts[buckets] = sum;
  // Each slice's pages of the old storage are given back once copied, so that the two are not
  // held whole together (100,000 sets on 15 CPUs, resident once the sets are copied: 23.3 ->
  // 21.2 MB).
  run_parallel(slices, static_cast<unsigned>(workers), [&](std::size_t slice) {
    std::size_t* const next = &counts[slice * buckets];
    for (std::size_t i = bounds[slice]; i < bounds[slice + 1]; ++i) {
      spread[next[bucket_of[i]]++] = sets[i];
    }
    give_back_unused(storage.get() + bounds[slice],
                     (bounds[slice + 1] - bounds[slice]) * sizeof(element_set));
  });
  std::size_t largest = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    largest = std::max(largest, bucket_starts[b + 1] - bucket_starts[b]);
  }
  // The buckets are left to be sorted as the sets are read, each with a room of its own for as
  // many sets as the largest: one for each thread that may sort at once (a writer's threads, one
  // more than those that gather), allocated here. Those rooms and the writer's buffers must take
  // less than the old storage, which they replace. Where a few buckets are so much larger than
  // the others that the rooms would hold more than half as many sets as the table, the buckets
  // are sorted here instead, each with its part of the old storage as its room, as before.
  const std::size_t rooms_wanted = workers + 1;
  if (rooms_wanted * largest > count / 2) {
    run_parallel(buckets, static_cast<unsigned>(workers), [&](std::size_t b) {
      const std::size_t start = bucket_starts[b];
      sort_on_one_thread(spread + start, storage.get() + start, bucket_starts[b + 1] - start,
                         text);
    });
    storage = std::move(spare);
    return std::make_unique<sorted_sets>(count);
  }
  // The spread sets take the place of the table's, whose old storage is given back first.
  storage = std::move(spare);
  std::vector<element_storage> rooms;
  for (std::size_t r = 0; r < rooms_wanted; ++r) {
    rooms.push_back(allocate_element_storage(largest));
    expect_whole_use(rooms.back().get(), largest * sizeof(element_set));
  }
  return std::make_unique<bucket_sorts>(spread, std::move(bucket_starts), std::move(rooms), text);
}

void sort_sets_by_name(element_storage& storage, std::size_t count, const char* text,
                       unsigned threads) {
  const std::unique_ptr<set_order> order = start_sort_by_name(storage, count, text, threads);
  const std::size_t workers = step_threads(count, parallel_sort_minimum, threads);
  run_parallel(workers, static_cast<unsigned>(workers), [&](std::size_t) {
    while (order->find_more()) {
    }
  });
}

}  // namespace elemsift::elements
