// Barrier: the coordinator waits until every counted task confirmed, and may
// destroy the barrier as soon as it wakes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Barrier.h"

namespace {

TEST(BarrierTest, WaitWithNobodyCountedInReturnsAtOnce) {
    Barrier barrier;
    barrier.Wait();
}

TEST(BarrierTest, WaitBlocksUntilTheLastConfirmation) {
    Barrier barrier;
    barrier.Increase(1);
    barrier.Increase(2);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        barrier.Wait();
        returned = true;
    });
    barrier.Signal(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned.load());
    barrier.Signal(2);
    waiter.join();
    EXPECT_TRUE(returned.load());
}

// Run under ThreadSanitizer: a Signal that touched the barrier after waking
// the waiter would be a use after free here.
TEST(BarrierTest, WaiterDestroysTheBarrierAsSoonAsItWakes) {
    for (int round = 0; round < 200; ++round) {
        const int workers = 1 + round % 4;
        std::unique_ptr<Barrier> barrier(new Barrier());
        for (int id = 0; id < workers; ++id)
            barrier->Increase(id);
        Barrier* shared = barrier.get();
        std::vector<std::thread> threads;
        for (int id = 0; id < workers; ++id)
            threads.emplace_back([shared, id] { shared->Signal(id); });
        barrier->Wait();
        barrier.reset();
        for (std::thread& t : threads)
            t.join();
    }
}

}  // namespace
