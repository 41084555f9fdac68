#pragma once

#include <cstddef>
#include <functional>
#include <thread>

// The one thread engine of the program: helper threads that live for the whole run, and the one
// rule by which a step chooses how many threads it uses.
namespace elemsift::elements {

// Returns the number of CPUs this process may run on (at least 1): its affinity where the system
// tells it, else the number of hardware threads.
unsigned usable_cpus();

// The CPU the calling thread runs on, or -1 where the system does not tell.
int current_cpu();

// Starts `helper`, the `nth` helper of the engine (from 0), on a CPU of its own where the system
// lets a program choose: the `nth` of the CPUs the process may use other than `home`, the CPU of
// the thread that runs the steps. Left to itself, the system often queues a thread it starts
// behind the busy thread that started it, for a whole time slice (milliseconds, on the machines
// measured), and the helpers of the first step join it one by one. Called before the helper can
// run leave_own_cpu().
void start_on_own_cpu(std::thread& helper, std::size_t nth, int home);

// Lets the calling helper, once it runs, move to any CPU the process may use: a helper held on
// one CPU could not make way for another program's threads.
void leave_own_cpu();

// The most threads a step uses unless told otherwise: usable_cpus(), at most sixteen.
unsigned default_threads();

// Returns how many threads a step over `items` items uses: one per `items_per_thread` items, at
// least one, and at most `asked`, or default_threads() when `asked` is 0.
unsigned step_threads(std::size_t items, std::size_t items_per_thread, unsigned asked = 0);

// Returns how many bytes of a step over `bytes` bytes one task takes: a few tasks for each of
// default_threads(), so that small inputs are spread over the threads too, but no fewer than
// `smallest` (a task's own cost) nor more than `largest`.
std::size_t task_bytes(std::size_t bytes, std::size_t smallest, std::size_t largest);

// Runs `task(i)` for every `i` in [0, `tasks`), on up to `threads` threads, the calling one among
// them; returns when all are done. An exception thrown by a task is rethrown here. Helper threads
// are started as steps first need them, never more than default_threads() - 1 of them; when they
// are busy with another caller's tasks, the calling thread runs all of its tasks itself.
void run_parallel(std::size_t tasks, unsigned threads,
                  const std::function<void(std::size_t)>& task);

}  // namespace elemsift::elements
