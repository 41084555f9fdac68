#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "elements/memory.h"

namespace elemsift::elements {

void expect_whole_use(void* start, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  // Only whole pages can be advised: those that lie within the block.
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t from = (first + page - 1) / page * page;
  const std::uintptr_t to = (first + bytes) / page * page;
  // A refused hint costs nothing but the faults it would have saved.
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  static_cast<void>(start);
  static_cast<void>(bytes);
#endif
}

}  // namespace elemsift::elements
