#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "elements/memory.h"
#include "elements/parallel.h"

namespace elemsift::elements {

namespace {

// Each thread that gives pages back takes this many bytes at a time: enough tasks that the set
// records of a million sets (24 MB) are shared by a dozen threads, each long enough to be worth
// its system call (8 MiB tasks, three for those records, took 2.7 ms where 2 MiB ones take 0.5).
constexpr std::size_t give_back_bytes = 2 << 20;

struct page_range {
  std::uintptr_t from = 0, to = 0;
};

// The whole pages that lie within the `bytes` bytes at `start`: only those can be advised.
page_range pages_within(void* start, std::size_t bytes) {
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return {};
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const page_range pages{(first + page - 1) / page * page, (first + bytes) / page * page};
  return pages.from < pages.to ? pages : page_range{};
}

// The advice for each request, or none where the system headers lack it.
constexpr int no_advice = -1;
#ifdef MADV_HUGEPAGE
constexpr int large_pages_advice = MADV_HUGEPAGE;
#else
constexpr int large_pages_advice = no_advice;
#endif
#ifdef MADV_POPULATE_WRITE
constexpr int back_ahead_advice = MADV_POPULATE_WRITE;
#else
constexpr int back_ahead_advice = no_advice;
#endif

// Gives `advice` for the whole pages within the `bytes` bytes at `start`. A refused advice costs
// only what it would have saved: a hint its faults, a request to back the pages ahead (which a
// kernel older than it refuses) the faults of their first writes, a give-back the pages, left to
// the release.
void advise_whole_pages(void* start, std::size_t bytes, int advice) noexcept {
  const page_range pages = pages_within(start, bytes);
  if (advice != no_advice && pages.from < pages.to) {
    ::madvise(reinterpret_cast<void*>(pages.from), pages.to - pages.from, advice);
  }
}

}  // namespace

void expect_whole_use(void* start, std::size_t bytes) {
  advise_whole_pages(start, bytes, large_pages_advice);
}

void back_ahead_of_writes(void* start, std::size_t bytes) noexcept {
  advise_whole_pages(start, bytes, back_ahead_advice);
}

void give_back_unused(void* start, std::size_t bytes) noexcept {
  advise_whole_pages(start, bytes, MADV_DONTNEED);
}

void give_back_in_parallel(void* start, std::size_t bytes) noexcept {
  const page_range pages = pages_within(start, bytes);
  // The tasks' bounds fall on multiples of their size, so that a large page is given back
  // whole by one task, not split by two that each give back a part of it.
  const std::uintptr_t base = pages.from / give_back_bytes * give_back_bytes;
  const std::size_t tasks = (pages.to - base + give_back_bytes - 1) / give_back_bytes;
  const unsigned threads = step_threads(tasks, 1);
  // On this thread where there is too little for two: a block small enough to lie in the C
  // library's heap keeps its pages there once freed (the rooms the sort's buckets are sorted
  // with stayed resident through the write: 100,000 sets on 15 CPUs, resident at its end
  // 21.3 -> 20.9 MB).
  if (threads < 2) {
    give_back_unused(start, bytes);
    return;
  }
  // The pages read as zeros (or the file's bytes) if touched again; what the release does
  // next is the same either way. A refused request, or threads the system would not give,
  // leave the pages to the release.
  try {
    run_parallel(tasks, threads, [&](std::size_t i) {
      const std::uintptr_t from = std::max(pages.from, base + i * give_back_bytes);
      const std::uintptr_t to = std::min(pages.to, base + (i + 1) * give_back_bytes);
      give_back_unused(reinterpret_cast<void*>(from), to - from);
    });
  } catch (...) {
  }
}

}  // namespace elemsift::elements
