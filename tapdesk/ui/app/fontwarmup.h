// Loads the font set-up the first frame needs on a thread of its own while
// the window is built: the font configuration and the list of installed
// fonts, then for each font the first frame draws its resolution, with the
// fallback search for a family that is not installed. All of that is kept
// for the whole process, so the window's first text finds it done. What
// each thread keeps for itself (its font engines) is made again by the
// window's thread; that part is small.
//
// On one processor the thread would only take time from the window, so it
// is not started there. Each step holds the font database alone, so the
// window's thread waits at most for the step under way, which it would
// otherwise have done itself.
#pragma once

#include <QFont>
#include <QList>
#include <QThread>

#include <atomic>
#include <thread>

class CFontWarmUp {
public:
    CFontWarmUp() = default;
    // Finishes the thread (see finish).
    ~CFontWarmUp();
    CFontWarmUp(const CFontWarmUp&) = delete;
    CFontWarmUp& operator=(const CFontWarmUp&) = delete;

    // Starts the thread for these fonts when more than one processor is
    // ours and no thread was started before; answers whether it started.
    // Needs the application object, which must outlive the thread.
    bool start(const QList<QFont>& fonts, int processors = QThread::idealThreadCount());
    // Lets the step under way end, skips the rest and joins the thread.
    // Called before the application object goes.
    void finish();
    // Joins the thread once it has done every step.
    void wait();

    bool started() const { return m_started; }
    // Steps done so far: the font list, then one per font.
    int stepsDone() const { return m_stepsDone.load(std::memory_order_acquire); }

private:
    void run(QList<QFont> fonts);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_stepsDone{0};
    bool m_started = false;
};
