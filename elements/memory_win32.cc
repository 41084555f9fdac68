#include "elements/memory.h"

namespace elemsift::elements {

// Large pages on Windows need a privilege that programs are rarely given, and must be asked for
// when the memory is allocated.
void expect_whole_use(void*, std::size_t) {}

// The release gives the pages back as it frees or unmaps the block.
void give_back_in_parallel(void*, std::size_t) noexcept {}

}  // namespace elemsift::elements
