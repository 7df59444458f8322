/*
 * Exercises the kernel synchronization calls: interrupt levels, spin locks, semaphores, mutexes,
 * events, delays and interlocked operations. Tests of timed waits install a manual clock, start a
 * helper thread, wait until it is blocked on that clock, and then advance time or signal the
 * object. Results travel back through atomics or are read after a join. Misuse is checked by
 * expecting a particular bug check code, after which the test carries on at PASSIVE_LEVEL.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <clock/clock.h>

#include "bugcheck.h"

namespace {

// Kernel timeouts count 100 ns units and a negative value means relative to now, so 100 ms becomes
// -1000000.
LARGE_INTEGER relativeMs(LONGLONG ms)
{
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10000;
    return t;
}

// Runs f on a thread and waits until it blocks on the manual clock.
template <class F>
std::thread startBlocked(plat::ManualClock& clk, F f)
{
    // Must be read before the thread starts. Read later, it could already include the new waiter,
    // and the loop below would never see a change.
    const int before = clk.waiters();
    std::thread t(f);
    // Ends only when the number of waiters changes, so f has to reach a wait on this clock, and no
    // other thread may start or end one meanwhile.
    while (clk.waiters() == before)
        std::this_thread::yield();
    return t;
}

TEST(Irql, RaiseAndLowerNestAndMisuseBugChecks)
{
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    KIRQL old;
    KeRaiseIrql(APC_LEVEL, &old);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    // Returns the level that was left, which is APC_LEVEL from the raise above, so the two lowers
    // below undo the nesting one step at a time.
    EXPECT_EQ(KeRaiseIrqlToDpcLevel(), APC_LEVEL);
    KeLowerIrql(APC_LEVEL);
    KeLowerIrql(PASSIVE_LEVEL);
    // The thread is at PASSIVE_LEVEL here, so "lowering" to DISPATCH_LEVEL would really raise it.
    EXPECT_BUGCHECK(KeLowerIrql(DISPATCH_LEVEL), IRQL_NOT_LESS_OR_EQUAL);
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_BUGCHECK(KeRaiseIrql(PASSIVE_LEVEL, &old), IRQL_NOT_GREATER_OR_EQUAL);
}

TEST(SpinLock, RaisesToDispatchLevelAndExcludes)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_EQ(old, PASSIVE_LEVEL);
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

    // A plain long on purpose of the check: only the spin lock keeps the four threads' increments
    // apart, and one lost update would make the total less than 4 * 5000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                // The saved level belongs to the acquiring thread, so each acquisition keeps its
                // own copy instead of sharing one.
                KIRQL irql;
                KeAcquireSpinLock(&lock, &irql);
                ++counter;
                KeReleaseSpinLock(&lock, irql);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 20000);
}

TEST(SpinLock, RecursionAndForeignReleaseBugCheck)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    EXPECT_BUGCHECK(KeAcquireSpinLockAtDpcLevel(&lock), SPIN_LOCK_ALREADY_OWNED);
    // The caught bug check left the thread at PASSIVE_LEVEL while the lock is still held. The
    // level must go up again before the DPC-level release, which then succeeds once and fails the
    // second time.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    KeReleaseSpinLockFromDpcLevel(&lock);
    EXPECT_BUGCHECK(KeReleaseSpinLockFromDpcLevel(&lock), SPIN_LOCK_NOT_OWNED);
    EXPECT_BUGCHECK(KeAcquireSpinLockAtDpcLevel(&lock), IRQL_NOT_GREATER_OR_EQUAL);  // at PASSIVE_LEVEL
}

TEST(Semaphore, WaitTimesOutOnTheKernelClockAndReleaseWakes)
{
    plat::ScopedManualClock clk(0);
    KSEMAPHORE sem;
    // Starts at one with a limit of two. The first wait takes that unit, which is why it returns
    // at once although a null timeout means waiting forever.
    KeInitializeSemaphore(&sem, 1, 2);
    EXPECT_EQ(KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    // A zero timeout polls: it reports STATUS_TIMEOUT without blocking, so the clock need not
    // move.
    LARGE_INTEGER zero{};
    EXPECT_EQ(KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);

    // -1 is neither of the two statuses expected here, so it shows that the wait has not returned.
    std::atomic<NTSTATUS> result{-1};
    auto t = startBlocked(*clk, [&] {
        LARGE_INTEGER timeout = relativeMs(100);
        result = KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, &timeout);
    });
    clk->advanceMs(99);
    // Real time, not clock time: it gives a thread that woke too early the chance to store its
    // result before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(result.load(), -1);
    clk->advanceMs(1);
    t.join();
    EXPECT_EQ(result.load(), STATUS_TIMEOUT);

    auto waiter = startBlocked(*clk, [&] {
        LARGE_INTEGER timeout = relativeMs(100);
        result = KeWaitForSingleObject(&sem, Executive, KernelMode, FALSE, &timeout);
    });
    // The return value is the count before the release. The new unit goes to the blocked waiter,
    // so the count reads 0 again after the join.
    EXPECT_EQ(KeReleaseSemaphore(&sem, SEMAPHORE_INCREMENT, 1, FALSE), 0);
    waiter.join();
    EXPECT_EQ(result.load(), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateSemaphore(&sem), 0);

    // Fills the semaphore to its limit of two, so that a single further unit is one too many.
    KeReleaseSemaphore(&sem, 0, 2, FALSE);
    EXPECT_BUGCHECK(KeReleaseSemaphore(&sem, 0, 1, FALSE), STATUS_SEMAPHORE_LIMIT_EXCEEDED);
}

TEST(Mutex, OwnerMayReacquireOthersWait)
{
    plat::ScopedManualClock clk(0);
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    // The owner's second wait returns at once and adds a level of ownership, so two releases are
    // needed before another thread can get in.
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(mutex.OwnerThread, KeGetCurrentThread());

    std::atomic<NTSTATUS> result{-1};
    auto t = startBlocked(*clk, [&] {
        LARGE_INTEGER timeout = relativeMs(50);
        result = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, &timeout);
    });
    clk->advanceMs(50);
    t.join();
    EXPECT_EQ(result.load(), STATUS_TIMEOUT);

    // Runs on its own thread because ownership is per thread; the failed release must leave both
    // of the owner's levels in place.
    std::thread intruder([&] { EXPECT_BUGCHECK(KeReleaseMutex(&mutex, FALSE), THREAD_NOT_MUTEX_OWNER); });
    intruder.join();

    KeReleaseMutex(&mutex, FALSE);
    EXPECT_EQ(KeReadStateMutex(&mutex), 0);  // still held once
    // This wait has no timeout, yet it too counts as a waiter on the clock, which startBlocked
    // depends on.
    auto waiter = startBlocked(*clk, [&] {
        result = KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
        // The release has to happen on the thread that acquired the mutex; from the test thread it
        // would be a bug check.
        KeReleaseMutex(&mutex, FALSE);
    });
    KeReleaseMutex(&mutex, FALSE);
    waiter.join();
    EXPECT_EQ(result.load(), STATUS_SUCCESS);
    // One means free, zero or less means held.
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

TEST(Event, NotificationStaysSetSynchronizationResets)
{
    KEVENT n, s;
    KeInitializeEvent(&n, NotificationEvent, FALSE);
    // Created signalled, so the first poll succeeds and uses the signal up, and the second times
    // out.
    KeInitializeEvent(&s, SynchronizationEvent, TRUE);
    LARGE_INTEGER zero{};
    EXPECT_EQ(KeWaitForSingleObject(&n, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    // Returns the state before the call, here not signalled.
    EXPECT_EQ(KeSetEvent(&n, IO_NO_INCREMENT, FALSE), 0);
    EXPECT_EQ(KeWaitForSingleObject(&n, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&n, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
    EXPECT_EQ(KeResetEvent(&n), 1);
    EXPECT_EQ(KeReadStateEvent(&n), 0);

    // Either order works: if the set comes first, the event stays signalled until the wait below
    // takes it.
    std::thread setter([&] { KeSetEvent(&s, IO_NO_INCREMENT, FALSE); });
    EXPECT_EQ(KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    setter.join();
}

TEST(Waits, BlockingAboveApcLevelIsABugCheck)
{
    KEVENT e;
    // Signalled from the start, so the second wait would not have blocked. It is the null timeout
    // that is refused at this level, not the actual blocking.
    KeInitializeEvent(&e, NotificationEvent, TRUE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER zero{};
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &zero), STATUS_SUCCESS);  // a poll is allowed
    EXPECT_BUGCHECK(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, nullptr), IRQL_NOT_LESS_OR_EQUAL);
    // Needed again because the caught bug check brought the thread back to PASSIVE_LEVEL, where a
    // delay is legal.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER interval = relativeMs(1);
    EXPECT_BUGCHECK(KeDelayExecutionThread(KernelMode, FALSE, &interval), IRQL_NOT_LESS_OR_EQUAL);
}

TEST(Time, DelayAndPerformanceCounterFollowTheClock)
{
    plat::ScopedManualClock clk(0);
    LARGE_INTEGER freq;
    EXPECT_EQ(KeQueryPerformanceCounter(&freq).QuadPart, 0);
    EXPECT_EQ(freq.QuadPart, 10000000);
    std::atomic<bool> done{false};
    auto t = startBlocked(*clk, [&] {
        LARGE_INTEGER interval = relativeMs(500);
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
        done = true;
    });
    // Half of the 500 ms delay, so the thread must still be blocked; the second half completes it.
    clk->advanceMs(250);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(done);
    clk->advanceMs(250);
    t.join();
    // Half a second at 10000000 ticks per second is 5000000 ticks.
    EXPECT_EQ(KeQueryPerformanceCounter(nullptr).QuadPart, 5000000);
}

TEST(Interlocked, OperationsReturnWhatWindowsReturns)
{
    // Increment and decrement return the new value, the other operations the old one. The value
    // runs 5, 6, 5, 9, 12, then 12 | 0x10 = 0x1C.
    LONG volatile v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(InterlockedOr(&v, 0x10), 12);
    EXPECT_EQ(v, 0x1C);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 0x1C), 0x1C);
    // The value is 1 by now and no longer matches the comparand, so nothing is stored and the
    // current value comes back.
    EXPECT_EQ(InterlockedCompareExchange(&v, 2, 0x1C), 1);
    EXPECT_EQ(v, 1);
    PVOID volatile p = nullptr;
    int x;
    EXPECT_EQ(InterlockedExchangePointer(&p, &x), nullptr);
    EXPECT_EQ(p, &x);
}

} // namespace
