#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <thread>

#include "elements/parallel.h"

namespace elemsift::elements {

#ifdef __linux__
namespace {

// The CPUs the process may use, as the first thread to ask sees them: the program's own thread,
// before any helper is placed; a placed helper leaves its CPU before it starts the next one. A
// process started under taskset, in a container or by a batch system may use fewer CPUs than
// the machine has.
const cpu_set_t& process_cpus() {
  static const cpu_set_t cpus = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
    return set;
  }();
  return cpus;
}

}  // namespace
#endif

unsigned usable_cpus() {
#ifdef __linux__
  if (const int allowed = CPU_COUNT(&process_cpus()); allowed > 0) {
    return static_cast<unsigned>(allowed);
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

#ifdef __linux__
int current_cpu() { return ::sched_getcpu(); }

void start_on_own_cpu(std::thread& helper, std::size_t nth, int home) {
  const cpu_set_t& cpus = process_cpus();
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

void leave_own_cpu() {
  const cpu_set_t& cpus = process_cpus();
  if (CPU_COUNT(&cpus) > 0) ::pthread_setaffinity_np(::pthread_self(), sizeof cpus, &cpus);
}
#else
int current_cpu() { return -1; }
void start_on_own_cpu(std::thread&, std::size_t, int) {}
void leave_own_cpu() {}
#endif

}  // namespace elemsift::elements
