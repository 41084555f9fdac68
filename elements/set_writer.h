#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

#include "elements/element_table.h"

namespace elemsift::elements {

// The order of the sets to write, as far as it is known. The positions may come in while the
// sets are written: found by other work, which the writer's threads take up whenever the next
// block of sets is not yet known.
class set_order {
 public:
  struct known_part {
    std::size_t count;  // positions known
    bool whole;         // all there will be
  };
  virtual ~set_order() = default;
  // The positions known so far, and whether they are all.
  virtual known_part known() = 0;
  // The i-th position, for an i below a count known() returned.
  virtual std::size_t position(std::size_t i) const = 0;
  // Does one piece of the work that finds more positions; false, having done nothing, when none
  // is left to begin.
  virtual bool find_more() = 0;
  // Returns once more than `count` positions are known, or all are.
  virtual void wait_beyond(std::size_t count) = 0;
};

// Writes whole sets of `table` to `out`, the i-th being the set at position `order.position(i)`,
// each exactly as read but for a line end added to any of its lines stored without one. After
// sorting, sets are read from all over the input, so blocks of them (`block_sets` sets each; 0:
// a size chosen for speed) are gathered into buffers, and the buffers written in order, by one
// thread at a time, while the next blocks are gathered: on `threads` threads (0:
// default_threads(); eight at most) and, where that is more than one, one more, so that one may
// write while as many gather. A thread whose next block is not yet known helps find it.
// Stops writing early once `out` has failed, but then still does the work of `order` to its end.
//
// The input may be a mapped file that another program rewrites in place during the run, so each
// set is checked again in its gathered copy, on all the scan relied on: each line still one read
// with its line end where it was, line 1 and line 2 still a valid set, the name still of its sort
// key. Returns false, having written nothing from the block of the first set that fails on, when
// the input changed so under the run; every byte written was checked.
bool write_sets(const element_table& table, set_order& order, std::ostream& out,
                unsigned threads = 0, std::size_t block_sets = 0);

// The same for `count` sets known from the start, the i-th at position `position(i)`; a thread
// per few blocks.
bool write_sets(const element_table& table, std::size_t count,
                const std::function<std::size_t(std::size_t)>& position, std::ostream& out,
                unsigned threads = 0, std::size_t block_sets = 0);

}  // namespace elemsift::elements
