#include "elements/memory.h"

namespace elemsift::elements {

// Large pages on Windows need a privilege that programs are rarely given, and must be asked for
// when the memory is allocated.
void expect_whole_use(void*, std::size_t) {}

// The pages of a block come in at their first writes.
void back_ahead_of_writes(void*, std::size_t) noexcept {}

// Without large pages a block holds only the pages it touched; the release gives them back as
// it frees or unmaps the block.
void give_back_unused(void*, std::size_t) noexcept {}
void give_back_in_parallel(void*, std::size_t) noexcept {}

}  // namespace elemsift::elements
