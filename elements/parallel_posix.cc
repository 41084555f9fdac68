#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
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
namespace {

// True when, but for the calling thread, at most one thread on the whole system is ready to run
// (the count /proc/loadavg gives as "ready/total"), so that the helpers find their CPUs idle.
bool system_idle() {
  std::FILE* const loadavg = std::fopen("/proc/loadavg", "r");
  if (loadavg == nullptr) return false;
  double averages[3];
  int ready = 0, total = 0;
  const int read = std::fscanf(loadavg, "%lf %lf %lf %d/%d", &averages[0], &averages[1],
                               &averages[2], &ready, &total);
  std::fclose(loadavg);
  return read == 5 && ready <= 2;
}

}  // namespace

int current_cpu() { return ::sched_getcpu(); }

void place_helper(std::thread& helper, std::size_t nth, int home) {
  // The CPUs the process may use, as the caller of the first step sees them; helpers are placed
  // on one each, the caller never. On a busy system the helpers are left where the system puts
  // them: several programs pinned side by side could not make way for one another.
  static const cpu_set_t cpus = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (!system_idle() || ::sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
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
