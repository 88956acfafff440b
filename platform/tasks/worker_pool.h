#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantreel::platform {

// One thread per hardware thread the process may run on, less the caller's own, at least one.
unsigned machineWorkerCount();

// A few worker threads for the work of one job (a renderer's construction), made with it and
// joined when it ends. Tasks start in the order they are queued. Once a task has thrown, every
// task not started yet, and any queued later, is dropped: the job reads its results in the order
// it queued them and stops at the first failure, so work past that failure is wasted, while every
// task queued before it has started already and runs to its end, so that the earliest failure is
// the one the job meets. The destructor drops whatever has not started and joins every thread: a
// job that throws has no work left running once its exception leaves the scope owning the pool.
class WorkerPool {
  public:
    explicit WorkerPool(unsigned threads = machineWorkerCount());
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The result (or the exception) of `task`; a dropped task's future throws std::future_error
    // (broken promise).
    template <typename F>
    std::future<std::invoke_result_t<F&>> submit(F task);

    unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }

  private:
    // Runs a task; true when it threw.
    using Queued = std::function<bool()>;

    void enqueue(Queued run);
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;  // a task queued, or stopping
    std::deque<Queued> queue_;      // guarded by mutex_
    bool failed_ = false;           // guarded by mutex_: a task threw
    bool stopping_ = false;         // guarded by mutex_
    std::vector<std::thread> threads_;
};

template <typename F>
std::future<std::invoke_result_t<F&>> WorkerPool::submit(F task) {
    using Result = std::invoke_result_t<F&>;
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    enqueue([promise, task = std::move(task)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                task();
                promise->set_value();
            } else {
                promise->set_value(task());
            }
            return false;
        } catch (...) {
            promise->set_exception(std::current_exception());
            return true;
        }
    });
    return future;
}

}  // namespace vantreel::platform
