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
constexpr std::size_t parallel_sort_minimum = 32768;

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

// Byte `depth` (0 to 15) of a set's sort key.
unsigned key_byte(const element_set& set, std::size_t depth) {
  const std::uint64_t word = depth < 8 ? set.sort_key_high : set.sort_key_low;
  return static_cast<unsigned>(word >> (56 - 8 * (depth % 8))) & 0xffu;
}

// Sorts [first, last), whose keys agree on their first `depth` bytes: an in-place radix sort on
// the key bytes, most significant first. Where two keys differ, their order is that of the
// names, since a zero that pads a short name ranks like the end of it; keys that agree on all
// sixteen bytes, and small buckets, are left to the full comparison.
void radix_sort(element_set* first, element_set* last, std::size_t depth, const name_order& order) {
  for (;;) {
    const std::size_t size = static_cast<std::size_t>(last - first);
    if (size <= small_bucket || depth == sort_key_bytes) {
      std::sort(first, last, order);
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
      if (count[b] > 1) radix_sort(first + start, first + end[b], depth + 1, order);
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

// Writes elements `d0` to `d1` of the merge of sorted runs `a` and `b` to `out + d0`.
void merge_part(const element_set* a, std::size_t na, const element_set* b, std::size_t nb,
                element_set* out, std::size_t d0, std::size_t d1, const name_order& order) {
  const std::size_t i0 = co_rank(a, na, b, nb, d0, order);
  const std::size_t i1 = co_rank(a, na, b, nb, d1, order);
  std::merge(a + i0, a + i1, b + (d0 - i0), b + (d1 - i1), out + d0, order);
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
    radix_sort(sets, sets + count, 0, order);
    return;
  }
  // Each thread sorts a slice; then pairs of sorted runs are merged, in parallel, until one is
  // left. The order is total (ties go by offset), so the result is that of one sort.
  std::vector<std::size_t> bounds;
  for (std::size_t i = 0; i <= workers; ++i) bounds.push_back(count * i / workers);
  run_parallel(workers, static_cast<unsigned>(workers), [&](std::size_t i) {
    radix_sort(sets + bounds[i], sets + bounds[i + 1], 0, order);
  });
  element_storage spare = allocate_element_storage(count);
  element_set* from = sets;
  element_set* to = spare.get();
  while (bounds.size() > 2) {
    const std::size_t runs = bounds.size() - 1;
    std::vector<std::size_t> merged;
    for (std::size_t i = 0; i < bounds.size(); i += 2) merged.push_back(bounds[i]);
    if (merged.back() != count) merged.push_back(count);
    // Every merge is cut into as many parts as there are threads, so that even the last
    // merge, of two halves, keeps them all busy.
    const std::size_t pairs = merged.size() - 1;
    run_parallel(pairs * workers, static_cast<unsigned>(workers), [&](std::size_t task) {
      const std::size_t pair = task / workers, part = task % workers;
      const std::size_t first = bounds[2 * pair];
      const std::size_t middle = bounds[std::min(2 * pair + 1, runs)];
      const std::size_t last = bounds[std::min(2 * pair + 2, runs)];
      merge_part(from + first, middle - first, from + middle, last - middle, to + first,
                 (last - first) * part / workers, (last - first) * (part + 1) / workers, order);
    });
    bounds = std::move(merged);
    std::swap(from, to);
  }
  if (from != sets) storage = std::move(spare);
}

}  // namespace elemsift::elements
