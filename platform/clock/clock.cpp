/*
 * Gives clock(), nowMs and sleepMs one replaceable source of time: the clock passed to setClock,
 * or the steady system clock while that pointer is null. SystemClock leaves waiting to the
 * condition variable, while ManualClock polls the predicate as advanceNs moves its time. Deadlines
 * are absolute nanoseconds and must come from nowNs() of the clock that waits.
 */
#include "clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace plat {

namespace {
// Never destroyed: a loaded library's detach code and threads still running
// at exit wait on it after the static objects are gone. Null: the system's.
std::atomic<Clock*> g_clock{nullptr};

Clock& systemClock()
{
    static SystemClock* c = new SystemClock;
    return *c;
}
} // namespace

int64_t SystemClock::nowNs() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SystemClock::waitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                            int64_t deadlineNs, const std::function<bool()>& pred)
{
    if (deadlineNs < 0) {
        cv.wait(lk, pred);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs));
    return cv.wait_until(lk, deadline, pred);
}

ManualClock::ManualClock(int64_t startNs) : m_now(startNs) {}

int64_t ManualClock::nowNs() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_now;
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                            int64_t deadlineNs, const std::function<bool()>& pred)
{
    {
        // Held for the count alone: nowNs() in the loop locks the same non-recursive mutex.
        std::lock_guard<std::mutex> g(m_mutex);
        ++m_waiters;
    }
    // Tested before the deadline, so a condition that already holds succeeds even when the time
    // has passed.
    bool ok = pred();
    while (!ok && (deadlineNs < 0 || nowNs() < deadlineNs)) {
        cv.wait_for(lk, std::chrono::microseconds(200));
        ok = pred();
    }
    std::lock_guard<std::mutex> g(m_mutex);
    --m_waiters;
    return ok;
}

void ManualClock::advanceNs(int64_t ns)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_now += ns;
}

int ManualClock::waiters() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_waiters;
}

Clock& clock()
{
    Clock* c = g_clock.load();
    return c ? *c : systemClock();
}

void setClock(Clock* c) { g_clock.store(c); }

int64_t nowMs() { return clock().nowNs() / 1000000; }

void sleepMs(int64_t ms)
{
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(m);
    // Fetched once, so the deadline and the wait use the same clock even if setClock runs in
    // between.
    Clock& c = clock();
    // The predicate is never true, so a spurious wake doesn't end the sleep; only the deadline
    // does.
    c.waitUntil(lk, cv, c.nowNs() + ms * 1000000, [] { return false; });
}

} // namespace plat
