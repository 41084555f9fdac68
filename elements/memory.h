#pragma once

#include <cstddef>

// Hints to the system about memory the program has allocated.
namespace elemsift::elements {

// Tells the system that the `bytes` bytes at `start` are about to be written whole, so that it
// may back them with large pages: one fault and one TLB entry for each large page rather than
// for each small one. Does nothing where the system takes no such hint.
void expect_whole_use(void* start, std::size_t bytes);

}  // namespace elemsift::elements
