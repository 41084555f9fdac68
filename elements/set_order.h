#pragma once

#include <cstddef>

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
  // is left to begin. It may wait for pieces that other callers are doing.
  virtual bool find_more() = 0;
  // Returns once more than `count` positions are known, or all are.
  virtual void wait_beyond(std::size_t count) = 0;
  // Whether the threads the writer is given beyond those it gathers and writes on should do
  // this order's work beside it. Where that work reads much memory all over, they would only
  // crowd the gather.
  virtual bool takes_spare_threads() const { return false; }
};

}  // namespace elemsift::elements
