#pragma once

#include <cstddef>

#include "elements/element_set.h"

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

}  // namespace elemsift::elements
