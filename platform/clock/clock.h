// The one clock that every platform stand-in reads (tick counts, Sleep,
// timed waits, kernel timers, multimedia time). The product never sees it;
// tests may install a ManualClock and step it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace plat {

class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds since an arbitrary epoch; never goes backwards.
    virtual int64_t nowNs() const = 0;
    // Waits on cv (lk held on entry and return) until pred() holds or the
    // clock reaches deadlineNs. Returns pred() at the end. A deadline below 0
    // waits without a limit.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                           int64_t deadlineNs, const std::function<bool()>& pred) = 0;
};

// Real monotonic time.
class SystemClock final : public Clock {
public:
    int64_t nowNs() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                   int64_t deadlineNs, const std::function<bool()>& pred) override;
};

// Time that moves only when a test calls advance(). Waiters poll in short
// real slices, so a wake from advance() can never be lost.
class ManualClock final : public Clock {
public:
    explicit ManualClock(int64_t startNs = 0);
    int64_t nowNs() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                   int64_t deadlineNs, const std::function<bool()>& pred) override;
    void advanceNs(int64_t ns);
    void advanceMs(int64_t ms) { advanceNs(ms * 1000000); }
    // Number of threads currently blocked in waitUntil on this clock.
    int waiters() const;

private:
    mutable std::mutex m_mutex;
    int64_t m_now;
    int m_waiters = 0;
};

// The clock in force (a SystemClock unless a test installed another).
Clock& clock();
// Installs c (not owned) or, with nullptr, the system clock again.
void setClock(Clock* c);

// Helpers in milliseconds over clock().
int64_t nowMs();
void sleepMs(int64_t ms);

// RAII: installs a ManualClock for a test's scope.
class ScopedManualClock {
public:
    explicit ScopedManualClock(int64_t startNs = 0) : m_clock(startNs) { setClock(&m_clock); }
    ~ScopedManualClock() { setClock(nullptr); }
    ManualClock& operator*() { return m_clock; }
    ManualClock* operator->() { return &m_clock; }

private:
    ManualClock m_clock;
};

} // namespace plat
