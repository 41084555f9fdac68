#pragma once

#include <cstddef>
#include <functional>

namespace elemsift::elements {

// The number of threads a run uses for its large steps: the processor's cores, at most sixteen.
unsigned default_threads();

// Runs `task(i)` for every `i` in [0, `tasks`), on up to `threads` threads, the calling one among
// them; returns when all are done. An exception thrown by a task is rethrown here.
void run_parallel(std::size_t tasks, unsigned threads,
                  const std::function<void(std::size_t)>& task);

}  // namespace elemsift::elements
