#include "select/name_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <exception>
#include <random>

#include "elements/ascii.h"
#include "elements/memory.h"
#include "elements/parallel.h"
#include "elements/prefetch.h"

namespace elemsift::select {
namespace {

using elements::prefetch_address;

// A sorted table and a long names file are read in an order unrelated to where their names
// stand in memory, so the index looks a few entries ahead and asks for their memory early; not
// too many, for a hint given while the core's queue of misses is full waits for room in it.
constexpr std::size_t look_ahead = 8;
// A request waits a stage for each of the slot, the set record and the name line; what one
// stage learns of it is kept for the next in a ring.
constexpr std::size_t stages = 3;
constexpr std::size_t ring_size = std::bit_ceil((stages + 1) * look_ahead);
constexpr std::size_t lookup_block = 4096;
// Fewer sets than this per thread are indexed by fewer threads: a helper costs more to wake than
// it saves on them.
constexpr std::size_t index_sets_per_thread = 8192;
// The hashes of the sets are kept from the first pass to the filling of the slots only for tables
// this large; smaller tables hash their names again, a block at a time. The 8 bytes a set they
// take beside the slots weigh most in a small run (100,000 requests, one CPU: a peak of 23,536
// KiB with them, 23,256 without, medians of 3), while hashing again costs most in a large one
// (a million, one CPU: 398.7 against 393.5 ms, medians of 21).
constexpr std::size_t keep_hashes_from = std::size_t{1} << 19;

// Calls `visit(i)`, in order, for each i with bytes[i] == value among the `size` bytes: eight
// bytes a step, a whole step passed over where none is equal.
template <typename visitor>
void for_each_byte_equal(const std::uint8_t* bytes, std::size_t size, std::uint8_t value,
                         const visitor& visit) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101u, low_bits = 0x7f7f7f7f7f7f7f7fu;
    for (; i + 8 <= size; i += 8) {
      const std::uint64_t word = elements::load_word(reinterpret_cast<const char*>(bytes + i));
      const std::uint64_t differs = word ^ (value * ones);  // a zero byte where equal
      // The high bit of each byte that is zero, and no other bit: no byte carries into the next.
      std::uint64_t equal = ~(((differs & low_bits) + low_bits) | differs | low_bits);
      for (; equal != 0; equal &= equal - 1) {
        visit(i + static_cast<std::size_t>(std::countr_zero(equal)) / 8);
      }
    }
  }
  for (; i < size; ++i) {
    if (bytes[i] == value) visit(i);
  }
}

// The high and the low half of the 128-bit product of `a` and `b`, folded into one word: each
// bit of either factor reaches most bits of the result.
std::uint64_t multiply_fold(std::uint64_t a, std::uint64_t b) {
#ifdef __SIZEOF_INT128__
  __extension__ using wide = unsigned __int128;
  const wide product = static_cast<wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
  const std::uint64_t a_low = a & 0xffffffffu, a_high = a >> 32;
  const std::uint64_t b_low = b & 0xffffffffu, b_high = b >> 32;
  const std::uint64_t low = a_low * b_low, cross1 = a_high * b_low, cross2 = a_low * b_high;
  const std::uint64_t middle = (low >> 32) + (cross1 & 0xffffffffu) + (cross2 & 0xffffffffu);
  const std::uint64_t high = a_high * b_high + (cross1 >> 32) + (cross2 >> 32) + (middle >> 32);
  return ((middle << 32) | (low & 0xffffffffu)) ^ high;
#endif
}

// An odd number whose bits have no pattern (2^64 divided by the golden ratio): the step of
// spread() and what the hash multiplies by where the key gives nothing.
constexpr std::uint64_t golden = 0x9e3779b97f4a7c15u;

// Spreads the bits of `x` over a word: a step of a fixed sequence of well-mixed numbers.
std::uint64_t spread(std::uint64_t x) {
  x += golden;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

}  // namespace

name_hash_key name_hash_key::random() {
  std::uint64_t seed = 0;
  try {
    std::random_device device;
    seed = std::uint64_t{device()} << 32 ^ device();
  } catch (const std::exception&) {
    // No source of randomness on this system: the clock and where the stack lies, which
    // differ from run to run, are the next best a run has.
    const int here = 0;
    seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           spread(reinterpret_cast<std::uintptr_t>(&here));
  }
  return from_seed(seed);
}

name_hash_key name_hash_key::from_seed(std::uint64_t seed) {
  name_hash_key key;
  key.start = spread(seed);
  key.words = spread(key.start);
  key.end = spread(key.words);
  return key;
}

// The case-folded bytes eight at a time, so that names equal but for case hash alike; the last
// word ends at the last byte, overlapping the one before, and the length, folded in at the end,
// tells apart names that would then fold to the same words. Each word, masked by a secret of the
// key, is multiplied with the hash so far, so that where a name's hash lands depends on the key
// as much as on the name.
std::uint64_t name_hash(std::string_view name, const name_hash_key& key) {
  const char* const p = name.data();
  const std::size_t size = name.size();
  std::uint64_t h = key.start;
  const auto add = [&h, &key](std::uint64_t word) {
    h = multiply_fold(elements::fold_ascii_word(word) ^ key.words, h ^ golden);
  };
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 < size; i += 8) add(elements::load_word(p + i));
    add(elements::load_word(p + size - 8));
  } else {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < size; ++i) word = word << 8 | static_cast<unsigned char>(p[i]);
    add(word);
  }
  return multiply_fold(h ^ key.end, (size + 1) * golden);
}

name_index::name_index(const elements::element_table& table, unsigned threads, name_hash_key key)
    : table_(table),
      key_(key),
      position_bits_(std::max(1u, static_cast<unsigned>(std::bit_width(table.count())))),
      position_mask_(static_cast<std::uint32_t>((std::uint64_t{1} << position_bits_) - 1)),
      shards_(std::size_t{1} << shard_bits) {
  const std::size_t count = table.count();
  const unsigned workers = elements::step_threads(count, index_sets_per_thread, threads);
  // Each filling task fills shards of its own: shard k is task k % tasks's.
  const std::size_t tasks = std::min<std::size_t>(workers, shards_.size());
  static_assert((std::size_t{1} << shard_bits) < passed_over, "a task number must fit a byte");
  // For each set, the task that puts it in the index, or passed_over: a set whose name equals
  // that of the set before it in the table, as in a catalogue that lists a satellite twice in a
  // row, is settled here, while both names are in cache, and of a run of such sets only the one
  // that sorts first goes into the index. Written whole by the threads that hash the names, each
  // its slice: no pass to clear it first, as for the hashes.
  const auto owner = std::make_unique_for_overwrite<std::uint8_t[]>(count);
  const auto owner_of = [tasks](std::uint64_t h) {
    return static_cast<std::uint8_t>(shard_number(h) % tasks);
  };
  std::unique_ptr<std::uint64_t[]> hashes;
  if (count >= keep_hashes_from) hashes = std::make_unique_for_overwrite<std::uint64_t[]>(count);
  const std::size_t slice = std::max<std::size_t>(lookup_block, (count + workers - 1) / workers);
  const std::size_t slices = (count + slice - 1) / slice;
  // The sets each slice puts into each shard.
  std::vector<std::array<std::size_t, std::size_t{1} << shard_bits>> slice_sets(slices);
  elements::run_parallel(slices, workers, [&](std::size_t k) {
    const std::size_t last = std::min(count, (k + 1) * slice);
    std::size_t run_first = k * slice;  // of the run of equal names that set i ends
    std::uint64_t h_before = 0;
    auto& shard_sets = slice_sets[k];
    shard_sets.fill(0);
    for (std::size_t i = k * slice; i < last; ++i) {
      if (i + 2 * look_ahead < count) table.prefetch_name(i + 2 * look_ahead);
      const std::uint64_t h = name_hash(table.name_line(i), key_);
      if (hashes) hashes[i] = h;
      owner[i] = owner_of(h);
      if (i == k * slice || h != h_before ||
          !elements::equal_ignoring_ascii_case(table.name_line(i - 1), table.name_line(i))) {
        run_first = i;
        ++shard_sets[shard_number(h)];
      } else if (table.sorts_before(i, run_first)) {
        owner[run_first] = passed_over;
        run_first = i;
      } else {
        owner[i] = passed_over;
      }
      h_before = h;
    }
  });

  // Two slots in three filled at most: a lookup that misses probes a few slots, mostly in one
  // cache line.
  std::vector<std::size_t> shard_sets(shards_.size(), 0);
  for (const auto& counted : slice_sets) {
    for (std::size_t k = 0; k < shards_.size(); ++k) shard_sets[k] += counted[k];
  }
  const auto slots_for = [&](std::size_t k) {
    return std::max<std::size_t>(shard_sets[k] + shard_sets[k] / 2, 16);
  };
  std::size_t total = 0;
  for (std::size_t k = 0; k < shards_.size(); ++k) total += slots_for(k);
  slot_storage_ = std::make_unique_for_overwrite<slot[]>(total);
  // Every slot is cleared below, so large pages cost no memory, and save a TLB miss on most
  // probes, which land all over the slots (one CPU, a million sets: the index 56.2 -> 50.0 ms).
  elements::expect_whole_use(slot_storage_.get(), total * sizeof(slot));
  for (std::size_t k = 0, first = 0; k < shards_.size(); ++k) {
    shards_[k].slots = std::span(slot_storage_.get() + first, slots_for(k));
    first += slots_for(k);
  }

  // Each task fills its shards, taking its sets from the owners in table order, eight at a time:
  // no locks, and no lists of each shard's sets. Of sets with equal names, the slot keeps the
  // one that sorts first. The slots of a block of the task's sets are asked for a few sets ahead.
  elements::run_parallel(tasks, workers, [&](std::size_t task) {
    for (std::size_t k = task; k < shards_.size(); k += tasks) {
      std::fill(shards_[k].slots.begin(), shards_[k].slots.end(), position_mask_);
    }
    const auto insert = [&](std::size_t i, std::uint64_t h) {
      shard& s = shards_[shard_number(h)];
      const std::uint32_t tag = tag_of(h);
      for (std::size_t at = home(s, h);; at = s.after(at)) {
        slot& here = s.slots[at];
        if (is_empty(here)) {
          here = tag | static_cast<std::uint32_t>(i);
          return;
        }
        if (tag_agrees(here, tag) && elements::equal_ignoring_ascii_case(
                                         table.name_line(position(here)), table.name_line(i))) {
          if (table.sorts_before(i, position(here))) here = tag | static_cast<std::uint32_t>(i);
          return;
        }
      }
    };
    std::vector<std::uint32_t> ours;
    std::vector<std::uint64_t> our_hashes;
    ours.reserve(lookup_block);
    our_hashes.reserve(lookup_block);
    for (std::size_t block = 0; block < count; block += lookup_block) {
      const std::size_t end = std::min(count, block + lookup_block);
      ours.clear();
      for_each_byte_equal(
          owner.get() + block, end - block, static_cast<std::uint8_t>(task),
          [&](std::size_t at) { ours.push_back(static_cast<std::uint32_t>(block + at)); });
      our_hashes.clear();
      for (std::size_t j = 0; j < ours.size(); ++j) {
        if (hashes) {
          our_hashes.push_back(hashes[ours[j]]);
          continue;
        }
        if (j + 2 * look_ahead < ours.size()) table.prefetch_name(ours[j + 2 * look_ahead]);
        our_hashes.push_back(name_hash(table.name_line(ours[j]), key_));
      }
      for (std::size_t j = 0; j < ours.size(); ++j) {
        if (j + look_ahead < ours.size()) {
          prefetch_address(&first_slot(our_hashes[j + look_ahead]));
        }
        insert(ours[j], our_hashes[j]);
      }
    }
  });
}

std::uint32_t name_index::likely_set(std::uint64_t h) const {
  const shard& s = shard_of(h);
  const std::uint32_t tag = tag_of(h);
  for (std::size_t at = home(s, h); !is_empty(s.slots[at]); at = s.after(at)) {
    if (tag_agrees(s.slots[at], tag)) return position(s.slots[at]);
  }
  return no_set;
}

const name_index::slot& name_index::first_slot(std::uint64_t h) const {
  const shard& s = shard_of(h);
  return s.slots[home(s, h)];
}

std::size_t name_index::find(std::string_view request) const {
  return find(request, name_hash(request, key_));
}

std::size_t name_index::find(std::string_view request, std::uint64_t h) const {
  const shard& s = shard_of(h);
  const std::uint32_t tag = tag_of(h);
  for (std::size_t at = home(s, h); !is_empty(s.slots[at]); at = s.after(at)) {
    const slot here = s.slots[at];
    if (tag_agrees(here, tag) &&
        elements::equal_ignoring_ascii_case(table_.name_line(position(here)), request)) {
      return position(here);
    }
  }
  return table_.count();
}

void name_index::find_all(const std::string_view* requests, std::size_t count,
                          std::uint32_t* answers) const {
  // Each answer needs three reads from all over memory, each depending on the one before: the
  // slot its hash starts at, the set record that slot points to, and the name line that record
  // points to. They are asked for in a pipeline, each look_ahead requests before it is needed, so
  // that the memory of about 3 * look_ahead requests comes in while earlier ones are answered.
  struct in_flight {
    std::uint64_t hash;
    std::uint32_t likely_set;  // see likely_set()
  };
  std::array<in_flight, ring_size> ring;
  for (std::size_t i = 0; i < count + stages * look_ahead; ++i) {
    if (i < count) {
      in_flight& f = ring[i % ring_size];
      f.hash = name_hash(requests[i], key_);
      prefetch_address(&first_slot(f.hash));
    }
    if (i >= look_ahead && i - look_ahead < count) {
      in_flight& f = ring[(i - look_ahead) % ring_size];
      f.likely_set = likely_set(f.hash);
      if (f.likely_set != no_set) table_.prefetch_record(f.likely_set);
    }
    if (i >= 2 * look_ahead && i - 2 * look_ahead < count) {
      const in_flight& f = ring[(i - 2 * look_ahead) % ring_size];
      if (f.likely_set != no_set) table_.prefetch_name(f.likely_set);
    }
    if (i >= stages * look_ahead) {
      const std::size_t at = i - stages * look_ahead;
      const in_flight& f = ring[at % ring_size];
      if (f.likely_set == no_set) {
        answers[at] = static_cast<std::uint32_t>(table_.count());
      } else if (elements::equal_ignoring_ascii_case(table_.name_line(f.likely_set),
                                                     requests[at])) {
        answers[at] = f.likely_set;
      } else {
        answers[at] = static_cast<std::uint32_t>(find(requests[at], f.hash));
      }
    }
  }
}

}  // namespace elemsift::select
