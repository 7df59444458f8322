// The device namespace behind CreateFileW and DeviceIoControl.
#include "win32/windevice.h"
#include "win32/winobject.h"
#include "winsession.h"

#include <map>
#include <mutex>
#include <string>

namespace plat::win32 {
namespace {

// The registered devices, the fallback resolver and the pending injected failures, all guarded by
// the one mutex.
struct Namespace {
    std::mutex mutex;
    std::map<std::u16string, DeviceOpener> devices;
    DeviceResolver resolver;
    int failures = 0;
    DWORD failure = ERROR_SUCCESS;
};

// Allocated once and never freed, so it stays usable while other static objects are being
// destroyed at exit.
Namespace& space()
{
    static auto* n = new Namespace;
    return *n;
}

// Ties an opened device to a handle. The shared pointer keeps the DeviceFile alive for as long as
// this object exists.
class DeviceObject final : public KernelObject {
public:
    explicit DeviceObject(std::shared_ptr<DeviceFile> file) : file(std::move(file)) {}
    std::shared_ptr<DeviceFile> file;
};

} // namespace

// Paths are stored under their folded name, the same form CreateFileW and unregisterDevice look
// up. Registering a path again replaces its opener; handles already open keep their DeviceFile.
void registerDevice(std::u16string_view path, DeviceOpener opener)
{
    Namespace& n = space();
    std::lock_guard<std::mutex> g(n.mutex);
    n.devices[foldedName(path)] = std::move(opener);
}

void unregisterDevice(std::u16string_view path)
{
    Namespace& n = space();
    std::lock_guard<std::mutex> g(n.mutex);
    n.devices.erase(foldedName(path));
}

void setDeviceResolver(DeviceResolver resolver)
{
    Namespace& n = space();
    std::lock_guard<std::mutex> g(n.mutex);
    n.resolver = std::move(resolver);
}

// The next count calls that pass argument checking fail with this error. A new call replaces what
// was left of the previous setting, and a count of 0 ends it.
void failDeviceIoControl(int count, DWORD error)
{
    Namespace& n = space();
    std::lock_guard<std::mutex> g(n.mutex);
    n.failures = count;
    n.failure = error;
}

} // namespace plat::win32

using namespace plat::win32;

// Opens existing devices only. A registered opener takes precedence; the resolver is asked just
// for paths nobody registered, and may itself return no opener.
HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD, HANDLE)
{
    if (!fileName || creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Copies are taken under the lock and called after it is released, so an opener can register
    // or open devices itself without deadlocking on the mutex.
    DeviceOpener opener;
    DeviceResolver resolver;
    {
        Namespace& n = space();
        std::lock_guard<std::mutex> g(n.mutex);
        auto it = n.devices.find(foldedName(fileName));
        if (it != n.devices.end())
            opener = it->second;
        else
            resolver = n.resolver;
    }
    // Outside the lock: the resolver may reach into the kernel stand-in.
    if (!opener && resolver)
        opener = resolver(fileName);
    if (!opener) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The error reported if the opener returns no file without setting one of its own.
    DWORD error = ERROR_FILE_NOT_FOUND;
    std::shared_ptr<DeviceFile> file = opener(desiredAccess, shareMode, &error);
    if (!file) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return insertObject(std::make_shared<DeviceObject>(std::move(file)));
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            LPDWORD returned, LPVOID overlapped)
{
    // Cleared first, so every early failure reports zero bytes.
    if (returned)
        *returned = 0;
    auto object = objectAs<DeviceObject>(device);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Only synchronous calls are accepted, and a null buffer must come with size 0.
    if (overlapped || (!in && inSize) || (!out && outSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        Namespace& n = space();
        std::lock_guard<std::mutex> g(n.mutex);
        // Injected failures come before the device is reached, so a failed request has no effect
        // on it.
        if (n.failures > 0) {
            --n.failures;
            SetLastError(n.failure);
            return FALSE;
        }
    }
    DWORD got = 0;
    const DWORD error = object->file->ioControl(code, in, inSize, out, outSize, &got);
    // The device may report more than the buffer holds; the caller is told at most outSize. This
    // is set even when the request fails, so a partial result can be reported with its error.
    if (returned)
        *returned = got > outSize ? outSize : got;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
