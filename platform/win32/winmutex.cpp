#include "windows.h"
#include "winprivate.h"
#include "winsession.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> g_failures{0};

bool takeFailure()
{
    int pending = g_failures.load();
    while (pending > 0 && !g_failures.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending > 0;
}

// A named mutex holds a shared lock on its name's file in the session for
// as long as the object lives; the system drops the lock when the process
// dies. Whoever takes the file's exclusive lock first created the name.
class MutexObject final : public plat::win32::KernelObject {
public:
    ~MutexObject() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // 0, with `existed` telling whether another process held the name; or the
    // error that kept the name from being taken.
    DWORD attach(LPCWSTR name, bool& existed)
    {
        const std::string folder = plat::win32::sessionFolder("objects");
        if (folder.empty())
            return ERROR_ACCESS_DENIED;
        const std::string path = folder + "/" + plat::win32::sessionFileName(name);
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return ERROR_ACCESS_DENIED;
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_len = 1;
        if (::fcntl(m_fd, F_OFD_SETLK, &lock) == 0) {
            existed = false;
            lock.l_type = F_RDLCK; // an atomic downgrade: no one can slip in between
            if (::fcntl(m_fd, F_OFD_SETLK, &lock) == 0)
                return 0;
            return ERROR_ACCESS_DENIED;
        }
        if (errno != EAGAIN && errno != EACCES)
            return ERROR_ACCESS_DENIED;
        existed = true;
        // Another creator holds the exclusive lock only until its downgrade.
        lock.l_type = F_RDLCK;
        while (::fcntl(m_fd, F_OFD_SETLKW, &lock) != 0) {
            if (errno != EINTR)
                return ERROR_ACCESS_DENIED;
        }
        return 0;
    }

private:
    int m_fd = -1;
};

} // namespace

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name)
{
    if (takeFailure()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    bool existed = false;
    DWORD error = 0;
    HANDLE handle = plat::win32::createNamedObject(
        name,
        [&]() -> std::shared_ptr<plat::win32::KernelObject> {
            auto mutex = std::make_shared<MutexObject>();
            if (name && *name) {
                error = mutex->attach(name, existed);
                if (error)
                    return nullptr;
            }
            return mutex;
        },
        [](plat::win32::KernelObject& object) { return dynamic_cast<MutexObject*>(&object) != nullptr; });
    if (!handle) {
        if (error)
            SetLastError(error);
        return nullptr;
    }
    if (existed)
        SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
}

namespace plat::win32 {
void failCreateMutex(int n) { g_failures.store(n > 0 ? n : 0); }
} // namespace plat::win32
