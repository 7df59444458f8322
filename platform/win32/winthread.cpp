/*
 * Runs Win32 threads on detached std::thread objects and keeps what the API reports about them in
 * Thread objects. CreateThread starts the Linux thread and waits until it has published its ids;
 * the new thread then passes the suspend gate, runs the start routine, records the exit code and
 * becomes signalled for waiters. Thread fields are guarded by syncMutex, with notifyWaiters after
 * changes others may wait for. The atomic counters let plat::win32 callers make creation fail,
 * delay starts and count running threads.
 */
#include "windows.h"
#include "winprivate.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using plat::win32::KernelObject;

// Signalled from the moment its start routine has returned. Acquiring changes nothing, so any
// number of waits on an ended thread succeed.
class Thread final : public KernelObject {
public:
    bool waitable() const override { return true; }
    bool signalledFor(DWORD) const override { return ended; }
    DWORD acquire(DWORD) override { return WAIT_OBJECT_0; } // stays signalled

    // All under syncMutex().
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    // Read only by the gate in front of the start routine, so it holds back a thread that has not
    // begun, not one already running.
    DWORD suspendCount = 0;
    bool started = false; // the Linux thread has published its id
    DWORD tid = 0;
    pthread_t pthread{};
    int priority = THREAD_PRIORITY_NORMAL;
    std::string name;
};

std::atomic<int> g_failCreate{0};
std::atomic<int> g_lateStarts{0};
std::atomic<DWORD> g_lateStartMs{0};
std::atomic<int> g_running{0};
std::atomic<DWORD> g_priorityClass{NORMAL_PRIORITY_CLASS};
// The calling thread's own object. It is null on threads CreateThread did not make, such as the
// main thread, and there calls given the GetCurrentThread handle fail with ERROR_INVALID_HANDLE.
thread_local std::shared_ptr<Thread> t_self;

// Pseudo-handles, as Windows returns them (never in the handle table).
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

std::shared_ptr<Thread> threadFromHandle(HANDLE h)
{
    if (h == kCurrentThread)
        return t_self;
    return plat::win32::objectAs<Thread>(h);
}

// A list rather than a range check, because the valid values have gaps: -15, -2 to 2, and 15. A
// priority of 7 is refused.
bool validPriority(int p)
{
    switch (p) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

// Lower Windows priorities lower the Linux thread's nice value; raising a
// thread above its creator needs rights a normal process does not have, so
// those stay recorded only.
void applyNice(DWORD tid, int priority)
{
    int nice = 0;
    if (priority == THREAD_PRIORITY_IDLE)
        nice = 19;
    else if (priority == THREAD_PRIORITY_LOWEST)
        nice = 10;
    else if (priority == THREAD_PRIORITY_BELOW_NORMAL)
        nice = 5;
    // On Linux, PRIO_PROCESS with a thread id affects that one thread. A failure is ignored, since
    // the priority the API reports is the one already recorded.
    if (nice > 0)
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

void nameLinuxThread(pthread_t t, const char* name)
{
    char shortName[16]; // Linux keeps 15 characters
    // A longer name must be cut here, because pthread_setname_np rejects it outright instead of
    // shortening it. strncpy adds no terminator when the name fills the space, hence the next
    // line.
    std::strncpy(shortName, name, sizeof shortName - 1);
    shortName[sizeof shortName - 1] = 0;
    (void)pthread_setname_np(t, shortName);
}

} // namespace

HANDLE WINAPI CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD creationFlags, LPDWORD threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int pending = g_failCreate.load();
    // Takes one planned failure. A failed exchange reloads pending, so concurrent callers each use
    // up a different one and the counter never drops below zero.
    while (pending > 0 && !g_failCreate.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    int late = g_lateStarts.load();
    while (late > 0 && !g_lateStarts.compare_exchange_weak(late, late - 1)) {
    }
    const DWORD delay = late > 0 ? g_lateStartMs.load() : 0;

    auto self = std::make_shared<Thread>();
    self->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    // The table gets a shared pointer and the thread's lambda holds another, so closing the handle
    // early does not destroy the object under a running thread.
    HANDLE handle = plat::win32::insertObject(self);
    // Counted before the thread starts, so runningThreadCount already includes it when
    // CreateThread returns.
    ++g_running;
    std::thread([self, start, parameter, delay] {
        t_self = self;
        {
            std::lock_guard<std::mutex> g(plat::win32::syncMutex());
            self->tid = GetCurrentThreadId();
            self->pthread = pthread_self();
            // Published before the suspend gate. CreateThread waits for this flag, so setting it
            // after the gate would hang the creation of a suspended thread.
            self->started = true;
        }
        plat::win32::notifyWaiters();
        {
            std::unique_lock<std::mutex> lk(plat::win32::syncMutex());
            // A thread created with CREATE_SUSPENDED stays here until ResumeThread brings the
            // count to 0; others pass at once.
            plat::win32::syncCondition().wait(lk, [&] { return self->suspendCount == 0; });
        }
        // The delay comes after the gate and outside the lock, so it runs from the resume and
        // holds up neither CreateThread nor other users of the lock.
        if (delay)
            Sleep(delay);
        const DWORD code = start(parameter);
        t_self.reset();
        // Lowered before the thread is marked as ended, so whoever waits on the handle and then
        // asks runningThreadCount no longer finds this thread in it.
        --g_running;
        {
            std::lock_guard<std::mutex> g(plat::win32::syncMutex());
            // Written in the same locked block as ended, so a waiter released by the end of the
            // thread reads the final code, not STILL_ACTIVE.
            self->exitCode = code;
            self->ended = true;
        }
        plat::win32::notifyWaiters();
    }).detach();

    // The id is known once the new thread has run its first lines.
    std::unique_lock<std::mutex> lk(plat::win32::syncMutex());
    plat::win32::syncCondition().wait(lk, [&] { return self->started; });
    if (threadId)
        *threadId = self->tid;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// Returns the suspend count from before the call: 1 means this call released the thread, 0 that it
// was not suspended and nothing changed. Failure is DWORD(-1).
DWORD WINAPI ResumeThread(HANDLE thread)
{
    auto t = threadFromHandle(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return DWORD(-1);
    }
    DWORD previous;
    {
        std::lock_guard<std::mutex> g(plat::win32::syncMutex());
        previous = t->suspendCount;
        if (t->suspendCount > 0)
            --t->suspendCount;
    }
    plat::win32::notifyWaiters();
    return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    auto t = threadFromHandle(thread);
    if (!t || !exitCode) {
        // A bad handle is reported ahead of a null exitCode when both are wrong.
        SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(plat::win32::syncMutex());
    *exitCode = t->exitCode;
    return TRUE;
}

BOOL WINAPI SetThreadPriority(HANDLE thread, int priority)
{
    auto t = threadFromHandle(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!validPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD tid;
    {
        std::lock_guard<std::mutex> g(plat::win32::syncMutex());
        t->priority = priority;
        // An ended thread gives 0, which skips applyNice, because the kernel may have handed its
        // id to another thread. The priority is recorded all the same.
        tid = t->ended ? 0 : t->tid;
    }
    if (tid)
        applyNice(tid, priority);
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE thread)
{
    auto t = threadFromHandle(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    std::lock_guard<std::mutex> g(plat::win32::syncMutex());
    return t->priority;
}

HANDLE WINAPI GetCurrentThread() { return kCurrentThread; }
HANDLE WINAPI GetCurrentProcess() { return kCurrentProcess; }

DWORD WINAPI GetPriorityClass(HANDLE process)
{
    if (process != kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return g_priorityClass.load();
}

// Accepts only the pseudo-handle of the current process. The class is stored for GetPriorityClass
// and has no effect on Linux scheduling.
BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priorityClass)
{
    if (process != kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
    case BELOW_NORMAL_PRIORITY_CLASS:
    case NORMAL_PRIORITY_CLASS:
    case ABOVE_NORMAL_PRIORITY_CLASS:
    case HIGH_PRIORITY_CLASS:
    case REALTIME_PRIORITY_CLASS:
        g_priorityClass = priorityClass;
        return TRUE;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

void WINAPI RaiseException(DWORD code, DWORD, DWORD argumentCount, const ULONG_PTR* arguments)
{
    // Recognises the Visual C++ convention for naming a thread: the arguments hold the type
    // 0x1000, the name, the thread id and flags. It returns normally, as if a handler had
    // continued execution.
    if (code == MS_VC_THREAD_NAME_EXCEPTION && argumentCount == 4 && arguments && arguments[0] == 0x1000) {
        const char* name = reinterpret_cast<const char*>(arguments[1]);
        const DWORD tid = static_cast<DWORD>(arguments[2]);
        if (!name)
            return;
        // An id of -1 means the calling thread. A request to name a different thread is ignored.
        if (tid == DWORD(-1) || tid == GetCurrentThreadId()) {
            nameLinuxThread(pthread_self(), name);
            if (t_self) {
                std::lock_guard<std::mutex> g(plat::win32::syncMutex());
                // Keeps the full name for threadName, while Linux gets at most 15 characters of
                // it.
                t_self->name = name;
            }
        }
        return;
    }
    std::abort(); // no handler for it
}

namespace plat::win32 {

void failThreadCreation(int n) { g_failCreate = n > 0 ? n : 0; }

void startThreadsLate(int n, DWORD ms)
{
    // The delay is stored before the count, so a CreateThread that sees the new count also reads
    // the new delay.
    g_lateStartMs = ms;
    g_lateStarts = n > 0 ? n : 0;
}

int runningThreadCount() { return g_running.load(); }

const char* threadName(HANDLE thread)
{
    // One buffer per calling thread: the returned pointer is good until that thread's next call.
    // The name is copied under the lock because its owner may be changing it; an unknown handle
    // gives an empty string.
    static thread_local std::string copy;
    auto t = threadFromHandle(thread);
    copy.clear();
    if (t) {
        std::lock_guard<std::mutex> g(syncMutex());
        copy = t->name;
    }
    return copy.c_str();
}

} // namespace plat::win32
