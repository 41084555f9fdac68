#pragma once

#include <cstddef>

// Hints to the system about memory the program has allocated.
namespace elemsift::elements {

// Tells the system that the `bytes` bytes at `start` are about to be written whole, so that it
// may back them with large pages: one fault and one TLB entry for each large page rather than
// for each small one. Does nothing where the system takes no such hint.
void expect_whole_use(void* start, std::size_t bytes);

// Has the system back the pages of the `bytes` bytes at `start` with memory now, as they are
// about to be written front to back: one system call in place of a fault for each page. Leaves
// their bytes as they are. Does nothing where the system takes no such request.
void back_ahead_of_writes(void* start, std::size_t bytes) noexcept;

// Gives the pages that lie wholly within the `bytes` bytes at `start` back to the system at once,
// on this thread: those bytes are neither read nor written again before the block is released.
// A block that was meant for large pages and is filled only in part holds the large page it ends
// in whole until then, up to 2 MiB more than it uses. Does nothing where the system takes no such
// request.
void give_back_unused(void* start, std::size_t bytes) noexcept;

// Gives the pages that lie within the `bytes` bytes at `start` back to the system, on several
// threads, ahead of the free or unmap that would give them back on one: the block must be
// released next, and is not read or written in between. Unmapping the pages of a large block
// takes milliseconds (a million sets: 6-9 ms for the 159 MB input, 2.8 ms for the scan's room),
// on the critical path of the run. A block too small for two threads is given back on this one,
// as a free into the C library's heap would keep its pages. Does nothing where the system takes
// no such request.
void give_back_in_parallel(void* start, std::size_t bytes) noexcept;

}  // namespace elemsift::elements
