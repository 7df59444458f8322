// Loads the font set-up the first frame needs on a thread of its own while
// the window is built: the font configuration and the list of installed
// fonts, then for each font the first frame draws its resolution, with the
// fallback search for a family that is not installed. All of that is kept
// for the whole process, so the window's first text finds it done. What
// each thread keeps for itself (its font engines) is made again by the
// window's thread; that part is small.
//
// On one processor the thread would only take time from the window, so it
// is not started there. It is started before the application object and
// waits for it, so that the thread's own start overlaps the application's.
// Each step holds the font database alone, so the window's thread waits at
// most for the step under way, which it would otherwise have done itself.
#pragma once

#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CFontWarmUp {
public:
    CFontWarmUp() = default;
    // Finishes the thread (see finish).
    ~CFontWarmUp();
    CFontWarmUp(const CFontWarmUp&) = delete;
    CFontWarmUp& operator=(const CFontWarmUp&) = delete;

    // Starts the thread for the interface fonts of these families when more
    // than one processor is ours and no thread was started before; answers
    // whether it started. The thread does nothing before begin().
    bool start(const QStringList& families, int processors = QThread::idealThreadCount());
    // The application object exists: the thread goes to work. The
    // application object must then outlive the thread (see finish).
    void begin();
    // Lets the step under way end, skips the rest and joins the thread.
    // Called before the application object goes.
    void finish();
    // Lets the thread begin and joins it once it has done every step.
    void wait();
    // Started and not joined yet.
    bool running() const { return m_thread.joinable(); }

    bool started() const { return m_started; }
    // Steps done so far: the font list, then one per font.
    int stepsDone() const { return m_stepsDone.load(std::memory_order_acquire); }

private:
    void run(QStringList families);

    std::thread m_thread;
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    bool m_begun = false; // under m_gateMutex
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_stepsDone{0};
    bool m_started = false;
};
