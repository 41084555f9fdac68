#include "elements/memory.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "elements/parallel.h"

namespace elemsift::elements {
namespace {

// Pages given back must be the block's own: the bytes of a page it only partly covers belong to
// whatever shares that page, and must keep their values; on a system that takes the request,
// the pages it wholly covers read as zeros once given back. Given back in parallel, they are
// only given back where there are several CPUs to do it.
TEST(give_back, keeps_the_bytes_of_pages_the_block_only_partly_covers) {
  for (const bool in_parallel : {false, true}) {
    SCOPED_TRACE(in_parallel);
    constexpr std::size_t size = 24 << 20;  // a few tasks
    const auto storage = std::make_unique<unsigned char[]>(size);
    std::fill_n(storage.get(), size, 0x5a);
    // A block that starts and ends within pages, and a page size of 4 KiB at least.
    unsigned char* const block = storage.get() + 4096 + 123;
    const std::size_t bytes = size - 3 * 4096 - 45;
    if (in_parallel) {
      give_back_in_parallel(block, bytes);
    } else {
      give_back_unused(block, bytes);
    }

    std::size_t page = 0;
#ifndef _WIN32
    if (!in_parallel || usable_cpus() > 1) page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
    const auto at = [](const unsigned char* p) { return reinterpret_cast<std::uintptr_t>(p); };
    const std::size_t whole_from =
        page == 0 ? 0 : (at(block) + page - 1) / page * page - at(storage.get());
    const std::size_t whole_to =
        page == 0 ? 0 : (at(block) + bytes) / page * page - at(storage.get());
    const auto all_are = [&](std::size_t from, std::size_t to, unsigned char value) {
      return std::all_of(storage.get() + from, storage.get() + to,
                         [value](unsigned char c) { return c == value; });
    };
    EXPECT_TRUE(all_are(0, whole_from, 0x5a)) << "before the block's first whole page";
    EXPECT_TRUE(all_are(whole_from, whole_to, 0)) << "the whole pages";
    EXPECT_TRUE(all_are(whole_to, size, 0x5a)) << "after the block's last whole page";
  }
}

// Backing pages ahead of the writes must not change a byte: not those written before, in pages
// it covers in part or whole, nor those of pages never touched, which read as zeros.
TEST(back_ahead_of_writes, leaves_every_byte_as_it_was) {
  constexpr std::size_t size = 8 << 20;
#ifdef _WIN32
  const std::unique_ptr<unsigned char[]> owner(new unsigned char[size]);
  unsigned char* const storage = owner.get();
  constexpr std::size_t written = size;
#else
  // Fresh pages from the system, the second half never touched.
  void* const mapped =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const std::unique_ptr<void, void (*)(void*)> owner(mapped, [](void* p) { ::munmap(p, size); });
  auto* const storage = static_cast<unsigned char*>(mapped);
  constexpr std::size_t written = size / 2;
#endif
  for (std::size_t i = 0; i < written; ++i) storage[i] = static_cast<unsigned char>(i * 7 + 1);
  back_ahead_of_writes(storage + 4096 + 123, size - 3 * 4096 - 45);
  for (std::size_t i = 0; i < written; ++i) {
    ASSERT_EQ(storage[i], static_cast<unsigned char>(i * 7 + 1)) << "byte " << i;
  }
  EXPECT_TRUE(
      std::all_of(storage + written, storage + size, [](unsigned char c) { return c == 0; }));
}

}  // namespace
}  // namespace elemsift::elements
