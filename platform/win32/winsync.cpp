/*
 * Provides events, semaphores, waiting, sleeping, tick counts and the interlocked operations.
 * Event and semaphore state changes only under syncMutex, and a change that could satisfy a wait
 * is followed by notifyWaiters, which lets waiting threads test their objects again. A wait asks
 * signalledFor on its objects and then calls acquire within the same hold of the lock, so no other
 * thread can take the signal in between. Timed waits and Sleep go through plat::clock.
 */
#include "windows.h"
#include "winprivate.h"

#include "clock/clock.h"

#include <sys/types.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

using plat::win32::KernelObject;

// A manual-reset event stays signalled until ResetEvent. An auto-reset one is cleared by acquire,
// so each signal lets one wait through, and two SetEvent calls with no wait between them count as
// one.
class Event final : public KernelObject {
public:
    Event(bool manual, bool state) : manual(manual), state(state) {}
    bool waitable() const override { return true; }
    bool signalledFor(DWORD) const override { return state; }
    DWORD acquire(DWORD) override
    {
        if (!manual)
            state = false;
        return WAIT_OBJECT_0;
    }
    const bool manual;
    bool state;
};

// The count stays between 0 and maximum: CreateSemaphoreW checks the start values,
// ReleaseSemaphore the upper end, and waits call acquire only after signalledFor has seen a count
// above 0.
class Semaphore final : public KernelObject {
public:
    Semaphore(LONG count, LONG maximum) : count(count), maximum(maximum) {}
    bool waitable() const override { return true; }
    bool signalledFor(DWORD) const override { return count > 0; }
    DWORD acquire(DWORD) override
    {
        --count;
        return WAIT_OBJECT_0;
    }
    LONG count;
    const LONG maximum;
};

bool isEvent(KernelObject& o) { return dynamic_cast<Event*>(&o) != nullptr; }
bool isSemaphore(KernelObject& o) { return dynamic_cast<Semaphore*>(&o) != nullptr; }

// Absolute time in nanoseconds, or -1 for no limit. The widening comes before the multiplication
// because 5000 ms is already 5000000000 ns, more than 32 bits hold.
int64_t deadlineFor(DWORD milliseconds)
{
    if (milliseconds == INFINITE)
        return -1;
    return plat::clock().nowNs() + int64_t(milliseconds) * 1000000;
}

DWORD failWith(DWORD error)
{
    SetLastError(error);
    return WAIT_FAILED;
}

} // namespace

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    return plat::win32::createNamedObject(
        name, [&] { return std::make_shared<Event>(manualReset != FALSE, initialState != FALSE); }, isEvent);
}

BOOL WINAPI SetEvent(HANDLE event)
{
    auto e = plat::win32::objectAs<Event>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(plat::win32::syncMutex());
        // Set under the lock so that a waiter cannot test the old state and then go to sleep after
        // the notification has passed.
        e->state = true;
    }
    plat::win32::notifyWaiters();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event)
{
    auto e = plat::win32::objectAs<Event>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(plat::win32::syncMutex());
    // No notification is needed, as clearing an event cannot make a wait ready.
    e->state = false;
    return TRUE;
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name)
{
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return plat::win32::createNamedObject(
        name, [&] { return std::make_shared<Semaphore>(initialCount, maximumCount); }, isSemaphore);
}

BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount)
{
    auto s = plat::win32::objectAs<Semaphore>(semaphore);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(plat::win32::syncMutex());
        // Added in 64 bits, since the sum may exceed a LONG. With count 3, maximum 5 and a release
        // of 3, 6 > 5 refuses the whole release and the count stays 3.
        if (int64_t(s->count) + releaseCount > s->maximum) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (previousCount)
            *previousCount = s->count;
        s->count += releaseCount;
    }
    plat::win32::notifyWaiters();
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles)
        return failWith(ERROR_INVALID_PARAMETER);
    std::vector<std::shared_ptr<KernelObject>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        // The shared pointer keeps the object alive for the whole wait, even if another thread
        // closes the handle meanwhile.
        auto o = plat::win32::objectFromHandle(handles[i]);
        if (!o || !o->waitable())
            return failWith(ERROR_INVALID_HANDLE);
        // When waiting for all, an object listed twice would be acquired twice, taking a semaphore
        // with count 1 down to -1. Objects are compared, not handle values. When waiting for any
        // one, duplicates do no harm.
        if (waitAll) {
            for (const auto& seen : objects)
                if (seen == o)
                    return failWith(ERROR_INVALID_PARAMETER);
        }
        objects.push_back(std::move(o));
    }

    const DWORD tid = GetCurrentThreadId();
    const int64_t deadline = deadlineFor(milliseconds);
    DWORD result = WAIT_TIMEOUT;
    std::unique_lock<std::mutex> lk(plat::win32::syncMutex());
    // Only looks and takes nothing. A wait for all therefore holds none of its objects while some
    // are still missing.
    auto ready = [&] {
        if (waitAll) {
            for (const auto& o : objects)
                if (!o->signalledFor(tid))
                    return false;
            return true;
        }
        for (const auto& o : objects)
            if (o->signalledFor(tid))
                return true;
        return false;
    };
    bool ok = ready();
    // A timeout of 0 only polls: the state is tested once and the thread never sleeps.
    if (!ok && milliseconds != 0)
        ok = plat::clock().waitUntil(lk, plat::win32::syncCondition(), deadline, ready);
    if (!ok)
        return WAIT_TIMEOUT;
    // The lock has been held since ready last returned true, so the objects are still signalled
    // and can be taken together.
    if (waitAll) {
        bool abandoned = false;
        for (const auto& o : objects)
            abandoned |= o->acquire(tid) == WAIT_ABANDONED;
        result = abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    } else {
        for (DWORD i = 0; i < count; ++i) {
            if (objects[i]->signalledFor(tid)) {
                // The lowest signalled index wins and only that object is acquired. If the third
                // object is the first one ready, the result is WAIT_OBJECT_0 + 2, or
                // WAIT_ABANDONED + 2 if it was abandoned.
                result = (objects[i]->acquire(tid) == WAIT_ABANDONED ? WAIT_ABANDONED : WAIT_OBJECT_0) + i;
                break;
            }
        }
    }
    lk.unlock();
    // Taking a mutex or a semaphore count can change what other waiters see.
    plat::win32::notifyWaiters();
    return result;
}

BOOL WINAPI CloseHandle(HANDLE handle)
{
    if (!plat::win32::closeObjectHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

void WINAPI Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(m);
    // The mutex and condition are local and the predicate is always false, so only the deadline
    // can end the sleep.
    plat::clock().waitUntil(lk, cv, deadlineFor(milliseconds), [] { return false; });
}

// The cast keeps the low 32 bits, so the value wraps after about 49.7 days. Unsigned subtraction
// of two readings still gives the right interval across one wrap.
DWORD WINAPI GetTickCount() { return static_cast<DWORD>(plat::nowMs()); }

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(::gettid()); }

LONG InterlockedIncrement(LONG volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedDecrement(LONG volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedExchange(LONG volatile* target, LONG value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

// Returns the value before the addition, unlike InterlockedIncrement and InterlockedDecrement,
// which return the new one.
LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value)
{
    return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand)
{
    // When the values differ, the builtin writes the value it found into comparand: with 7 stored
    // and 5 expected, nothing is stored and 7 is returned.
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand; // holds the initial value either way
}

namespace plat::win32 {
int openHandleCount() { return handleCount(); }
} // namespace plat::win32
