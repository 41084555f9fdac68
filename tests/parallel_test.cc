#include "elements/parallel.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace elemsift::elements {
namespace {

// Does every task run exactly once, whatever the number of tasks and threads?
TEST(run_parallel, runs_every_task_once) {
  for (const std::size_t tasks : {0u, 1u, 2u, 7u, 300u}) {
    for (const unsigned threads : {0u, 1u, 3u, 64u}) {
      std::vector<std::atomic<int>> runs(tasks);
      run_parallel(tasks, threads, [&](std::size_t i) { ++runs[i]; });
      for (std::size_t i = 0; i < tasks; ++i) {
        EXPECT_EQ(runs[i], 1) << i << " of " << tasks << " on " << threads;
      }
    }
  }
}

// Does a task that runs tasks of its own, while the helpers are busy, get them done on its own
// thread instead of waiting for itself?
TEST(run_parallel, runs_the_tasks_of_a_task_on_its_own_thread) {
  std::vector<std::atomic<int>> runs(8 * 8);
  run_parallel(8, 4, [&](std::size_t outer) {
    const std::thread::id caller = std::this_thread::get_id();
    run_parallel(8, 4, [&](std::size_t inner) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      ++runs[outer * 8 + inner];
    });
  });
  for (const std::atomic<int>& r : runs) EXPECT_EQ(r, 1);
}

// Is an exception of a task passed on to the caller, and the pool still usable afterwards?
TEST(run_parallel, passes_a_task_failure_on) {
  EXPECT_THROW(run_parallel(100, 4,
                            [](std::size_t i) {
                              if (i == 37) throw std::runtime_error("task 37");
                            }),
               std::runtime_error);
  std::atomic<int> runs{0};
  run_parallel(100, 4, [&](std::size_t) { ++runs; });
  EXPECT_EQ(runs, 100);
}

#ifdef __linux__
// Does every helper that runs tasks run them free to move to any CPU the process may use, not
// held on the CPU it was started on?
TEST(run_parallel, leaves_helpers_free_to_move) {
  cpu_set_t process;
  CPU_ZERO(&process);
  ASSERT_EQ(::sched_getaffinity(0, sizeof process, &process), 0);
  constexpr std::size_t tasks = 64;
  std::vector<char> free_to_move(tasks, 0);
  std::vector<std::thread::id> runner(tasks);
  run_parallel(tasks, default_threads(), [&](std::size_t i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // so that helpers join
    cpu_set_t own;
    CPU_ZERO(&own);
    free_to_move[i] = ::pthread_getaffinity_np(::pthread_self(), sizeof own, &own) == 0 &&
                      CPU_EQUAL(&own, &process);
    runner[i] = std::this_thread::get_id();
  });
  for (std::size_t i = 0; i < tasks; ++i) EXPECT_TRUE(free_to_move[i]) << "task " << i;
  if (default_threads() > 1) {
    EXPECT_NE(std::count(runner.begin(), runner.end(), std::this_thread::get_id()), 64)
        << "no helper joined";
  }
}
#endif

// Does a step take one thread per so many items, at least one, at most as many as asked or as
// the CPUs allow?
TEST(step_threads, takes_one_thread_per_so_many_items) {
  EXPECT_EQ(step_threads(0, 100, 4), 1u);
  EXPECT_EQ(step_threads(99, 100, 4), 1u);
  EXPECT_EQ(step_threads(250, 100, 4), 2u);
  EXPECT_EQ(step_threads(100000, 100, 4), 4u);
  EXPECT_EQ(step_threads(100000, 100), default_threads());
  EXPECT_GE(default_threads(), 1u);
  EXPECT_LE(default_threads(), 16u);
  EXPECT_LE(default_threads(), usable_cpus());
}

}  // namespace
}  // namespace elemsift::elements
