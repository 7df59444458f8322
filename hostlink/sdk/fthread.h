// Worker threads: the base thread object, the ticking worker and its
// manager, and the manager that keeps a unit told that the host extension is
// there (the ready message, once a second).
#pragma once

#include "fstring.h"

#include <windows.h>
#include <memory>

namespace Corvale {

class HWRemoteBase;
class NThreadManager;

class FThread {
public:
    FThread();
    FThread(const FThread&) = delete;
    FThread& operator=(const FThread&) = delete;
    virtual ~FThread();
    // Stores the level (0..5) and applies it to a started thread.
    virtual bool setPriority(int32 level);
    virtual void onNameChanged();
    virtual uint32 run();

    // Creates the thread suspended, applies the stored level and resumes it.
    void launch();
    // Waits at most timeout ms for the thread to end; true when it ended.
    bool join(DWORD timeout);
    // The owner gives the thread object up after a join that timed out: the
    // thread then frees it when it ends. False when the thread had already
    // ended, so that the owner frees it itself.
    bool leaveToEnd();

    int32 level() const { return m_level; }
    bool isRunningFlagSet() const { return m_running != 0; }
    HANDLE handle() const { return m_handle; }
    DWORD threadId() const { return m_threadId; }
    String& name() { return m_name; }

    // Process-wide state of the optional multimedia-scheduling library.
    static int32 avrtHolderCount();
    static bool avrtLoadFailed();

private:
    static DWORD WINAPI threadEntry(LPVOID parameter);

    int32 m_level = 2;
    uint8 m_running = 0;
    String m_name;
    HANDLE m_handle = nullptr;
    DWORD m_threadId = 0;
    volatile LONG m_release = 0; // 0 owned, 1 thread ended, 2 thread frees itself
};

class NThread : public FThread {
public:
    NThread(NThreadManager* manager, int32 interval);
    ~NThread() override;
    uint32 run() override;
    virtual void signalStop();

private:
    NThreadManager* m_manager;
    int32 m_interval; // ms; negative = wait without limit
    HANDLE* m_semaphore = nullptr;
};

class NThreadManager {
public:
    NThreadManager() = default;
    NThreadManager(const NThreadManager&) = delete;
    NThreadManager& operator=(const NThreadManager&) = delete;
    // Stops a thread that still runs.
    virtual ~NThreadManager();
    virtual void onStart();
    virtual void onTick();
    virtual void start(int32 interval);
    virtual void stop(DWORD timeout);

    bool isThreadHeld() const { return m_thread != nullptr; }
    NThread* thread() const { return m_thread; }

protected:
    // True once a worker had to be left running after a stop.
    bool workerLeftRunning() const { return m_workerLeft; }

private:
    NThread* m_thread = nullptr;
    bool m_workerLeft = false;
};

class NLodestarReadyThreadManager : public NThreadManager {
public:
    enum : DWORD { kStopTimeout = 30000 };
    enum : int32 { kReadyInterval = 1000 };

    explicit NLodestarReadyThreadManager(HWRemoteBase* owner) : m_owner(owner) {}
    ~NLodestarReadyThreadManager() override;
    void onStart() override;
    void onTick() override;
    virtual void buildReadyMessage();
    virtual void sendReadyMessage();

    const uint8* readyMessage() const { return m_ready.get(); }

private:
    HWRemoteBase* m_owner;
    // Shared with a send in progress, so a worker left inside the host
    // keeps the message it is sending and frees it when it is done.
    std::shared_ptr<uint8[]> m_ready;
};

} // namespace Corvale
