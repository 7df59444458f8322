#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <clock/clock.h>
#include <kernel/standin.h>

namespace {

struct DpcRecord {
    std::atomic<int> runs{0};
    std::atomic<std::thread::id> thread{};
    std::atomic<int> irql{-1};
    PVOID context = nullptr;
    PVOID arg1 = nullptr;
};

// The count goes up last, so a thread that reads the new count also sees the plain arg1 written
// before it.
VOID recordDpc(PKDPC, PVOID Context, PVOID Arg1, PVOID)
{
    auto* r = static_cast<DpcRecord*>(Context);
    r->thread = std::this_thread::get_id();
    r->irql = KeGetCurrentIrql();
    r->arg1 = Arg1;
    ++r->runs;
}

// Holds the thread that runs it until the promise is set; the shared_future behind Context must
// outlive the DPC.
VOID blockingDpc(PKDPC, PVOID Context, PVOID, PVOID) { static_cast<std::shared_future<void>*>(Context)->wait(); }

TEST(Dpc, RunsOnTheDpcThreadAtDispatchLevelNeverInline)
{
    DpcRecord rec;
    KDPC dpc;
    KeInitializeDpc(&dpc, recordDpc, &rec);
    int arg;
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, &arg, nullptr));
    plat::kernel::waitForDpcs();
    EXPECT_EQ(rec.runs.load(), 1);
    EXPECT_NE(rec.thread.load(), std::this_thread::get_id());
    EXPECT_EQ(rec.irql.load(), DISPATCH_LEVEL);
    EXPECT_EQ(rec.arg1, &arg);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(Dpc, QueuedOnceAndRemovableBeforeItRuns)
{
    // Hold the DPC thread so the queue can be looked at.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    KDPC blocker;
    KeInitializeDpc(&blocker, blockingDpc, &opened);
    KeInsertQueueDpc(&blocker, nullptr, nullptr);

    DpcRecord rec;
    KDPC dpc;
    KeInitializeDpc(&dpc, recordDpc, &rec);
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
    // A DPC that is still queued is not queued again, and the second call's arguments are not
    // taken as a new run.
    EXPECT_FALSE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
    EXPECT_TRUE(KeRemoveQueueDpc(&dpc));
    EXPECT_FALSE(KeRemoveQueueDpc(&dpc));
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr));
    // The gate has to open before the flush, which would otherwise wait for a DPC that cannot end.
    // Two inserts succeeded but one was removed, so one run is left.
    gate.set_value();
    KeFlushQueuedDpcs();
    EXPECT_EQ(rec.runs.load(), 1);
}

// A negative due time is relative and counts in units of 100 ns: 100 ms becomes -1000000.
LARGE_INTEGER relativeMs(LONGLONG ms)
{
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10000;
    return t;
}

TEST(Timer, FiresWhenTheClockReachesItsDueTime)
{
    plat::ScopedManualClock clk(0);
    DpcRecord rec;
    KDPC dpc;
    KTIMER timer;
    KeInitializeDpc(&dpc, recordDpc, &rec);
    KeInitializeTimer(&timer);
    EXPECT_FALSE(KeSetTimer(&timer, relativeMs(100), &dpc));
    clk->advanceMs(99);
    plat::kernel::waitForDpcs();
    EXPECT_EQ(rec.runs.load(), 0);
    EXPECT_FALSE(KeReadStateTimer(&timer));
    clk->advanceMs(1);
    plat::kernel::waitForDpcs();
    EXPECT_EQ(rec.runs.load(), 1);
    EXPECT_TRUE(KeReadStateTimer(&timer));
    LARGE_INTEGER zero{};
    // The zero timeout makes this a poll: it succeeds only because a fired notification timer
    // stays signalled.
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_FALSE(KeCancelTimer(&timer));  // already fired
    EXPECT_EQ(plat::kernel::setTimerCount(), 0);
}

TEST(Timer, CancelledOrResetTimerDoesNotFireEarly)
{
    plat::ScopedManualClock clk(0);
    DpcRecord rec;
    KDPC dpc;
    KTIMER timer;
    KeInitializeDpc(&dpc, recordDpc, &rec);
    KeInitializeTimer(&timer);
    KeSetTimer(&timer, relativeMs(10), &dpc);
    EXPECT_TRUE(KeCancelTimer(&timer));
    clk->advanceMs(20);
    plat::kernel::waitForDpcs();
    EXPECT_EQ(rec.runs.load(), 0);

    KeSetTimer(&timer, relativeMs(10), &dpc);
    clk->advanceMs(5);
    // The clock is at 25 here, so the due time moves from 30 to 35: the step to 30 must not fire
    // the timer, the step to 35 must.
    EXPECT_TRUE(KeSetTimer(&timer, relativeMs(10), &dpc));  // moved out again
    clk->advanceMs(5);
    plat::kernel::waitForDpcs();
    EXPECT_EQ(rec.runs.load(), 0);
    clk->advanceMs(5);
    plat::kernel::waitForDpcs();
    EXPECT_EQ(rec.runs.load(), 1);
}

TEST(Timer, PeriodicTimerFiresEveryPeriod)
{
    plat::ScopedManualClock clk(0);
    DpcRecord rec;
    KDPC dpc;
    KTIMER timer;
    KeInitializeDpc(&dpc, recordDpc, &rec);
    KeInitializeTimerEx(&timer, SynchronizationTimer);
    KeSetTimerEx(&timer, relativeMs(10), 10, &dpc);
    for (int i = 1; i <= 3; ++i) {
        clk->advanceMs(10);
        // Waiting in each round keeps periods apart; a DPC still queued from one period could not
        // be queued again for the next.
        plat::kernel::waitForDpcs();
        EXPECT_EQ(rec.runs.load(), i);
    }
    EXPECT_TRUE(KeCancelTimer(&timer));
}

TEST(Timer, WaitOnATimerEndsWhenItFires)
{
    plat::ScopedManualClock clk(0);
    KTIMER timer;
    KeInitializeTimer(&timer);
    KeSetTimer(&timer, relativeMs(30), nullptr);
    std::atomic<NTSTATUS> result{-1};
    std::thread waiter([&] { result = KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr); });
    // Advancing before the thread waits would let it find the timer already signalled, and no
    // blocked wait would be tested.
    while (clk->waiters() == 0)
        std::this_thread::yield();
    clk->advanceMs(30);
    waiter.join();
    EXPECT_EQ(result.load(), STATUS_SUCCESS);
}

} // namespace
