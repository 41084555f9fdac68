#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

#include "elements/element_table.h"
#include "elements/set_order.h"

namespace elemsift::elements {

// Writes whole sets of `table` to `out`, the i-th being the set at position `order.position(i)`,
// each exactly as read but for a line end added to any of its lines stored without one. After
// sorting, sets are read from all over the input, so blocks of them (`block_sets` sets each; 0:
// a size chosen for speed, smaller for a smaller table) are gathered into buffers, and the
// buffers written in order, by one thread at a time, while the next blocks are gathered: on
// `threads` threads (0: default_threads(); eight at most, and for blocks of the size chosen,
// fewer for a smaller table, one at least) and, where `threads` is more than one, one more, so
// that one may write while as many gather. A thread whose next block is not yet known helps find
// it; where `threads` is more than these, the rest only do the order's work, if it takes spare
// threads. Stops writing early once `out` has failed, but then still does the work of `order` to
// its end.
//
// The input may be a mapped file that another program rewrites in place during the run, so each
// set is checked again in its gathered copy, on all the scan relied on: each line still one read
// with its line end where it was, line 1 and line 2 still a valid set, the name still of its sort
// key. Returns false, having written nothing from the block of the first set that fails on, when
// the input changed so under the run, or nothing from the next block on once a mapped file lost
// pages (mapped_text_lost()); every byte written was checked.
bool write_sets(const element_table& table, set_order& order, std::ostream& out,
                unsigned threads = 0, std::size_t block_sets = 0);

// The same for `count` sets known from the start, the i-th at position `position(i)`, on
// writer_threads(count, threads, block_sets) threads.
bool write_sets(const element_table& table, std::size_t count,
                const std::function<std::size_t(std::size_t)>& position, std::ostream& out,
                unsigned threads = 0, std::size_t block_sets = 0);

// How many threads write_sets() takes for `count` sets, up to `threads` (0: default_threads()):
// one per few blocks of `block_sets` sets (0: the size write_sets() chooses for large tables),
// so that small outputs need few buffers.
unsigned writer_threads(std::size_t count, unsigned threads = 0, std::size_t block_sets = 0);

}  // namespace elemsift::elements
