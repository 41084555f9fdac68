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
//
// Starting a thread costs the starter tens of microseconds, so the caller starts only the first
// helper a step wants and each new helper starts the next: the caller gets on with its tasks at
// once, and helpers join the job as they come. Each starts on a CPU of its own, so that it is not
// queued behind the busy thread that started it, and may move once it runs. A job is open while
// its caller works on it; a helper joins only an open job, and the caller closes it, then waits
// for the helpers that joined.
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
    // No helper starts another once stopping_ is set, so the list no longer changes.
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
    {
      const std::lock_guard<std::mutex> lock(lock_);
      task_ = &task;
      tasks_ = tasks;
      next_ = 0;
      wanted_ = std::min<std::size_t>(workers - 1, default_threads() - 1);
      joined_ = 0;
      open_ = true;
      failure_ = nullptr;
      ++generation_;
      if (helpers_.empty()) home_cpu_ = current_cpu();
      grow();
    }
    wake_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(lock_);
    open_ = false;
    done_.wait(lock, [this] { return joined_ == 0; });
    task_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
    return true;
  }

 private:
  worker_pool() = default;

  // Starts the next helper while fewer than the job wants are there or on their way; where the
  // system grants fewer threads, the pool makes do with those it got. Called with lock_ held.
  void grow() {
    if (starting_ || stopping_ || refused_ || helpers_.size() >= wanted_) return;
    try {
      helpers_.emplace_back([this, index = helpers_.size()] { serve(index); });
      // lock_ is held, so the helper cannot leave its CPU before it is placed there.
      start_on_own_cpu(helpers_.back(), helpers_.size() - 1, home_cpu_);
      starting_ = true;
    } catch (const std::system_error&) {
      refused_ = true;
    }
  }

  // Starts the next helper if wanted, then works on every open job that wants helper `index`.
  void serve(std::size_t index) {
    std::uint64_t seen = 0;  // none: a job open now is joined
    std::unique_lock<std::mutex> lock(lock_);
    leave_own_cpu();
    starting_ = false;
    grow();
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (stopping_) return;
      if (!open_ || index >= wanted_) continue;
      ++joined_;
      lock.unlock();
      work();
      lock.lock();
      if (--joined_ == 0) done_.notify_one();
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
  bool starting_ = false;          // a helper was started and has not yet started the next
  bool refused_ = false;           // the system granted no more threads
  int home_cpu_ = -1;              // where the caller of the first step ran: no helper starts there
  std::atomic<bool> busy_{false};  // a caller's tasks are running
  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::uint64_t generation_ = 1;
  bool stopping_ = false;
  bool open_ = false;  // the caller still works on the current job
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t tasks_ = 0;
  std::atomic<std::size_t> next_{0};
  std::size_t wanted_ = 0;  // helpers with a lower index join the current job
  std::size_t joined_ = 0;  // helpers working on it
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
