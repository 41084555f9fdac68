#include "elements/name_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "elements/parallel.h"

namespace elemsift::elements {
namespace {

constexpr std::size_t sort_key_bytes = element_set::sort_key_bytes;
// Buckets this small are finished by comparison.
constexpr std::size_t small_bucket = 48;
// Fewer sets than this per thread are sorted by one thread.
constexpr std::size_t parallel_sort_minimum = 16384;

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

bool keys_equal(const element_set& a, const element_set& b) {
  return a.sort_key_high == b.sort_key_high && a.sort_key_low == b.sort_key_low;
}

// Byte `depth` (0 to 15) of a set's sort key.
unsigned key_byte(const element_set& set, std::size_t depth) {
  const std::uint64_t word = depth < 8 ? set.sort_key_high : set.sort_key_low;
  return static_cast<unsigned>(word >> (56 - 8 * (depth % 8))) & 0xffu;
}

void radix_sort(element_set* first, element_set* last, std::size_t depth, std::size_t window,
                const char* text);

// Sorts [first, last), whose sort key words agree and hold bytes of `window` of their names
// (window w: bytes 16w to 16w + 15, zero-padded past a name's end). Where no name goes on past
// the window the names agree up to the shorter one's end, so the shorter comes first, and equal
// ones in input order. Otherwise each set's next window is read from the input once, in one pass,
// and the group sorted on it: every comparison works on the records alone, so that even bytes
// changed under the run by another program could not make the order contradict itself.
void sort_ties(element_set* first, element_set* last, std::size_t window, const char* text) {
  const std::size_t next = (window + 1) * sort_key_bytes;
  if (std::none_of(first, last, [next](const element_set& s) { return s.name_size > next; })) {
    std::sort(first, last, [](const element_set& a, const element_set& b) {
      if (a.name_size != b.name_size) return a.name_size < b.name_size;
      return a.offset < b.offset;
    });
    return;
  }
  const std::uint64_t high = first->sort_key_high, low = first->sort_key_low;
  for (element_set* p = first; p != last; ++p) p->load_key(text + p->offset, p->name_size, next);
  radix_sort(first, last, 0, window + 1, text);
  for (element_set* p = first; p != last; ++p) {
    p->sort_key_high = high;
    p->sort_key_low = low;
  }
}

// Sorts [first, last), whose keys (bytes of `window` of the names) agree on their first `depth`
// bytes: an in-place radix sort on the key bytes, most significant first. Where two keys differ,
// their order is that of the names, since a zero that pads a short name ranks like the end of
// it; small buckets are sorted on the keys, and sets whose keys agree on all sixteen bytes are
// left to sort_ties().
void radix_sort(element_set* first, element_set* last, std::size_t depth, std::size_t window,
                const char* text) {
  for (;;) {
    const std::size_t size = static_cast<std::size_t>(last - first);
    if (size <= 1) return;
    if (depth == sort_key_bytes) {
      sort_ties(first, last, window, text);
      return;
    }
    if (size <= small_bucket) {
      std::sort(first, last, key_before);
      for (element_set* run = first; run != last;) {
        element_set* end = run + 1;
        while (end != last && keys_equal(*end, *run)) ++end;
        if (end - run > 1) sort_ties(run, end, window, text);
        run = end;
      }
      return;
    }
    // Skip at once the key bytes that all sets here share (long common prefixes such as
    // "STARLINK-" are the rule, not the exception).
    std::uint64_t high_differs = 0, low_differs = 0;
    for (const element_set* p = first + 1; p != last; ++p) {
      high_differs |= p->sort_key_high ^ first->sort_key_high;
      low_differs |= p->sort_key_low ^ first->sort_key_low;
    }
    const std::size_t shared = high_differs != 0  ? std::countl_zero(high_differs) / 8
                               : low_differs != 0 ? 8 + std::countl_zero(low_differs) / 8
                                                  : sort_key_bytes;
    if (shared > depth) {
      depth = shared;
      continue;
    }
    std::array<std::size_t, 256> count{};
    for (const element_set* p = first; p != last; ++p) ++count[key_byte(*p, depth)];
    std::array<std::size_t, 256> next{}, end{};
    std::size_t sum = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      next[b] = sum;
      sum += count[b];
      end[b] = sum;
    }
    for (std::size_t b = 0; b < 256; ++b) {
      while (next[b] < end[b]) {
        element_set moving = first[next[b]];
        for (unsigned to = key_byte(moving, depth); to != b; to = key_byte(moving, depth)) {
          std::swap(moving, first[next[to]++]);
        }
        first[next[b]++] = moving;
      }
    }
    std::size_t start = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      if (count[b] > 1) radix_sort(first + start, first + end[b], depth + 1, window, text);
      start = end[b];
    }
    return;
  }
}

// Returns how many of the first `d` elements of the merge of sorted runs `a` and `b` come from
// `a`. The order is total, so the answer is unique.
std::size_t co_rank(const element_set* a, std::size_t na, const element_set* b, std::size_t nb,
                    std::size_t d, const name_order& order) {
  std::size_t low = d > nb ? d - nb : 0;
  std::size_t high = std::min(d, na);
  while (low < high) {
    const std::size_t i = low + (high - low) / 2;
    if (order(a[i], b[d - i - 1])) {
      low = i + 1;
    } else {
      high = i;
    }
  }
  return low;
}

// Merges sorted runs [a, a_end) and [b, b_end) into `out`, a set of `a` first where they tie.
// Every step stays within the runs whatever the comparisons answer.
void merge_runs(const element_set* a, const element_set* a_end, const element_set* b,
                const element_set* b_end, element_set* out, name_order order) {
  while (a != a_end && b != b_end) {
    if (order(*b, *a)) {
      *out = *b;
      ++b;
    } else {
      *out = *a;
      ++a;
    }
    ++out;
  }
  std::copy(b, b_end, std::copy(a, a_end, out));
}

}  // namespace

bool sorts_before(const element_set& a, const element_set& b, const char* text) {
  return name_order{text}(a, b);
}

void sort_sets_by_name(element_storage& storage, std::size_t count, const char* text,
                       unsigned threads) {
  const name_order order{text};
  element_set* const sets = storage.get();
  const std::size_t workers = step_threads(count, parallel_sort_minimum, threads);
  if (workers <= 1) {
    radix_sort(sets, sets + count, 0, 0, text);
    return;
  }
  // Each thread sorts a slice; then pairs of sorted runs are merged, in parallel, until one is
  // left. The order is total (ties go by offset), so the result is that of one sort.
  std::vector<std::size_t> bounds;
  for (std::size_t i = 0; i <= workers; ++i) bounds.push_back(count * i / workers);
  run_parallel(workers, static_cast<unsigned>(workers), [&](std::size_t i) {
    radix_sort(sets + bounds[i], sets + bounds[i + 1], 0, 0, text);
  });
  element_storage spare = allocate_element_storage(count);
  element_set* from = sets;
  element_set* to = spare.get();
  // Where the parts of each merge begin in its first run: part k of a merge writes its elements
  // [size * k / workers, size * (k + 1) / workers).
  std::vector<std::size_t> splits;
  while (bounds.size() > 2) {
    const std::size_t runs = bounds.size() - 1;
    std::vector<std::size_t> merged;
    for (std::size_t i = 0; i < bounds.size(); i += 2) merged.push_back(bounds[i]);
    if (merged.back() != count) merged.push_back(count);
    // Every merge is cut into as many parts as there are threads, so that even the last
    // merge, of two halves, keeps them all busy.
    const std::size_t pairs = merged.size() - 1;
    const auto runs_of = [&](std::size_t pair) {
      const std::size_t first = bounds[2 * pair];
      const std::size_t middle = bounds[std::min(2 * pair + 1, runs)];
      const std::size_t last = bounds[std::min(2 * pair + 2, runs)];
      return std::array<std::size_t, 3>{first, middle, last};
    };
    const std::size_t per_pair = workers + 1;
    splits.assign(pairs * per_pair, 0);
    run_parallel(pairs * per_pair, static_cast<unsigned>(workers), [&](std::size_t task) {
      const std::size_t pair = task / per_pair, k = task % per_pair;
      const auto [first, middle, last] = runs_of(pair);
      splits[task] = co_rank(from + first, middle - first, from + middle, last - middle,
                             (last - first) * k / workers, order);
    });
    // With a consistent order the splits only grow; held to that here, each part's ranges stay
    // within the runs and next to its neighbours' whatever the comparisons answered.
    for (std::size_t pair = 0; pair < pairs; ++pair) {
      const auto [first, middle, last] = runs_of(pair);
      const std::size_t na = middle - first, nb = last - middle;
      std::size_t* split = &splits[pair * per_pair];
      split[0] = 0;
      split[workers] = na;
      for (std::size_t k = 1; k < workers; ++k) {
        const std::size_t d = (last - first) * k / workers;
        const std::size_t d_before = (last - first) * (k - 1) / workers;
        const std::size_t low = std::max(split[k - 1], d > nb ? d - nb : 0);
        const std::size_t high = std::min(na, split[k - 1] + (d - d_before));
        split[k] = std::clamp(split[k], low, high);
      }
    }
    run_parallel(pairs * workers, static_cast<unsigned>(workers), [&](std::size_t task) {
      const std::size_t pair = task / workers, part = task % workers;
      const auto [first, middle, last] = runs_of(pair);
      const std::size_t d0 = (last - first) * part / workers;
      const std::size_t d1 = (last - first) * (part + 1) / workers;
      const std::size_t i0 = splits[pair * per_pair + part];
      const std::size_t i1 = splits[pair * per_pair + part + 1];
      const element_set* const a = from + first;
      const element_set* const b = from + middle;
      merge_runs(a + i0, a + i1, b + (d0 - i0), b + (d1 - i1), to + first + d0, order);
    });
    bounds = std::move(merged);
    std::swap(from, to);
  }
  if (from != sets) storage = std::move(spare);
}

}  // namespace elemsift::elements
