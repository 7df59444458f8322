// Waiting in tests: for a condition on other threads, and for one that
// needs the Qt event loop to run (queued signals, timers).
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace testsupport {

// Waits up to ms real milliseconds for pred().
template <typename Pred>
bool waitFor(Pred pred, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Events, and the deletions that closed widgets asked for.
inline void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The same as waitFor, pumping the thread's events while it waits.
template <typename Pred>
bool pumpUntil(Pred pred, int ms = 5000)
{
    return waitFor(
        [&] {
            pump();
            return pred();
        },
        ms);
}

} // namespace testsupport
