#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <thread>

#include "elements/parallel.h"

namespace elemsift::elements {

unsigned usable_cpus() {
#ifdef __linux__
  // A process started under taskset, in a container or by a batch system may use fewer CPUs
  // than the machine has.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

#ifdef __linux__
int current_cpu() { return ::sched_getcpu(); }

void place_helper(std::thread& helper, std::size_t nth, int home) {
  // The CPUs the process may use, as the caller of the first step sees them; helpers are placed
  // on one each, the caller never.
  static const cpu_set_t cpus = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
    return set;
  }();
  const int others = CPU_COUNT(&cpus) - (home >= 0 && CPU_ISSET(home, &cpus) ? 1 : 0);
  if (others <= 0) return;
  std::size_t skip = nth % static_cast<std::size_t>(others);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &cpus) || cpu == home) continue;
    if (skip-- > 0) continue;
    cpu_set_t own;
    CPU_ZERO(&own);
    CPU_SET(cpu, &own);
    // Only a hint: a helper the system will not place runs wherever it is put.
    ::pthread_setaffinity_np(helper.native_handle(), sizeof own, &own);
    return;
  }
}
#else
int current_cpu() { return -1; }
void place_helper(std::thread&, std::size_t, int) {}
#endif

}  // namespace elemsift::elements
