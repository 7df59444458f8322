/*
 * Turns wakes into dispatches: wake raises a counter under the wait mutex, and run sleeps while it
 * is zero, takes the whole count and calls the input's dispatchMessages once. The running flag has
 * its own mutex and is read only between rounds.
 */
#include "CMIDIThread.h"

#include "CMIDIInput.h"

#include <QMutexLocker>

CMIDIThread::CMIDIThread(CMIDIInput* input) : m_input(input) {}

CMIDIThread::~CMIDIThread()
{
    if (isRunning())
        stop();
}

bool CMIDIThread::keepRunning()
{
    QMutexLocker lock(&m_flagMutex);
    return m_running;
}

void CMIDIThread::wake()
{
    QMutexLocker lock(&m_waitMutex);
    ++m_pending;
    m_wakeCondition.wakeOne();
}

int CMIDIThread::pendingWakes()
{
    QMutexLocker lock(&m_waitMutex);
    return m_pending;
}

void CMIDIThread::stop()
{
    {
        QMutexLocker lock(&m_flagMutex);
        m_running = false;
    }
    // The flag must be false before this wake, or the thread could find it still true and go back
    // to sleep, leaving wait blocked.
    wake();
    wait();
    {
        QMutexLocker lock(&m_waitMutex);
        m_pending = 0;
    }
    QMutexLocker lock(&m_flagMutex);
    // Set again only after the thread has ended; any earlier, the old loop could read true and
    // carry on.
    m_running = true;
}

void CMIDIThread::run()
{
    while (keepRunning()) {
        {
            QMutexLocker lock(&m_waitMutex);
            // A wake that came while the ring was drained, or before this
            // wait, is still counted here.
            while (m_pending == 0)
                m_wakeCondition.wait(&m_waitMutex);
            // Three wakes counted by now lead to a single dispatch.
            m_pending = 0;
        }
        if (m_input)
            m_input->dispatchMessages();
    }
}
