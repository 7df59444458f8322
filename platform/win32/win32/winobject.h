// Kernel objects behind HANDLE values, for the stand-ins that add their own
// waitable objects (threads, mutexes, ...). Product code never includes this.
#pragma once

#include "wintypes.h"

#include <functional>
#include <memory>
#include <mutex>

namespace plat::win32 {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Wait support. Both run with syncMutex() held.
    virtual bool waitable() const { return false; }
    // True when a wait by thread `tid` would be satisfied now.
    virtual bool signalledFor(DWORD tid) const { return false; }
    // Consumes the signal for `tid` (auto-reset events reset, semaphores count
    // down, mutexes take ownership). Returns WAIT_ABANDONED for an abandoned
    // mutex, else WAIT_OBJECT_0.
    virtual DWORD acquire(DWORD tid) { return 0; }
};

// The one lock every waitable object's state lives under, so that
// WaitForMultipleObjects can test and take several objects at once.
std::mutex& syncMutex();
// Wakes all waiters to re-test their objects. Call after a change to an
// object's signalled state, with syncMutex() held or not.
void notifyWaiters();

// Inserts an object into the handle table and returns its new handle.
HANDLE insertObject(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null for a closed/unknown handle.
std::shared_ptr<KernelObject> objectFromHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> objectAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(objectFromHandle(handle));
}

// Named-object namespace, shared by every named kernel object as on Windows.
// With a null or empty name, make() is always called. With a name held by a
// live object: when sameKind(object) a new handle to it is returned and the
// last error is ERROR_ALREADY_EXISTS; otherwise null with ERROR_INVALID_HANDLE.
HANDLE createNamedObject(LPCWSTR name, const std::function<std::shared_ptr<KernelObject>()>& make,
                         const std::function<bool(KernelObject&)>& sameKind);
// Opens a live named object (null and ERROR_FILE_NOT_FOUND if none).
HANDLE openNamedObject(LPCWSTR name, const std::function<bool(KernelObject&)>& sameKind);

} // namespace plat::win32
