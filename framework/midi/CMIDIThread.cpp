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
    wake();
    wait();
    {
        QMutexLocker lock(&m_waitMutex);
        m_pending = 0;
    }
    QMutexLocker lock(&m_flagMutex);
    m_running = true;
}

void CMIDIThread::run()
{
    while (keepRunning()) {
        // In a stream the next record usually follows within microseconds:
        // look for it a little while before going to sleep, so a steady
        // stream is not paid for with a sleep and a wake per message.
        for (int i = 0; i < SpinRounds && m_pending.load(std::memory_order_relaxed) == 0; ++i)
            QThread::yieldCurrentThread();
        {
            QMutexLocker lock(&m_waitMutex);
            // A wake that came while the ring was drained, or before this
            // wait, is still counted here.
            while (m_pending == 0)
                m_wakeCondition.wait(&m_waitMutex);
            m_pending = 0;
        }
        if (m_input)
            m_input->dispatchMessages();
    }
}
