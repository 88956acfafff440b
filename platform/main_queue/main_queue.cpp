#include "platform/main_queue.h"

#include <atomic>
#include <utility>

namespace vantreel::platform {

namespace {

std::atomic<MainQueue*> installedQueue{nullptr};

}  // namespace

void installMainQueue(MainQueue* queue) {
    installedQueue.store(queue, std::memory_order_release);
}

MainQueue& mainQueue() {
    MainQueue* queue = installedQueue.load(std::memory_order_acquire);
    return queue != nullptr ? *queue : drainableMainQueue();
}

void DrainableMainQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

std::size_t DrainableMainQueue::drain() {
    std::size_t count;
    {
        std::lock_guard lock(mutex_);
        count = tasks_.size();
    }
    std::size_t ran = 0;
    while (ran < count) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        ++ran;
        task();
    }
    return ran;
}

std::size_t DrainableMainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

DrainableMainQueue& drainableMainQueue() {
    static DrainableMainQueue queue;
    return queue;
}

}  // namespace vantreel::platform
