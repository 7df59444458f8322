/*
 * Checks events, semaphores, waits, named handles, time, ids and interlocked arithmetic against
 * Win32 rules. Waits with a zero time-out serve as polls, and polling an auto-reset event or a
 * semaphore also takes the signal, so the order of the checks matters. Tests of elapsed time put a
 * manual clock in place, let a second thread park on it and then step it, so that a time-out falls
 * on an exact millisecond.
 */
#include <windows.h>

#include "clock/clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Waits until a thread is parked on the manual clock, so a step cannot race
// ahead of the wait it is meant to end.
void waitForSleeper(plat::ManualClock& clk, int n = 1)
{
    // There is no limit: if fewer than n threads ever park, the test hangs instead of failing.
    while (clk.waiters() < n)
        std::this_thread::yield();
}

// Closes its handle on scope exit, also when an ASSERT returns early. It must not be copied, since
// both copies would close the same handle.
struct HandleGuard {
    explicit HandleGuard(HANDLE h) : h(h) {}
    ~HandleGuard()
    {
        if (h)
            CloseHandle(h);
    }
    HANDLE h;
};

} // namespace

TEST(Win32Event, AutoResetReleasesOneWaitManualResetStaysSignalled)
{
    // The two flags are manual reset and initial state, so this event starts unsignalled and the
    // next one signalled.
    HandleGuard autoEv(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HandleGuard manualEv(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    ASSERT_NE(autoEv.h, nullptr);
    ASSERT_NE(manualEv.h, nullptr);

    EXPECT_EQ(WaitForSingleObject(autoEv.h, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(autoEv.h));
    // This wait takes the signal, which is why the same poll times out on the next line.
    EXPECT_EQ(WaitForSingleObject(autoEv.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEv.h, 0), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(manualEv.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manualEv.h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manualEv.h));
    EXPECT_EQ(WaitForSingleObject(manualEv.h, 0), WAIT_TIMEOUT);
}

TEST(Win32Event, SetFromAnotherThreadEndsAnInfiniteWait)
{
    HandleGuard ev(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::thread setter([&] {
        // Gives the main thread time to block first. If the event is set earlier the result is the
        // same, because it stays signalled until a wait takes it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        SetEvent(ev.h);
    });
    EXPECT_EQ(WaitForSingleObject(ev.h, INFINITE), WAIT_OBJECT_0);
    setter.join();
}

TEST(Win32Wait, TimeOutFollowsTheSteppedClock)
{
    plat::ScopedManualClock clk;
    HandleGuard ev(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // A marker that no wait returns, so the test can tell a wait still in progress from a finished
    // one.
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForSingleObject(ev.h, 500); });
    // The waiter must be parked before the clock moves. Otherwise its 500 ms would start after the
    // step, and the steps below would not reach its end.
    waitForSleeper(*clk);
    clk->advanceMs(499);
    // A real pause, so that a thread woken too early has time to store its result before the
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_EQ(result.load(), 0xDEADu);
    // 499 + 1 reaches the time-out exactly.
    clk->advanceMs(1);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
}

TEST(Win32Wait, SignalBeforeTheTimeOutWinsWithoutTimePassing)
{
    plat::ScopedManualClock clk;
    HandleGuard ev(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForSingleObject(ev.h, 1000); });
    waitForSleeper(*clk);
    // The clock is never stepped in this test, so only the event can end the wait.
    SetEvent(ev.h);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ev.h, 0), WAIT_TIMEOUT); // auto-reset was consumed
}

TEST(Win32Wait, MultipleObjectsAnyAndAll)
{
    // Only a is manual-reset; b and c lose their signal to the wait that takes them.
    HandleGuard a(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HandleGuard b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HandleGuard c(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE all[] = {a.h, b.h, c.h};

    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
    // c is set before b, yet b is returned first below: position in the array decides, not the
    // order of signalling.
    SetEvent(c.h);
    SetEvent(b.h);
    // Any: the lowest signalled index, and only that object is taken.
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);

    // All: nothing is taken until every object is signalled.
    SetEvent(b.h);
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
    // Shows that the failed wait left b signalled. This poll takes the signal, so b has to be set
    // again for the next round.
    EXPECT_EQ(WaitForSingleObject(b.h, 0), WAIT_OBJECT_0);
    SetEvent(b.h);
    SetEvent(c.h);
    SetEvent(a.h);
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b.h, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(c.h, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(a.h, 0), WAIT_OBJECT_0); // manual reset stays set
}

TEST(Win32Wait, BadArgumentsFail)
{
    // Signalled from the start, so the waits below could succeed at once if their arguments were
    // accepted.
    HandleGuard a(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    HANDLE twice[] = {a.h, a.h};
    SetLastError(0);
    // The same handle may not appear twice when waiting for all.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, a.h);
    EXPECT_EQ(WaitForMultipleObjects(DWORD(many.size()), many.data(), FALSE, 0), WAIT_FAILED);

    // Held without a guard, because the test closes it itself. No handle is created between the
    // close and the checks, since a new one could take over the old value.
    HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(closed));
    EXPECT_FALSE(CloseHandle(closed));
    // The process heap handle is not an object that can be waited on or closed.
    EXPECT_EQ(WaitForSingleObject(GetProcessHeap(), 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(GetProcessHeap()));
}

TEST(Win32Semaphore, CountsDownAndRefusesToPassItsMaximum)
{
    // Starts at 1 with a maximum of 3.
    HandleGuard s(CreateSemaphoreW(nullptr, 1, 3, nullptr));
    ASSERT_NE(s.h, nullptr);
    EXPECT_EQ(WaitForSingleObject(s.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s.h, 0), WAIT_TIMEOUT);

    LONG previous = -1;
    // Raises the count from 0 to 2 and reports the count before the release.
    EXPECT_TRUE(ReleaseSemaphore(s.h, 2, &previous));
    EXPECT_EQ(previous, 0);
    SetLastError(0);
    // 2 + 2 would pass the maximum of 3, so the whole release is refused, not cut down to fit. The
    // two successful waits below, then a time-out, show that the count stayed at 2.
    EXPECT_FALSE(ReleaseSemaphore(s.h, 2, &previous));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
    EXPECT_FALSE(ReleaseSemaphore(s.h, 0, nullptr));
    EXPECT_EQ(WaitForSingleObject(s.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s.h, 0), WAIT_TIMEOUT);

    // An initial count above the maximum and a maximum of zero are both refused.
    EXPECT_EQ(CreateSemaphoreW(nullptr, 2, 1, nullptr), nullptr);
    EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 0, nullptr), nullptr);
}

TEST(Win32Semaphore, ReleaseWakesBlockedWaiters)
{
    HandleGuard s(CreateSemaphoreW(nullptr, 0, 10, nullptr));
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(s.h, INFINITE) == WAIT_OBJECT_0)
                ++passed;
        });
    // Some threads may not be waiting yet. The count keeps what they have not taken, so each of
    // the three still gets through.
    ReleaseSemaphore(s.h, 3, nullptr);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(passed.load(), 3);
}

TEST(Win32Handles, NamedObjectsShareStateAndCloseWithoutLeaks)
{
    const int before = plat::win32::openHandleCount();
    const char16_t* name = u"vrx-test-event";
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, name);
    // Nothing clears the error beforehand, so creating a new name has to set it to success itself.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, name);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    // Two different handles to one object: setting the first signals the second.
    ASSERT_NE(first, second);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, name), nullptr); // name taken by another kind
    // The refused semaphore must not leave a handle behind.
    EXPECT_EQ(plat::win32::openHandleCount(), before + 2);

    CloseHandle(first);
    CloseHandle(second);
    EXPECT_EQ(plat::win32::openHandleCount(), before);
    // Once every handle is closed the name is free again.
    HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, name);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // The earlier event was manual-reset and left set, so a time-out here proves that this is a
    // new object.
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
    CloseHandle(fresh);
}

TEST(Win32Time, SleepAndTickCountReadTheStandInClock)
{
    // The clock starts in nanoseconds: 5000 ms is 5,000,000,000, too large for a 32-bit int, hence
    // the cast.
    plat::ScopedManualClock clk(int64_t(5000) * 1000000);
    EXPECT_EQ(GetTickCount(), 5000u);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Sleep(2000);
        woke = true;
    });
    waitForSleeper(*clk);
    clk->advanceMs(1999);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_FALSE(woke);
    // 5000 + 1999 + 1 gives the 7000 read below and completes the 2000 ms sleep.
    clk->advanceMs(1);
    sleeper.join();
    EXPECT_EQ(GetTickCount(), 7000u);
    // Nobody steps the clock any more, so a sleep that waited on it would hang here.
    Sleep(0); // returns at once
}

TEST(Win32Ids, ProcessAndThreadIds)
{
    EXPECT_EQ(GetCurrentProcessId(), DWORD(::getpid()));
    DWORD other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    // The join also makes the id written by the thread visible to this one.
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, GetCurrentThreadId());
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}

TEST(Win32Interlocked, ReturnValuesAndAtomicity)
{
    // Increment and decrement return the new value; the exchange calls return the old one. The
    // value runs 5, 6, 5, 9, 12.
    LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(v, 12);
    // The new value comes before the one to compare with: 12 is not 7, so 1 is not stored.
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12); // no match: unchanged
    EXPECT_EQ(v, 12);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
    EXPECT_EQ(v, 1);

    volatile LONG counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Each round adds 1 + 2 - 1 = 2, so four threads must reach exactly 80000; a single
            // lost update would show in the total.
            for (int k = 0; k < 10000; ++k) {
                InterlockedIncrement(&counter);
                InterlockedExchangeAdd(&counter, 2);
                InterlockedDecrement(&counter);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 4 * 10000 * 2);
}
