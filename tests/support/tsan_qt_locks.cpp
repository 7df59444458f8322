// ThreadSanitizer build only. Qt's library is not built with the sanitizer:
// its inline QMutex code tells the sanitizer about locks, but the recursive
// mutex, the wait condition's release and retake of its mutex, and the end
// of a QThread that QThread::wait() learns of happen inside the library,
// unseen. Without this the sanitizer reports every wait-condition hand-over
// as a double lock, everything guarded by a recursive mutex as a race, and
// every object a finished thread used as racing with its deletion. These
// definitions take the library's place (the test programs export them),
// announce the operations, and call the library's own code.
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

namespace {

template <typename F>
F real(const char* symbol)
{
    static_assert(sizeof(F) == sizeof(void*));
    void* address = ::dlsym(RTLD_NEXT, symbol);
    if (!address)
        __builtin_trap();
    F f;
    __builtin_memcpy(&f, &address, sizeof f);
    return f;
}

void released(void* mutex)
{
    __tsan_mutex_pre_unlock(mutex, 0);
    __tsan_mutex_post_unlock(mutex, 0);
}

void retaken(void* mutex)
{
    __tsan_mutex_pre_lock(mutex, 0);
    __tsan_mutex_post_lock(mutex, 0, 0);
}

} // namespace

bool QRecursiveMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    using Fn = bool (*)(QRecursiveMutex*, int);
    static const Fn library = real<Fn>("_ZN15QRecursiveMutex7tryLockEi");
    const unsigned flags = __tsan_mutex_write_reentrant | (timeout < 0 ? 0u : unsigned(__tsan_mutex_try_lock));
    __tsan_mutex_pre_lock(this, flags);
    const bool locked = library(this, timeout);
    __tsan_mutex_post_lock(this, locked ? flags : flags | __tsan_mutex_try_lock_failed, 0);
    return locked;
}

void QRecursiveMutex::unlock() noexcept
{
    using Fn = void (*)(QRecursiveMutex*);
    static const Fn library = real<Fn>("_ZN15QRecursiveMutex6unlockEv");
    __tsan_mutex_pre_unlock(this, 0);
    library(this);
    __tsan_mutex_post_unlock(this, 0);
}

bool QWaitCondition::wait(QMutex* lockedMutex, QDeadlineTimer deadline)
{
    using Fn = bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer);
    static const Fn library = real<Fn>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    released(lockedMutex);
    const bool woken = library(this, lockedMutex, deadline);
    retaken(lockedMutex);
    return woken;
}

bool QWaitCondition::wait(QMutex* lockedMutex, unsigned long time)
{
    using Fn = bool (*)(QWaitCondition*, QMutex*, unsigned long);
    static const Fn library = real<Fn>("_ZN14QWaitCondition4waitEP6QMutexm");
    released(lockedMutex);
    const bool woken = library(this, lockedMutex, time);
    retaken(lockedMutex);
    return woken;
}

void QThread::start(QThread::Priority priority)
{
    using Fn = void (*)(QThread*, QThread::Priority);
    static const Fn library = real<Fn>("_ZN7QThread5startENS_8PriorityE");
    // Runs on the ending thread, after run(): all it did is released here.
    if (!property("vrxTsanEnd").toBool()) {
        setProperty("vrxTsanEnd", true);
        QObject::connect(this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    }
    library(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    using Fn = bool (*)(QThread*, QDeadlineTimer);
    static const Fn library = real<Fn>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = library(this, deadline);
    if (ended)
        __tsan_acquire(this);
    return ended;
}
