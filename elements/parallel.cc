#include "elements/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace elemsift::elements {
namespace {

// Helper threads that live for the whole run and wait for work, so that the many short
// parallel steps of a run do not each pay for starting threads. One job runs at a time.
class worker_pool {
 public:
  // Returns the pool; its helpers are stopped at exit.
  static worker_pool& instance() {
    static worker_pool pool;
    return pool;
  }

  ~worker_pool() {
    {
      const std::lock_guard<std::mutex> lock(lock_);
      stopping_ = true;
      ++generation_;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
  }

  // Runs the tasks on the calling thread and up to `workers` - 1 helpers; false, with nothing
  // run, when the pool is busy with another caller's tasks.
  bool try_run(std::size_t tasks, std::size_t workers,
               const std::function<void(std::size_t)>& task) {
    bool idle = false;
    if (!busy_.compare_exchange_strong(idle, true)) return false;
    const struct release {
      std::atomic<bool>& busy;
      ~release() { busy = false; }
    } release{busy_};
    const std::size_t helpers = grow(workers - 1);
    {
      const std::lock_guard<std::mutex> lock(lock_);
      task_ = &task;
      tasks_ = tasks;
      next_ = 0;
      wanted_ = helpers;
      running_ = wanted_;
      failure_ = nullptr;
      ++generation_;
    }
    wake_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(lock_);
    done_.wait(lock, [this] { return running_ == 0; });
    task_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
    return true;
  }

 private:
  worker_pool() = default;

  // Starts helpers until there are `wanted`, or default_threads() - 1; where the system grants
  // fewer threads, the pool makes do with those it got. Returns how many of them to use.
  std::size_t grow(std::size_t wanted) {
    const std::size_t most = std::min<std::size_t>(wanted, default_threads() - 1);
    while (helpers_.size() < most && !refused_) {
      std::uint64_t seen;
      {
        const std::lock_guard<std::mutex> lock(lock_);
        seen = generation_;
      }
      try {
        helpers_.emplace_back([this, index = helpers_.size(), seen] { serve(index, seen); });
      } catch (const std::system_error&) {
        refused_ = true;
      }
    }
    return std::min(most, helpers_.size());
  }

  // Waits for the jobs after generation `seen` and works on those that want helper `index`.
  void serve(std::size_t index, std::uint64_t seen) {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(lock_);
        wake_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        if (stopping_) return;
        if (index >= wanted_) continue;
      }
      work();
      const std::lock_guard<std::mutex> lock(lock_);
      if (--running_ == 0) done_.notify_one();
    }
  }

  void work() {
    try {
      for (std::size_t i = next_++; i < tasks_; i = next_++) (*task_)(i);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failure_lock_);
      if (!failure_) failure_ = std::current_exception();
      next_ = tasks_;
    }
  }

  std::vector<std::thread> helpers_;
  bool refused_ = false;           // the system granted no more threads
  std::atomic<bool> busy_{false};  // a caller's tasks are running
  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t tasks_ = 0;
  std::atomic<std::size_t> next_{0};
  std::size_t wanted_ = 0;
  std::size_t running_ = 0;
  std::mutex failure_lock_;
  std::exception_ptr failure_;
};

}  // namespace

unsigned default_threads() {
  static const unsigned threads = std::clamp(usable_cpus(), 1u, 16u);
  return threads;
}

unsigned step_threads(std::size_t items, std::size_t items_per_thread, unsigned asked) {
  const std::size_t most = asked != 0 ? asked : default_threads();
  return static_cast<unsigned>(std::clamp<std::size_t>(items / items_per_thread, 1, most));
}

std::size_t task_bytes(std::size_t bytes, std::size_t smallest, std::size_t largest) {
  constexpr std::size_t tasks_per_thread = 4;
  return std::clamp(bytes / (tasks_per_thread * default_threads()), smallest, largest);
}

void run_parallel(std::size_t tasks, unsigned threads,
                  const std::function<void(std::size_t)>& task) {
  const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), tasks);
  if (workers <= 1 || !worker_pool::instance().try_run(tasks, workers, task)) {
    for (std::size_t i = 0; i < tasks; ++i) task(i);
  }
}

}  // namespace elemsift::elements
