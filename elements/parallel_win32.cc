#include "elements/parallel.h"

// The C++ library of MinGW-w64 already asks <windows.h> for no min and max macros.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <thread>

namespace elemsift::elements {

unsigned usable_cpus() {
  // A process started with an affinity mask (start /affinity) may use fewer CPUs than the
  // machine has.
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// Threads are left on the processors Windows gives them.
int current_cpu() { return -1; }
void start_on_own_cpu(std::thread&, std::size_t, int) {}
void leave_own_cpu() {}

}  // namespace elemsift::elements
