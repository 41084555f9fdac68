#include "elements/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace elemsift::elements {
namespace {

// Helper threads that live for the whole run and wait for work, so that the many short
// parallel steps of a run do not each pay for starting threads. One job runs at a time; a caller
// that finds the pool busy runs its tasks with threads of its own.
class worker_pool {
 public:
  // Returns the pool, started on first use with `helpers` threads and stopped at exit.
  static worker_pool& instance(unsigned helpers) {
    static worker_pool pool(helpers);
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

  bool try_run(std::size_t tasks, std::size_t workers,
               const std::function<void(std::size_t)>& task) {
    std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    {
      const std::lock_guard<std::mutex> lock(lock_);
      task_ = &task;
      tasks_ = tasks;
      next_ = 0;
      wanted_ = std::min<std::size_t>(workers - 1, helpers_.size());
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
  explicit worker_pool(unsigned helpers) {
    // Where the system grants fewer threads, the pool makes do with those it got.
    try {
      for (unsigned i = 0; i < helpers; ++i) helpers_.emplace_back([this, i] { serve(i); });
    } catch (const std::system_error&) {
    }
  }

  void serve(unsigned index) {
    std::uint64_t seen = 0;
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
  std::mutex busy_;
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

void run_with_own_threads(std::size_t tasks, std::size_t workers,
                          const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  const auto work = [&] {
    try {
      for (std::size_t i = next++; i < tasks; i = next++) task(i);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failure_lock);
      if (!failure) failure = std::current_exception();
      next = tasks;
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(workers - 1);
  try {
    for (std::size_t i = 1; i < workers; ++i) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: those started and this one do all the tasks.
  }
  work();
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

unsigned default_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

void run_parallel(std::size_t tasks, unsigned threads,
                  const std::function<void(std::size_t)>& task) {
  const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), tasks);
  if (workers <= 1) {
    for (std::size_t i = 0; i < tasks; ++i) task(i);
    return;
  }
  if (!worker_pool::instance(default_threads() - 1).try_run(tasks, workers, task)) {
    run_with_own_threads(tasks, workers, task);
  }
}

}  // namespace elemsift::elements
