#pragma once

#include <cstddef>
#include <memory>

#include "elements/element_set.h"
#include "elements/set_order.h"

// The sort of sets by name line: a most-significant-first radix sort on the sort keys of the
// set records; on several threads, a sample sort whose buckets are each radix sorted by one
// thread.
namespace elemsift::elements {

// True when `a` comes before `b`: name lines compared as unsigned byte strings, a prefix first,
// then input offsets, so that the order is that of a stable sort. `text` is the input the sets
// point into.
bool sorts_before(const element_set& a, const element_set& b, const char* text);

// Sorts the first `count` sets of `storage` into the order of sorts_before(), on up to `threads`
// threads (0: default_threads()). The sorted sets may end up in new storage put in its place.
void sort_sets_by_name(element_storage& storage, std::size_t count, const char* text,
                       unsigned threads);

// The same sort, its last step left to whoever reads the sets: allocates the memory the sort
// needs (but for the counts of radix passes over runs of 65,536 sets or more, 256 KiB a level)
// and, on several threads, puts the sets into buckets that follow the name order, in new storage
// put in the place of `storage`; then returns the order of the sorted sets (the i-th at position
// i), which each find_more() makes known further by sorting the next bucket, so that the first
// sets can be written while later ones are sorted. On one thread, and where the buckets are far
// from equal, the sort is done here and the order returned whole. The sets past those the order
// knows are not yet in their places, and `storage` must not be moved until the order is whole.
std::unique_ptr<set_order> start_sort_by_name(element_storage& storage, std::size_t count,
                                              const char* text, unsigned threads);

}  // namespace elemsift::elements
