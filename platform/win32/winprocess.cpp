/*
 * Opens other processes, reads their memory and reports their image path on top of /proc and
 * process_vm_readv. OpenProcess stores the pid, its start time and the requested rights in a
 * ProcessObject in the handle table; the other two calls fetch it back by handle and check those
 * rights. A read of another process tries readDirect first and falls back to the function from
 * senderMemoryReader when the system refuses. Two atomics let callers switch off the direct path
 * and force a number of open failures.
 */
#include "windows.h"
#include "winprivate.h"
#include "winsession.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {

std::atomic<bool> g_directReads{true};
std::atomic<int> g_openFailures{0};

// Uses up one forced failure, if there is one. A failed exchange reloads pending, so when another
// thread takes the last one the loop ends at 0 and this call reports false. With a count of 2, the
// next two calls return true and the third returns false.
bool takeOpenFailure()
{
    int pending = g_openFailures.load();
    while (pending > 0 && !g_openFailures.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending > 0;
}

class ProcessObject final : public plat::win32::KernelObject {
public:
    ProcessObject(DWORD pid, uint64_t startTime, DWORD access) : pid(pid), startTime(startTime), access(access) {}
    // A pid can be reused after its process exits, so the start time has to match as well.
    bool alive() const { return plat::win32::processStartTime(pid) == startTime; }

    const DWORD pid;
    const uint64_t startTime;
    const DWORD access;
};

enum class Direct { Done, Refused, Gone };

// Straight from the other process; Refused where the system does not allow it.
Direct readDirect(DWORD pid, uint64_t address, void* buffer, size_t size, size_t& done)
{
    // A call may return fewer bytes than asked, so the loop continues from done. If 4096 of 6000
    // bytes arrive, the next call asks for 1904 bytes at address + 4096.
    while (done < size) {
        iovec local{static_cast<char*>(buffer) + done, size - done};
        iovec remote{reinterpret_cast<void*>(address + done), size - done};
        const ssize_t n = ::process_vm_readv(pid_t(pid), &local, 1, &remote, 1, 0);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Refused is reported only while nothing has been read, so the fallback reader starts with
        // done at 0. After some progress the short count is returned instead.
        if (n < 0 && (errno == EPERM || errno == ENOSYS))
            return done ? Direct::Done : Direct::Refused;
        if (n < 0 && errno == ESRCH)
            return Direct::Gone;
        break; // EFAULT: the rest of the range is not mapped
    }
    return Direct::Done;
}

} // namespace

HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    if (takeOpenFailure()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // A start time of 0 is taken as no such process. Existence is checked before ownership, so a
    // missing pid gives ERROR_INVALID_PARAMETER and another user's process gives
    // ERROR_ACCESS_DENIED.
    const uint64_t start = plat::win32::processStartTime(processId);
    struct stat st{};
    if (!start || ::stat(("/proc/" + std::to_string(processId)).c_str(), &st) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (st.st_uid != ::geteuid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HANDLE handle = plat::win32::insertObject(std::make_shared<ProcessObject>(processId, start, desiredAccess));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI ReadProcessMemory(HANDLE process, LPCVOID baseAddress, LPVOID buffer, SIZE_T size, SIZE_T* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    auto target = plat::win32::objectAs<ProcessObject>(process);
    if (!target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(target->access & PROCESS_VM_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // An empty read succeeds before the buffer is looked at, so a null buffer is accepted here.
    if (size == 0)
        return TRUE;
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t address = reinterpret_cast<uint64_t>(baseAddress);
    size_t done = 0;
    if (target->pid == DWORD(::getpid())) {
        done = plat::win32::readOwnMemory(address, buffer, size);
    } else {
        // Checked before the read so that a process which has since taken over the pid is not read
        // in its place.
        if (!target->alive()) {
            SetLastError(ERROR_PARTIAL_COPY);
            return FALSE;
        }
        // Starting at Refused sends the read to the fallback when direct reads are switched off.
        Direct result = Direct::Refused;
        if (g_directReads.load())
            result = readDirect(target->pid, address, buffer, size, done);
        if (result == Direct::Gone) {
            SetLastError(ERROR_PARTIAL_COPY);
            return FALSE;
        }
        if (result == Direct::Refused) {
            auto reader = plat::win32::senderMemoryReader();
            if (!reader || !reader(target->pid, address, buffer, size, &done)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
        }
    }
    if (bytesRead)
        *bytesRead = done;
    // A short read fails, yet the bytes copied so far stay in the buffer and bytesRead holds their
    // number.
    if (done < size) {
        SetLastError(ERROR_PARTIAL_COPY);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, PDWORD size)
{
    auto target = plat::win32::objectAs<ProcessObject>(process);
    if (!target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(target->access & PROCESS_QUERY_LIMITED_INFORMATION) || !target->alive()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (flags != 0 || !size || !exeName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char link[4096];
    // readlink does not terminate its result, so the string is built from the returned length n.
    const ssize_t n = ::readlink(("/proc/" + std::to_string(target->pid) + "/exe").c_str(), link, sizeof link - 1);
    if (n <= 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const std::u16string path = plat::win32::windowsPathFrom(std::string(link, size_t(n)));
    // On entry *size counts characters with room for the NUL; on success it excludes it. A path of
    // 10 characters needs at least 11 and reports 10. When the buffer is too small, *size stays
    // unchanged.
    if (path.size() + 1 > *size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    path.copy(exeName, path.size());
    exeName[path.size()] = 0;
    *size = DWORD(path.size());
    return TRUE;
}

namespace plat::win32 {
void setDirectProcessReads(bool allowed) { g_directReads.store(allowed); }
void failOpenProcess(int n) { g_openFailures.store(n > 0 ? n : 0); }
} // namespace plat::win32
