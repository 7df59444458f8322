// The dispatch thread of one input port: sleeps until the input callback
// wakes it, then drains the port's ring into its receiver.
#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

class CMIDIInput;

class CMIDIThread : public QThread {
public:
    explicit CMIDIThread(CMIDIInput* input);
    ~CMIDIThread() override;

    // Safe from any thread, also before the thread runs; never lost.
    void wake();
    // Ends the thread and waits for it; a later start runs it anew.
    void stop();
    // Wakes the thread has not taken yet.
    int pendingWakes();

protected:
    void run() override;

private:
    bool keepRunning();

    CMIDIInput* m_input;
    QWaitCondition m_wakeCondition;
    bool m_running = true;
    QMutex m_waitMutex;
    QMutex m_flagMutex;
    // Wakes not yet taken by the thread; guarded by m_waitMutex.
    int m_pending = 0;
};
