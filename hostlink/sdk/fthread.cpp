/*
 * Runs a periodic task on a worker thread and settles who frees the thread object when a stop
 * takes too long. A manager's start creates the worker, which calls back onStart once and onTick
 * after that until its semaphore is signalled. stop signals, waits, and either deletes the thread
 * object or leaves it to the thread itself. The last manager uses this to build a fixed message on
 * the worker and send it to the owner's device at each tick. All thread objects share one lazily
 * loaded library, counted under a mutex.
 */
#include "fthread.h"

#include "hwremotebase.h"

#include <mutex>
#include <new>

namespace Corvale {

namespace {

typedef HANDLE(WINAPI* AvSetMmThreadCharacteristicsProc)(LPCSTR, LPDWORD);
typedef BOOL(WINAPI* AvSetMmThreadPriorityProc)(HANDLE, int);
typedef BOOL(WINAPI* AvRevertMmThreadCharacteristicsProc)(HANDLE);

// The multimedia-scheduling library, held while thread objects exist. A
// thread object may be freed by its own thread, so the state is locked.
struct Avrt {
    std::mutex mutex;
    HMODULE module = nullptr;
    AvSetMmThreadCharacteristicsProc setCharacteristics = nullptr;
    AvSetMmThreadPriorityProc setPriority = nullptr;
    AvRevertMmThreadCharacteristicsProc revert = nullptr;
    int32 holders = 0;
    bool loadFailed = false;
};

template <class F>
F procAs(FARPROC p)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

Avrt& avrt()
{
    static Avrt state;
    return state;
}

const int kPriorityNormalClass[6] = {THREAD_PRIORITY_IDLE,   THREAD_PRIORITY_BELOW_NORMAL,
                                     THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL,
                                     THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL};
const int kPriorityOtherClass[6] = {THREAD_PRIORITY_IDLE,   THREAD_PRIORITY_LOWEST,
                                    THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                    THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_TIME_CRITICAL};

} // namespace

// FThread

FThread::FThread()
{
    m_name.assign("FThread");
    Avrt& a = avrt();
    std::lock_guard<std::mutex> g(a.mutex);
    // The first thread object loads the library, and a later one loads it again if the last holder
    // has freed it. After a failed load no further attempt is made and no holder is counted, which
    // is why the destructor tests the module before it counts down.
    if (!a.module && !a.loadFailed) {
        a.module = LoadLibraryA("avrt.dll");
        if (a.module) {
            a.setCharacteristics =
                procAs<AvSetMmThreadCharacteristicsProc>(GetProcAddress(a.module, "AvSetMmThreadCharacteristicsA"));
            a.setPriority = procAs<AvSetMmThreadPriorityProc>(GetProcAddress(a.module, "AvSetMmThreadPriority"));
            a.revert =
                procAs<AvRevertMmThreadCharacteristicsProc>(GetProcAddress(a.module, "AvRevertMmThreadCharacteristics"));
        } else {
            a.loadFailed = true;
        }
    }
    if (a.module)
        ++a.holders;
}

FThread::~FThread()
{
    if (m_handle)
        CloseHandle(m_handle);
    Avrt& a = avrt();
    std::lock_guard<std::mutex> g(a.mutex);
    if (a.module && --a.holders == 0) {
        a.setCharacteristics = nullptr;
        a.setPriority = nullptr;
        a.revert = nullptr;
        FreeLibrary(a.module);
        a.module = nullptr;
    }
}

int32 FThread::avrtHolderCount()
{
    std::lock_guard<std::mutex> g(avrt().mutex);
    return avrt().holders;
}

bool FThread::avrtLoadFailed()
{
    std::lock_guard<std::mutex> g(avrt().mutex);
    return avrt().loadFailed;
}

bool FThread::setPriority(int32 level)
{
    m_level = level;
    if (!m_handle)
        return true;
    if (level < 0 || level > 5)
        return false;
    // The same level maps one notch lower outside the normal priority class: level 3 is above
    // normal in the normal class but normal in any other.
    const bool normalClass = GetPriorityClass(GetCurrentProcess()) == NORMAL_PRIORITY_CLASS;
    return SetThreadPriority(m_handle, normalClass ? kPriorityNormalClass[level] : kPriorityOtherClass[level]) !=
           FALSE;
}

void FThread::onNameChanged() {}

uint32 FThread::run() { return 0; }

void FThread::launch()
{
    setPriority(2); // only stored: there is no thread yet
    m_running = 1;
    // Starting suspended makes sure that the handle and thread ID are stored before threadEntry
    // reads them. If creation fails the handle stays null, and join then reports the thread as
    // ended at once.
    m_handle = CreateThread(nullptr, 0, &FThread::threadEntry, this, CREATE_SUSPENDED, &m_threadId);
    setPriority(m_level);
    if (m_handle)
        ResumeThread(m_handle);
}

bool FThread::join(DWORD timeout)
{
    if (!m_running || !m_handle)
        return true;
    return WaitForSingleObject(m_handle, timeout) == WAIT_OBJECT_0;
}

// Owner and thread both try to change m_release from 0, and only the first succeeds. If the owner
// sets 2, the thread deletes the object at its end; if the thread has set 1, this returns false
// and the owner deletes it. The thread must not touch the object after setting 1.
bool FThread::leaveToEnd() { return InterlockedCompareExchange(&m_release, 2, 0) == 0; }

DWORD WINAPI FThread::threadEntry(LPVOID parameter)
{
    auto* self = static_cast<FThread*>(parameter);
    CoInitialize(nullptr);
    const char8* name = self->m_name.text8();
    if (name && *name) {
        // Names the thread for a debugger; the handler continues execution.
        const ULONG_PTR info[4] = {0x1000, reinterpret_cast<ULONG_PTR>(name), self->m_threadId, 0};
        RaiseException(MS_VC_THREAD_NAME_EXCEPTION, 0, 4, info);
    }
    const DWORD result = self->run();
    CoUninitialize();
    // An owner that stopped waiting has handed the object to this thread.
    if (InterlockedCompareExchange(&self->m_release, 1, 0) == 2)
        delete self;
    return result;
}

// NThread

NThread::NThread(NThreadManager* manager, int32 interval) : m_manager(manager), m_interval(interval)
{
    m_semaphore = new (std::nothrow) HANDLE(nullptr);
    // The count starts at 0, so the worker's wait blocks until signalStop. If creation fails the
    // pointer is reset to null, and run then ends without calling the manager.
    if (m_semaphore)
        *m_semaphore = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
    if (m_semaphore && !*m_semaphore) {
        delete m_semaphore;
        m_semaphore = nullptr;
    }
}

NThread::~NThread()
{
    if (m_semaphore) {
        CloseHandle(*m_semaphore);
        delete m_semaphore;
    }
}

uint32 NThread::run()
{
    if (!m_semaphore || !*m_semaphore)
        return 0;
    m_manager->onStart();
    const DWORD wait = m_interval < 0 ? INFINITE : DWORD(m_interval);
    // The tick comes before the wait, so the first one is immediate, and the period is the
    // interval plus the time the tick takes. A negative interval gives a single tick and then a
    // wait for the stop.
    for (;;) {
        m_manager->onTick();
        if (WaitForSingleObject(*m_semaphore, wait) != WAIT_TIMEOUT)
            break; // stop signalled, or the wait failed
    }
    return 0;
}

void NThread::signalStop()
{
    // The semaphore keeps the count, so a stop signalled during a tick is not lost: the next wait
    // returns at once.
    if (m_semaphore)
        ReleaseSemaphore(*m_semaphore, 1, nullptr);
}

// NThreadManager

NThreadManager::~NThreadManager() { stop(NLodestarReadyThreadManager::kStopTimeout); }

void NThreadManager::onStart() {}
void NThreadManager::onTick() {}

void NThreadManager::start(int32 interval)
{
    // A second start is ignored, and its interval with it, until stop has cleared the pointer.
    if (m_thread)
        return;
    try {
        m_thread = new NThread(this, interval);
        m_thread->launch();
    } catch (...) {
        // Keep whatever was made; stop cleans it up.
    }
}

void NThreadManager::stop(DWORD timeout)
{
    if (!m_thread)
        return;
    NThread* thread = m_thread;
    // Cleared first, so that the base destructor's stop does nothing after a derived destructor
    // has already stopped the worker.
    m_thread = nullptr;
    thread->signalStop();
    if (thread->join(timeout) || !thread->leaveToEnd())
        delete thread;
    else
        m_workerLeft = true; // it frees itself when it ends
}

// NLodestarReadyThreadManager

NLodestarReadyThreadManager::~NLodestarReadyThreadManager()
{
    // Stop before the message goes away; a worker left running holds its own
    // reference to it while it is still inside a send.
    stop(kStopTimeout);
}

void NLodestarReadyThreadManager::onStart() { buildReadyMessage(); }

void NLodestarReadyThreadManager::onTick() { sendReadyMessage(); }

void NLodestarReadyThreadManager::buildReadyMessage()
{
    // Built once and kept over a restart. If memory runs out it stays null and the ticks send
    // nothing; the next start tries again.
    if (m_ready)
        return;
    static const uint8 kReady[8] = {0xF0, 0x43, 0x10, 0x3E, 0x18, 0x00, 0x01, 0xF7};
    uint8* ready = new (std::nothrow) uint8[8];
    if (!ready)
        return;
    for (int i = 0; i < 8; ++i)
        ready[i] = kReady[i];
    try {
        m_ready.reset(ready);
    } catch (...) {
        // reset deletes the buffer when it cannot share it
    }
}

void NLodestarReadyThreadManager::sendReadyMessage()
{
    // Nothing to send to until the host has attached its device object.
    IHostDevice* device = m_owner ? m_owner->hostDevice() : nullptr;
    // The copy must be taken before the send, because the manager may be destroyed while the
    // worker is still inside sendSysEx.
    const std::shared_ptr<uint8[]> ready = m_ready;
    if (device && ready)
        device->sendSysEx(ready.get());
}

} // namespace Corvale
