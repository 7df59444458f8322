/*
 * Runs real threads through the Windows thread calls and checks their start, end, exit code,
 * priority and name, and what happens when creation fails. Tests and thread bodies talk through a
 * Probe: a body raises runs and then loops until release is set. A test must therefore set release
 * before it waits for the handle without a limit, or the wait never ends.
 */
#include <windows.h>

#include "clock/clock.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>

namespace {

// Lives on the test's stack while the thread uses it, so a test that started a thread has to wait
// for its end before returning.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};
    DWORD tid = 0;
    int nice = 0;
    char name[16] = {};
};

// The thread id is stored before runs goes up, so a test that has seen runs at 1 can read tid. The
// return value 42 becomes the exit code.
DWORD WINAPI probeThread(LPVOID p)
{
    auto* probe = static_cast<Probe*>(p);
    probe->tid = GetCurrentThreadId();
    ++probe->runs;
    while (!probe->release)
        Sleep(0);
    pthread_getname_np(pthread_self(), probe->name, sizeof probe->name);
    return 42;
}

} // namespace

TEST(Threads, SuspendedThreadRunsOnlyAfterResumeAndItsHandleSignalsTheEnd)
{
    Probe probe;
    const int handlesBefore = plat::win32::openHandleCount();
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, probeThread, &probe, CREATE_SUSPENDED, &id);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(id, 0u);
    // A timeout of 0 only polls: the suspended thread has not ended, so its handle is not
    // signalled.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    EXPECT_EQ(probe.runs.load(), 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // The result is the suspend count before the call, so 1 means that this call set the thread
    // going.
    EXPECT_EQ(ResumeThread(h), 1u);
    ASSERT_TRUE(waitFor([&] { return probe.runs == 1; }));
    EXPECT_EQ(probe.tid, id);
    probe.release = true;
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0); // stays signalled
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(plat::win32::openHandleCount(), handlesBefore);
}

TEST(Threads, TimedJoinOfARunningThreadTimesOutOnTheSteppedClock)
{
    plat::ScopedManualClock clk;
    Probe probe;
    HANDLE h = CreateThread(nullptr, 0, probeThread, &probe, 0, nullptr);
    ASSERT_NE(h, nullptr);
    std::atomic<DWORD> result{0xDEAD};
    std::thread joiner([&] { result = WaitForSingleObject(h, 30000); });
    // The clock may move only once the joiner waits on it; a wait begun after the step would have
    // its deadline at 60000 and never return.
    ASSERT_TRUE(waitFor([&] { return clk->waiters() == 1; }));
    clk->advanceMs(30000);
    joiner.join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
    probe.release = true;
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    CloseHandle(h);
}

TEST(Threads, PrioritiesAreCheckedStoredAndTheProcessClassIsKept)
{
    Probe probe;
    HANDLE h = CreateThread(nullptr, 0, probeThread, &probe, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(h, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_BELOW_NORMAL);
    // 3 lies between THREAD_PRIORITY_HIGHEST (2) and THREAD_PRIORITY_TIME_CRITICAL (15) and is no
    // valid level. The refusal must leave the stored priority as it was.
    EXPECT_FALSE(SetThreadPriority(h, 3));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetThreadPriority(h), THREAD_PRIORITY_BELOW_NORMAL);
    probe.release = true;
    ResumeThread(h);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);

    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), NORMAL_PRIORITY_CLASS);
    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS));
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), HIGH_PRIORITY_CLASS);
    EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x12345));
    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS));
}

// Raises the exception by which a program tells a debugger a thread's name: a type of 0x1000, the
// name, the thread id and flags. The lines after it run only if the exception is continued. The
// name is read back before runs goes up, so the test can compare it once runs is 1.
DWORD WINAPI namingThread(LPVOID p)
{
    auto* probe = static_cast<Probe*>(p);
    const char* name = "FThread";
    const ULONG_PTR info[4] = {0x1000, reinterpret_cast<ULONG_PTR>(name), GetCurrentThreadId(), 0};
    RaiseException(MS_VC_THREAD_NAME_EXCEPTION, 0, 4, info);
    pthread_getname_np(pthread_self(), probe->name, sizeof probe->name);
    ++probe->runs;
    while (!probe->release)
        Sleep(0);
    return 0;
}

TEST(Threads, TheDebuggerNamingExceptionNamesTheThreadAndContinues)
{
    Probe probe;
    HANDLE h = CreateThread(nullptr, 0, namingThread, &probe, 0, nullptr);
    ASSERT_TRUE(waitFor([&] { return probe.runs == 1; }));
    EXPECT_STREQ(probe.name, "FThread");
    EXPECT_STREQ(plat::win32::threadName(h), "FThread");
    probe.release = true;
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
}

TEST(Threads, CreationCanBeMadeToFail)
{
    Probe probe;
    const int running = plat::win32::runningThreadCount();
    plat::win32::failThreadCreation(1);
    EXPECT_EQ(CreateThread(nullptr, 0, probeThread, &probe, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    // The refused creation must not leave a thread in the count.
    EXPECT_EQ(plat::win32::runningThreadCount(), running);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, &probe, 0, nullptr), nullptr);
}
