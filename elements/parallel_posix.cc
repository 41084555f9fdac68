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

}  // namespace elemsift::elements
