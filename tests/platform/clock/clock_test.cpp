/*
 * Checks that a manual clock holds a sleeper until its deadline is reached, and that the system
 * clock's timed wait answers to both predicate and deadline.
 */
#include "clock/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(ManualClock, SleepEndsOnlyWhenTheClockIsStepped)
{
    plat::ScopedManualClock clk(1000);
    std::atomic<bool> woke{false};
    std::thread t([&] {
        plat::sleepMs(50);
        woke = true;
    });
    // The sleeper must have fixed its deadline before the clock moves; stepping earlier would push
    // the deadline out and leave the join hanging.
    while ((*clk).waiters() == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(woke);
    clk->advanceMs(49);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(woke);
    clk->advanceMs(1);
    t.join();
    EXPECT_TRUE(woke);
    // In nanoseconds: 1000 + 49 ms + 1 ms = 50001000.
    EXPECT_EQ(plat::clock().nowNs(), 1000 + 50 * 1000000);
}

TEST(SystemClock, TimedWaitReturnsPredicateAndRespectsDeadline)
{
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(m);
    auto& c = plat::clock();
    const int64_t t0 = c.nowNs();
    EXPECT_FALSE(c.waitUntil(lk, cv, t0 + 2000000, [] { return false; }));
    EXPECT_GE(c.nowNs() - t0, 2000000);
    EXPECT_TRUE(c.waitUntil(lk, cv, -1, [] { return true; }));
}
