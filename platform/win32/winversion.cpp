/*
 * Answers GetVersionExW from one process-wide record, which setWindowsVersion can replace while
 * the program runs. The fields are atomics, so neither side takes a lock.
 */
#include "windows.h"

#include <atomic>
#include <cstring>

namespace {

struct Version {
    std::atomic<DWORD> major{10}, minor{0}, build{19045}, platform{VER_PLATFORM_WIN32_NT};
};

Version& version()
{
    // Never deleted, so a query made while other statics are being destroyed still finds it.
    static auto* v = new Version;
    return *v;
}

} // namespace

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info)
{
    // The caller must fill in the size before the call, and only the exact size of OSVERSIONINFOW
    // is accepted.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const Version& v = version();
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = v.platform;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

namespace plat::win32 {

void setWindowsVersion(DWORD major, DWORD minor, DWORD build, DWORD platformId)
{
    Version& v = version();
    v.major = major;
    v.minor = minor;
    v.build = build;
    v.platform = platformId;
}

} // namespace plat::win32
