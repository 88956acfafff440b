#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/tasks/worker_pool.h"

namespace vantreel::platform {
namespace {

std::string failureOf(std::future<void>& future) {
    try {
        future.get();
        return "no failure";
    } catch (const std::future_error&) {
        return "dropped";
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(WorkerPool, RunsEveryTaskOnceAcrossItsThreads) {
    WorkerPool pool(4);
    std::atomic<int> runs{0};
    std::vector<std::future<std::uint64_t>> results;
    for (std::uint64_t i = 0; i < 200; ++i) {
        results.push_back(pool.submit(i, [i, &runs] {
            ++runs;
            return i * i;
        }));
    }
    for (std::uint64_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].get(), i * i);
    }
    EXPECT_EQ(runs.load(), 200);
}

// The task at order 5 fails at once while the one at order 0 is still running and fails later:
// read in order, as the construction reads them, the failure met is order 0's. Nothing later in
// the order runs after the failure, whenever it was queued; a task earlier in the order still
// does (the construction queues the pipelines after the first images).
TEST(WorkerPool, AFailureDropsTheTasksAfterItInTheJobsOrderOnly) {
    std::binary_semaphore releaseFirst{0};
    std::atomic<int> laterRuns{0};
    std::vector<std::future<void>> results;
    {
        WorkerPool pool(2);
        results.push_back(pool.submit(0, [&] {
            releaseFirst.acquire();
            throw std::runtime_error("Failed to load image: images/a.png");
        }));
        results.push_back(
            pool.submit(5, [] { throw std::runtime_error("Failed to load image: images/b.png"); }));
        for (std::uint64_t order = 6; order < 14; ++order) {
            results.push_back(pool.submit(order, [&] { ++laterRuns; }));
        }
        results[1].wait();
        results.push_back(pool.submit(20, [&] { ++laterRuns; }));
        auto earlier = pool.submit(3, [] { return 3; });
        EXPECT_EQ(earlier.get(), 3);
        releaseFirst.release();
        results[0].wait();
    }
    // Read once the pool is gone, as the construction reads a failure once its pool is joined:
    // the workers' last references to the failures are then behind the join.
    EXPECT_EQ(failureOf(results[0]), "Failed to load image: images/a.png");
    EXPECT_EQ(failureOf(results[1]), "Failed to load image: images/b.png");
    for (std::size_t i = 2; i < results.size(); ++i) {
        EXPECT_EQ(failureOf(results[i]), "dropped") << "task " << i;
    }
    EXPECT_EQ(laterRuns.load(), 0);
}

// The owner's scope ends (as when construction throws): queued work goes, running work finishes,
// and every thread is joined before the destructor returns.
TEST(WorkerPool, GoingAwayLeavesNothingRunning) {
    std::atomic<int> active{0};
    std::atomic<int> finished{0};
    std::vector<std::future<void>> results;
    {
        WorkerPool pool(3);
        for (int i = 0; i < 64; ++i) {
            results.push_back(pool.submit(static_cast<std::uint64_t>(i), [&] {
                ++active;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++finished;
                --active;
            }));
        }
    }
    EXPECT_EQ(active.load(), 0);
    int dropped = 0;
    for (auto& result : results) {
        ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        dropped += failureOf(result) == "dropped" ? 1 : 0;
    }
    EXPECT_EQ(finished.load() + dropped, 64);
}

TEST(WorkerPool, IsSizedToTheMachine) {
    const unsigned workers = machineWorkerCount();
    EXPECT_GE(workers, 1u);
    EXPECT_LE(workers, std::max(std::thread::hardware_concurrency(), 1u));
    EXPECT_EQ(WorkerPool().threadCount(), workers);
}

}  // namespace
}  // namespace vantreel::platform
