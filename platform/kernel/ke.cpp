/*
 * Runs kernel synchronization on ordinary C++ threads: IRQL, spin locks, events, semaphores,
 * mutexes, timers and DPCs. One lock guards the dispatcher objects, the timer list and the DPC
 * queue. Setting a timer wakes the DPC threads, which signal it when it is due, queue its DPC and
 * run that at DISPATCH_LEVEL; waiting threads share one condition variable and test their object
 * again after each change. IRQL is a number kept per thread, and broken rules end in KeBugCheckEx.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "kernel/standin.h"

struct _KTHREAD {
    int id;
};

namespace {

thread_local KIRQL t_irql = PASSIVE_LEVEL;
// Its address serves as the thread's identity: spin locks and mutexes store it as their owner, and
// no live thread shares it or has address zero.
thread_local _KTHREAD t_thread;

std::atomic<plat::kernel::BugCheckHandler> g_bugCheckHandler{nullptr};

enum : UCHAR {
    EventNotificationObject = 0,
    EventSynchronizationObject = 1,
    MutantObject = 2,
    SemaphoreObject = 5,
    TimerNotificationObject = 8,
    TimerSynchronizationObject = 9,
};

constexpr UCHAR DpcObject = 19;

// Dispatcher state, the DPC queue and the timer list share one lock, as the
// kernel's dispatcher database does.
struct Core {
    std::mutex m;
    std::condition_variable waitCv;  // dispatcher objects changed
    std::condition_variable dpcCv;   // work for the DPC thread
    std::condition_variable idleCv;  // the DPC thread went idle
    std::deque<PKDPC> queue;
    std::vector<PKTIMER> timers;
    int running = 0;      // DPCs running now
    int processors = 1;   // threads that take DPCs
    int threads = 0;      // threads started (never fewer than processors)
    uint64_t generation = 0;  // bumped whenever the timer list changes

    Core()
    {
        addThreads(1);
    }

    // With the lock held or before any thread runs.
    void addThreads(int n)
    {
        // Threads are started but not ended. When the processor count falls, the surplus ones park
        // in dpcThread until it rises again.
        while (threads < n) {
            const int index = threads++;
            std::thread([this, index] { dpcThread(index); }).detach();
        }
    }

    // Returns -1 when no timer is set. A real due time can't be mistaken for that, because
    // KeSetTimerEx raises negative ones to 0.
    int64_t earliestDue() const
    {
        int64_t best = -1;
        for (PKTIMER t : timers) {
            const int64_t due = static_cast<int64_t>(t->DueTime.QuadPart);
            if (best < 0 || due < best)
                best = due;
        }
        return best;
    }

    bool timerDue() const
    {
        const int64_t due = earliestDue();
        return due >= 0 && plat::clock().nowNs() >= due;
    }

    // Needs the lock. DpcData doubles as the queued mark, so a DPC queued twice before it runs is
    // run once, with the arguments of the first call.
    void queueDpc(PKDPC dpc, PVOID a1, PVOID a2)
    {
        if (dpc->DpcData)
            return;
        dpc->SystemArgument1 = a1;
        dpc->SystemArgument2 = a2;
        dpc->DpcData = dpc;
        queue.push_back(dpc);
        // Parked threads wait on the same variable; waking just one might pick a parked thread and
        // leave the DPC lying.
        dpcCv.notify_all();
    }

    // Signals the timers that are due, with the lock held. Each timer expires at most once per
    // pass, so a periodic one that is several periods late catches up over later passes.
    void expireTimers()
    {
        const int64_t now = plat::clock().nowNs();
        bool any = false;
        for (size_t i = 0; i < timers.size();) {
            PKTIMER t = timers[i];
            if (static_cast<int64_t>(t->DueTime.QuadPart) > now) {
                ++i;
                continue;
            }
            any = true;
            t->Header.SignalState = 1;
            if (t->Period > 0) {
                // Counts from the old due time, not from now, so delays don't add up: due at 5 ms
                // with a period of 10, handled at 7, it is next due at 15. Period is in
                // milliseconds, DueTime in nanoseconds.
                t->DueTime.QuadPart += static_cast<ULONGLONG>(t->Period) * 1000000ull;
                ++i;
            } else {
                // A one-shot timer leaves the list. The index stays, since the next timer moves
                // into this slot.
                t->Header.Inserted = FALSE;
                timers.erase(timers.begin() + static_cast<long>(i));
            }
            if (t->Dpc)
                queueDpc(t->Dpc, nullptr, nullptr);
        }
        if (any) {
            ++generation;
            waitCv.notify_all();
        }
    }

    // Loop of one emulated processor: sleep until there is work, expire timers, then run at most
    // one DPC and look again. With several processors, different DPCs can run at the same time.
    void dpcThread(int index)
    {
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            if (index >= processors) {
                dpcCv.wait(lk);
                continue;
            }
            // The clock is read only while a timer is set, and waits are in
            // real time: a test's ManualClock may be gone by the time this
            // thread would come back from a wait on it.
            if (queue.empty()) {
                const int64_t due = earliestDue();
                if (due < 0) {
                    dpcCv.wait(lk);
                } else {
                    // Sleeps for at most 1 ms of real time, then reads the clock again: a timer 5
                    // ms away may already be due if the clock was stepped forward.
                    const int64_t left = due - plat::clock().nowNs();
                    if (left > 0)
                        dpcCv.wait_for(lk, std::chrono::nanoseconds(std::min<int64_t>(left, 1000000)));
                }
            }
            if (!timers.empty())
                expireTimers();
            if (!queue.empty()) {
                PKDPC dpc = queue.front();
                queue.pop_front();
                // Cleared before the call, so the DPC can be queued again while its routine runs,
                // even by the routine itself.
                dpc->DpcData = nullptr;
                // Copied under the lock: once it is released, a new KeInsertQueueDpc may overwrite
                // the arguments, and the routine may free the DPC.
                PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
                PVOID ctx = dpc->DeferredContext;
                PVOID a1 = dpc->SystemArgument1;
                PVOID a2 = dpc->SystemArgument2;
                // Raised before the lock is released; otherwise a flush could see an empty queue
                // and return with this DPC still to run.
                ++running;
                lk.unlock();
                t_irql = DISPATCH_LEVEL;
                routine(dpc, ctx, a1, a2);
                // A routine must return at the level it was called at, so one that forgets to
                // release a spin lock is caught here.
                if (t_irql != DISPATCH_LEVEL)
                    KeBugCheckEx(IRQL_UNEXPECTED_VALUE, t_irql, DISPATCH_LEVEL,
                                 reinterpret_cast<ULONG_PTR>(routine), 0);
                t_irql = PASSIVE_LEVEL;
                lk.lock();
                --running;
            }
            if (queue.empty() && running == 0)
                idleCv.notify_all();
        }
    }
};

Core& core()
{
    static Core* c = new Core;  // its thread runs until the process ends
    return *c;
}

// Deadline in stand-in ns for a kernel time-out (null: none, -1).
int64_t deadlineOf(const LARGE_INTEGER* timeout)
{
    if (!timeout)
        return -1;
    if (timeout->QuadPart < 0)
        return plat::clock().nowNs() + (-timeout->QuadPart) * 100;
    return timeout->QuadPart * 100;
}

// A mutex also counts as signaled for the thread that owns it, which is what allows recursive
// acquisition.
bool signaled(DISPATCHER_HEADER* h)
{
    if (h->Type == MutantObject)
        return h->SignalState > 0 || reinterpret_cast<PKMUTANT>(h)->OwnerThread == &t_thread;
    return h->SignalState > 0;
}

// Consumes the signal for the one thread whose wait succeeded. Notification events and timers stay
// signaled, so they release the other waiters too.
void satisfy(DISPATCHER_HEADER* h)
{
    switch (h->Type) {
    case EventSynchronizationObject:
    case TimerSynchronizationObject:
        h->SignalState = 0;
        break;
    case SemaphoreObject:
        --h->SignalState;
        break;
    case MutantObject:
        reinterpret_cast<PKMUTANT>(h)->OwnerThread = &t_thread;
        // Free is 1, owned is 0, and each nested acquisition goes one lower, so KeReleaseMutex
        // must be called as often as the mutex was taken.
        --h->SignalState;
        break;
    default:
        break;
    }
}

} // namespace

// --- IRQL -------------------------------------------------------------------

KIRQL KeGetCurrentIrql() { return t_irql; }

VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql)
{
    if (NewIrql < t_irql)
        KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, t_irql, NewIrql, 0, 0);
    *OldIrql = t_irql;
    t_irql = NewIrql;
}

// Can't raise the level: a higher value than the current one bug-checks.
VOID KeLowerIrql(KIRQL NewIrql)
{
    if (NewIrql > t_irql)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, t_irql, NewIrql, 0, 0);
    t_irql = NewIrql;
}

KIRQL KeRaiseIrqlToDpcLevel()
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

// --- Spin locks -------------------------------------------------------------

VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { __atomic_store_n(SpinLock, 0, __ATOMIC_RELEASE); }

// The lock word holds the owner's address, or 0 when free. The caller must already be at
// DISPATCH_LEVEL or above.
VOID KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock)
{
    if (t_irql < DISPATCH_LEVEL)
        KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, t_irql, DISPATCH_LEVEL, reinterpret_cast<ULONG_PTR>(SpinLock), 0);
    const ULONG_PTR me = reinterpret_cast<ULONG_PTR>(&t_thread);
    for (unsigned spins = 0;; ++spins) {
        ULONG_PTR expected = 0;
        // The weak exchange may fail although the lock is free; expected then remains 0 and the
        // loop tries again.
        if (__atomic_compare_exchange_n(SpinLock, &expected, me, true, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return;
        // The failed exchange left the holder in expected. Finding this thread there means it
        // would spin for ever on its own lock.
        if (expected == me)
            KeBugCheckEx(SPIN_LOCK_ALREADY_OWNED, reinterpret_cast<ULONG_PTR>(SpinLock), 0, 0, 0);
        // The holder is a preemptible thread here, not a processor at
        // DISPATCH_LEVEL: let it run.
        if (spins > 64)
            std::this_thread::yield();
        else
            YieldProcessor();
    }
}

VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock)
{
    const ULONG_PTR me = reinterpret_cast<ULONG_PTR>(&t_thread);
    if (__atomic_load_n(SpinLock, __ATOMIC_RELAXED) != me)
        KeBugCheckEx(SPIN_LOCK_NOT_OWNED, reinterpret_cast<ULONG_PTR>(SpinLock), 0, 0, 0);
    // Release order makes the writes done under the lock visible to the next thread that acquires
    // it.
    __atomic_store_n(SpinLock, 0, __ATOMIC_RELEASE);
}

VOID KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql)
{
    // The level goes up first, because KeAcquireSpinLockAtDpcLevel refuses a lower one.
    KeRaiseIrql(DISPATCH_LEVEL, OldIrql);
    KeAcquireSpinLockAtDpcLevel(SpinLock);
}

VOID KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql)
{
    // Reverse order of the acquire: the lock is given up before the level drops.
    KeReleaseSpinLockFromDpcLevel(SpinLock);
    KeLowerIrql(NewIrql);
}

// --- Dispatcher objects -----------------------------------------------------

PKTHREAD KeGetCurrentThread() { return &t_thread; }

VOID KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State)
{
    std::lock_guard<std::mutex> g(core().m);
    Event->Header = {};
    Event->Header.Type = Type == NotificationEvent ? EventNotificationObject : EventSynchronizationObject;
    Event->Header.SignalState = State ? 1 : 0;
}

// Returns the state from before the call. Setting an event that is already set changes nothing, so
// signals are not counted.
LONG KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN)
{
    Core& c = core();
    std::lock_guard<std::mutex> g(c.m);
    const LONG old = Event->Header.SignalState;
    Event->Header.SignalState = 1;
    // Waiters for all objects share this variable, so all must wake and test. With a
    // synchronization event the first to get through resets it and the rest wait on.
    c.waitCv.notify_all();
    return old;
}

VOID KeClearEvent(PRKEVENT Event)
{
    std::lock_guard<std::mutex> g(core().m);
    Event->Header.SignalState = 0;
}

LONG KeResetEvent(PRKEVENT Event)
{
    std::lock_guard<std::mutex> g(core().m);
    const LONG old = Event->Header.SignalState;
    Event->Header.SignalState = 0;
    return old;
}

LONG KeReadStateEvent(PRKEVENT Event)
{
    std::lock_guard<std::mutex> g(core().m);
    return Event->Header.SignalState;
}

VOID KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit)
{
    std::lock_guard<std::mutex> g(core().m);
    Semaphore->Header = {};
    Semaphore->Header.Type = SemaphoreObject;
    Semaphore->Header.SignalState = Count;
    Semaphore->Limit = Limit;
}

LONG KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY, LONG Adjustment, BOOLEAN)
{
    Core& c = core();
    std::unique_lock<std::mutex> g(c.m);
    const LONG old = Semaphore->Header.SignalState;
    // Compared by subtraction, so a large Adjustment can't overflow a sum. With limit 5, count 4
    // and adjustment 2, 4 > 3 bug-checks.
    if (Adjustment <= 0 || old > Semaphore->Limit - Adjustment) {
        // Released first so that a bug check handler can call functions that take this lock.
        g.unlock();
        KeBugCheckEx(static_cast<ULONG>(STATUS_SEMAPHORE_LIMIT_EXCEEDED), reinterpret_cast<ULONG_PTR>(Semaphore),
                     static_cast<ULONG_PTR>(old), static_cast<ULONG_PTR>(Adjustment), 0);
    }
    Semaphore->Header.SignalState = old + Adjustment;
    c.waitCv.notify_all();
    return old;
}

LONG KeReadStateSemaphore(PRKSEMAPHORE Semaphore)
{
    std::lock_guard<std::mutex> g(core().m);
    return Semaphore->Header.SignalState;
}

VOID KeInitializeMutex(PRKMUTEX Mutex, ULONG)
{
    std::lock_guard<std::mutex> g(core().m);
    *Mutex = {};
    Mutex->Header.Type = MutantObject;
    Mutex->Header.SignalState = 1;
}

// Undoes one acquisition and returns the state before it. A mutex taken twice stands at -1: the
// first release gives 0 and keeps the owner, the second gives 1, clears it and wakes the waiters.
LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN)
{
    Core& c = core();
    std::unique_lock<std::mutex> g(c.m);
    if (Mutex->OwnerThread != &t_thread) {
        g.unlock();
        KeBugCheckEx(THREAD_NOT_MUTEX_OWNER, reinterpret_cast<ULONG_PTR>(Mutex),
                     reinterpret_cast<ULONG_PTR>(Mutex->OwnerThread), 0, 0);
    }
    const LONG old = Mutex->Header.SignalState;
    if (++Mutex->Header.SignalState == 1) {
        Mutex->OwnerThread = nullptr;
        c.waitCv.notify_all();
    }
    return old;
}

LONG KeReadStateMutex(PRKMUTEX Mutex)
{
    std::lock_guard<std::mutex> g(core().m);
    return Mutex->Header.SignalState;
}

// Waits until the object is signaled or the time is up, then consumes the signal under the lock
// that guards the state, so two threads can't take the same one. A null Timeout sets no deadline.
NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout)
{
    // A time-out of zero tests the object without blocking and is therefore allowed at
    // DISPATCH_LEVEL.
    const bool poll = Timeout && Timeout->QuadPart == 0;
    if (t_irql > APC_LEVEL && !poll)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, reinterpret_cast<ULONG_PTR>(Object), t_irql, 0, 0);
    auto* h = static_cast<DISPATCHER_HEADER*>(Object);
    const int64_t deadline = deadlineOf(Timeout);
    Core& c = core();
    std::unique_lock<std::mutex> lk(c.m);
    auto ready = [h] { return signaled(h); };
    bool ok = ready();
    if (!ok && !poll)
        ok = plat::clock().waitUntil(lk, c.waitCv, deadline, ready);
    if (!ok)
        return STATUS_TIMEOUT;
    satisfy(h);
    return STATUS_SUCCESS;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval)
{
    if (t_irql > APC_LEVEL)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, 0, t_irql, 0, 0);
    const int64_t deadline = deadlineOf(Interval);
    // Nothing else can reach this mutex and variable and the predicate stays false, so only the
    // deadline ends the wait.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(m);
    plat::clock().waitUntil(lk, cv, deadline, [] { return false; });
    return STATUS_SUCCESS;
}

// --- DPCs and timers --------------------------------------------------------

VOID KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext)
{
    *Dpc = {};
    Dpc->Type = DpcObject;
    Dpc->DeferredRoutine = DeferredRoutine;
    Dpc->DeferredContext = DeferredContext;
}

BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2)
{
    if (Dpc->Type != DpcObject || !Dpc->DeferredRoutine)
        KeBugCheckEx(TIMER_OR_DPC_INVALID, 0, reinterpret_cast<ULONG_PTR>(Dpc), 0, 0);
    Core& c = core();
    std::lock_guard<std::mutex> g(c.m);
    // Tested here as well as in queueDpc, which says nothing when it skips a DPC, so that the
    // caller learns its arguments were not taken.
    if (Dpc->DpcData)
        return FALSE;
    c.queueDpc(Dpc, SystemArgument1, SystemArgument2);
    return TRUE;
}

// Withdraws a DPC that has not started. FALSE means that it isn't queued, though its routine may
// still be running; KeFlushQueuedDpcs waits for that.
BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc)
{
    Core& c = core();
    std::lock_guard<std::mutex> g(c.m);
    if (!Dpc->DpcData)
        return FALSE;
    c.queue.erase(std::find(c.queue.begin(), c.queue.end(), Dpc));
    Dpc->DpcData = nullptr;
    return TRUE;
}

VOID KeFlushQueuedDpcs()
{
    // A DPC runs above this level, so the check also stops one from waiting for its own end.
    if (t_irql > PASSIVE_LEVEL)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, 0, t_irql, 0, 0);
    Core& c = core();
    std::unique_lock<std::mutex> lk(c.m);
    c.idleCv.wait(lk, [&] { return c.queue.empty() && c.running == 0; });
}

// The timer must not be set at this point: zeroing it clears Inserted while the list keeps its
// pointer, and the next KeSetTimerEx would add it a second time.
VOID KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type)
{
    std::lock_guard<std::mutex> g(core().m);
    *Timer = {};
    Timer->Header.Type = Type == NotificationTimer ? TimerNotificationObject : TimerSynchronizationObject;
}

VOID KeInitializeTimer(PKTIMER Timer) { KeInitializeTimerEx(Timer, NotificationTimer); }

// Sets the timer or moves one already set, and returns whether it was set. The list keeps the bare
// pointer, so the timer must stay alive until it is cancelled or, if not periodic, has expired.
BOOLEAN KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc)
{
    Core& c = core();
    std::lock_guard<std::mutex> g(c.m);
    const BOOLEAN wasSet = Timer->Header.Inserted;
    if (wasSet)
        c.timers.erase(std::find(c.timers.begin(), c.timers.end(), Timer));
    int64_t due = deadlineOf(&DueTime);
    if (due < 0)
        due = 0;
    Timer->DueTime.QuadPart = static_cast<ULONGLONG>(due);
    // Setting a timer withdraws an earlier signal, so waiters wait for the new due time.
    Timer->Header.SignalState = 0;
    Timer->Header.Inserted = TRUE;
    Timer->Dpc = Dpc;
    Timer->Period = Period;
    c.timers.push_back(Timer);
    ++c.generation;
    // The DPC threads may be asleep with no timer in view, or until a later one, and have to work
    // out their wait anew.
    c.dpcCv.notify_all();
    return wasSet;
}

BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc) { return KeSetTimerEx(Timer, DueTime, 0, Dpc); }

// Takes the timer off the list but leaves its signal state and a DPC that it has already queued,
// which still runs unless removed as well.
BOOLEAN KeCancelTimer(PKTIMER Timer)
{
    Core& c = core();
    std::lock_guard<std::mutex> g(c.m);
    if (!Timer->Header.Inserted)
        return FALSE;
    c.timers.erase(std::find(c.timers.begin(), c.timers.end(), Timer));
    Timer->Header.Inserted = FALSE;
    ++c.generation;
    return TRUE;
}

BOOLEAN KeReadStateTimer(PKTIMER Timer)
{
    std::lock_guard<std::mutex> g(core().m);
    return Timer->Header.SignalState ? TRUE : FALSE;
}

// --- Time -------------------------------------------------------------------

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency)
{
    if (PerformanceFrequency)
        PerformanceFrequency->QuadPart = 10000000;
    LARGE_INTEGER r;
    // One tick is 100 ns, matching the frequency of 10,000,000 per second: 2,000,000 ns reads as
    // 20,000 ticks.
    r.QuadPart = plat::clock().nowNs() / 100;
    return r;
}

// --- Bug checks -------------------------------------------------------------

VOID KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR P1, ULONG_PTR P2, ULONG_PTR P3, ULONG_PTR P4)
{
    // A handler that returns doesn't avert the stop: the message is printed and the process
    // aborts.
    if (auto handler = g_bugCheckHandler.load())
        handler(BugCheckCode, P1, P2, P3, P4);
    std::fprintf(stderr, "*** STOP: 0x%08X (0x%zX, 0x%zX, 0x%zX, 0x%zX)\n", BugCheckCode, size_t(P1), size_t(P2),
                 size_t(P3), size_t(P4));
    std::abort();
}

namespace plat::kernel {

// Goes further than KeFlushQueuedDpcs by also waiting for timers that are already due, so after a
// clock step their DPCs have run on return. Timers due later are not waited for.
void waitForDpcs()
{
    Core& c = core();
    std::unique_lock<std::mutex> lk(c.m);
    c.dpcCv.notify_all();
    // The DPC thread polls a stepped clock, so look again now and then.
    while (!(c.queue.empty() && c.running == 0 && !c.timerDue()))
        c.idleCv.wait_for(lk, std::chrono::milliseconds(1));
}

// A periodic timer counts until it is cancelled, a one-shot timer until it expires.
int setTimerCount()
{
    Core& c = core();
    std::lock_guard<std::mutex> g(c.m);
    return static_cast<int>(c.timers.size());
}

void setBugCheckHandler(BugCheckHandler handler) { g_bugCheckHandler.store(handler); }

void setProcessorCount(int count)
{
    Core& c = core();
    std::lock_guard<std::mutex> g(c.m);
    c.processors = count < 1 ? 1 : count;
    c.addThreads(c.processors);
    // Parked threads compare their index with the new count when they wake; without this they
    // would sleep on until the next DPC or timer.
    c.dpcCv.notify_all();
}

int processorCount()
{
    Core& c = core();
    std::lock_guard<std::mutex> g(c.m);
    return c.processors;
}

} // namespace plat::kernel
