/*
 * Keeps a table of services in memory and answers the Win32 service calls from it. A caller opens
 * the manager, then a service, and passes that handle to ControlService, DeleteService or
 * ChangeServiceConfigW, which check it through serviceOf. The functions in plat::win32 fill, query
 * and reset the same table. One mutex guards the services, the open handles and the failure
 * counter, and the helpers taking a Services reference expect it to be held already. A deleted
 * service is only marked at first and leaves the table later.
 */
#include "windows.h"

#include "registry/store.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace {

// Makes the map key. Lookups and inserts by service name must pass through here, or names
// differing only in case would become separate services.
std::u16string folded(std::u16string_view s) { return plat::registry::asciiUpper(s); }

struct Service {
    bool running = true;
    bool stoppable = true;
    bool markedForDelete = false;
    // Open service handles on this entry: raised by OpenServiceW, lowered by CloseServiceHandle.
    // It keeps a marked service in the table while it is above zero.
    int handles = 0;
};

// What an SC_HANDLE points to, allocated by the two open calls and freed by CloseServiceHandle.
// Both open calls fill it by position, so the order of the fields matters.
struct ScHandle {
    bool manager = false;
    DWORD access = 0;
    std::u16string name; // folded service name
};

struct Services {
    std::mutex mutex;
    std::map<std::u16string, Service> services; // by folded name
    std::set<ScHandle*> handles;
    int failManager = 0;
};

Services& services()
{
    // Never destroyed, so calls made while static objects are being torn down still find the table
    // and its mutex.
    static auto* s = new Services;
    return *s;
}

// The open service behind a handle, with the lock held; null with the
// last error set.
Service* serviceOf(Services& s, SC_HANDLE h, ScHandle** out = nullptr)
{
    auto* sh = reinterpret_cast<ScHandle*>(h);
    // The set is searched by pointer value before the pointer is followed, so a closed or foreign
    // handle is refused without reading its memory. Keep this order.
    if (!s.handles.count(sh) || sh->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto it = s.services.find(sh->name);
    // A handle can outlive its service, since restartServices and clearServices remove entries
    // without touching the open handles.
    if (it == s.services.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (out)
        *out = sh;
    return &it->second;
}

// An open service the handle may change with `right` and that is not marked
// for deletion yet; null with the last error set.
Service* changeableService(Services& s, SC_HANDLE handle, DWORD right)
{
    ScHandle* h = nullptr;
    Service* svc = serviceOf(s, handle, &h);
    if (!svc)
        return nullptr;
    // Access is the mask asked for when the handle was opened. OpenServiceW does not judge it; a
    // missing right shows up only here or in ControlService.
    if (!(h->access & right)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (svc->markedForDelete) {
        SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
        return nullptr;
    }
    return svc;
}

// Removes a service once it is marked, stopped and without open handles. A marked service that is
// still running when its last handle closes stays until restartServices or clearServices.
void dropIfGone(Services& s, const std::u16string& name)
{
    auto it = s.services.find(name);
    if (it != s.services.end() && it->second.markedForDelete && !it->second.running && it->second.handles == 0)
        s.services.erase(it);
}

} // namespace

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR machineName, LPCWSTR, DWORD desiredAccess)
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    // Only the local machine is served: null or an empty name passes. This comes before the
    // failure counter, so a refused machine name does not use up a planned failure.
    if (machineName && *machineName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (s.failManager > 0) {
        --s.failManager;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* h = new ScHandle{true, desiredAccess, {}};
    s.handles.insert(h);
    return reinterpret_cast<SC_HANDLE>(h);
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess)
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    auto* m = reinterpret_cast<ScHandle*>(manager);
    if (!s.handles.count(m) || !m->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!serviceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string name = folded(serviceName);
    auto it = s.services.find(name);
    if (it == s.services.end()) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    // Paired with the decrement in CloseServiceHandle. A service marked for deletion can still be
    // opened, and that delays its removal.
    ++it->second.handles;
    auto* h = new ScHandle{false, desiredAccess, name};
    s.handles.insert(h);
    return reinterpret_cast<SC_HANDLE>(h);
}

BOOL WINAPI ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status)
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    ScHandle* h = nullptr;
    Service* svc = serviceOf(s, service, &h);
    if (!svc)
        return FALSE;
    if (control != SERVICE_CONTROL_STOP || !status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The mark for deletion is not checked in this function, so a marked service can still be
    // stopped, which it needs before dropIfGone will remove it.
    if (!(h->access & SERVICE_STOP)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *status = SERVICE_STATUS{SERVICE_KERNEL_DRIVER, svc->running ? SERVICE_RUNNING : SERVICE_STOPPED, 0, 0, 0, 0, 0};
    // The status is already filled in, so the caller can read the state even when this or the next
    // check fails.
    if (!svc->running) {
        SetLastError(ERROR_SERVICE_NOT_ACTIVE);
        return FALSE;
    }
    if (!svc->stoppable) {
        SetLastError(ERROR_INVALID_SERVICE_CONTROL);
        return FALSE;
    }
    svc->running = false;
    status->dwCurrentState = SERVICE_STOPPED;
    return TRUE;
}

BOOL WINAPI DeleteService(SC_HANDLE service)
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    Service* svc = changeableService(s, service, DELETE);
    if (!svc)
        return FALSE;
    // The entry stays for now, because the caller's own handle still counts on it;
    // CloseServiceHandle does the removal. A second delete fails with
    // ERROR_SERVICE_MARKED_FOR_DELETE.
    svc->markedForDelete = true;
    return TRUE;
}

// Stores none of the new settings. The answer only tells whether the handle has
// SERVICE_CHANGE_CONFIG and the service is not marked for deletion.
BOOL WINAPI ChangeServiceConfigW(SC_HANDLE service, DWORD, DWORD, DWORD, LPCWSTR, LPCWSTR, LPDWORD, LPCWSTR,
                                 LPCWSTR, LPCWSTR, LPCWSTR)
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    return changeableService(s, service, SERVICE_CHANGE_CONFIG) ? TRUE : FALSE;
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle)
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    auto* h = reinterpret_cast<ScHandle*>(handle);
    // Erasing first makes the close happen once: a second close of the same handle finds nothing
    // and fails before the delete below.
    if (!s.handles.erase(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!h->manager) {
        auto it = s.services.find(h->name);
        if (it != s.services.end()) {
            --it->second.handles;
            dropIfGone(s, h->name);
        }
    }
    delete h;
    return TRUE;
}

namespace plat::win32 {

void installService(const std::u16string& name, bool running, bool stoppable)
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    // An existing entry is reused, so its handle count survives and handles already open on it
    // stay usable.
    Service& svc = s.services[folded(name)];
    svc.running = running;
    svc.stoppable = stoppable;
    svc.markedForDelete = false;
}

bool serviceExists(const std::u16string& name)
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.services.count(folded(name)) != 0;
}

bool serviceRunning(const std::u16string& name)
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.services.find(folded(name));
    return it != s.services.end() && it->second.running;
}

bool serviceMarkedForDelete(const std::u16string& name)
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.services.find(folded(name));
    return it != s.services.end() && it->second.markedForDelete;
}

// Acts as a reboot does on the table: services marked for deletion disappear, even with handles
// open, and the others run again, including those that were stopped.
void restartServices()
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    for (auto it = s.services.begin(); it != s.services.end();) {
        if (it->second.markedForDelete) {
            it = s.services.erase(it);
        } else {
            it->second.running = true;
            ++it;
        }
    }
}

void clearServices()
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    // Open handles stay in the set, so they can still be closed, but service calls on them fail
    // with ERROR_INVALID_HANDLE.
    s.services.clear();
    s.failManager = 0;
}

// The next n calls of OpenSCManagerW for the local machine fail with ERROR_ACCESS_DENIED; zero or
// less turns this off.
void failOpenSCManager(int n)
{
    Services& s = services();
    std::lock_guard<std::mutex> g(s.mutex);
    s.failManager = n;
}

} // namespace plat::win32
