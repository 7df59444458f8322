/*
 * Install checks that answer the installer with one code each: 0 lets it go on, while Fail sends
 * an error message and gives 1603. The administrator check reads the groups in the process token
 * first and looks at the Windows version only after that. The device check walks the USB devices
 * that are present and compares their hardware IDs with the model table, unless a property asks
 * for an INF-only install. No state is kept from one action to the next.
 */
#include "actions.h"
#include "common.h"
#include "devicetable.h"

#include <vector>

using namespace drvsetup;

namespace {

// Administrators among the token's groups. A group held for deny only (a
// filtered token) grants nothing.
bool TokenHasAdministrators(bool* member)
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins))
        return false;
    bool ok = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        DWORD size = 0;
        // The first call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER,
        // which yields the size. Any other outcome leaves ok false, and IsAdmin treats that like a
        // missing membership.
        if (!GetTokenInformation(token, TokenGroups, nullptr, 0, &size) && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            std::vector<unsigned char> buf(size);
            if (GetTokenInformation(token, TokenGroups, buf.data(), size, &size)) {
                const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buf.data());
                *member = false;
                for (DWORD i = 0; i < groups->GroupCount; ++i)
                    if (EqualSid(groups->Groups[i].Sid, admins) &&
                        !(groups->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY))
                        *member = true;
                ok = true;
            }
        }
        CloseHandle(token);
    }
    FreeSid(admins);
    return ok;
}

} // namespace

extern "C" UINT WINAPI IsAdmin(MSIHANDLE install)
{
    bool admin = false;
    if (!TokenHasAdministrators(&admin) || !admin)
        return Fail(install, kNotAdmin);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // Major version 4 is still refused: NT 4.0 fails, 5.0 (Windows 2000) passes.
    if (!GetVersionExW(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion <= 4)
        return Fail(install, kWrongSystem);
    return kSuccess;
}

extern "C" UINT WINAPI IsDevicePresent(MSIHANDLE install)
{
    WCHAR value[2] = {};
    DWORD len = 2;
    const UINT st = MsiGetPropertyW(install, u"INFINSTALL", value, &len);
    // Two characters are enough to tell set from empty: "1" fits with its terminator, a longer
    // value gives ERROR_MORE_DATA.
    if ((st == ERROR_SUCCESS && len > 0) || st == ERROR_MORE_DATA)
        return kSuccess; // an INF-only install needs no device
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return Fail(install, kNoDevice);
    bool found = false;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        auto ids = DeviceHardwareIds(set, &device);
        // Row 0 is a valid match; only -1 means none.
        found = MatchHardwareIds(ids) >= 0;
    }
    SetupDiDestroyDeviceInfoList(set);
    return found ? kSuccess : Fail(install, kNoDevice);
}

extern "C" UINT WINAPI PreventDowngrade(MSIHANDLE install) { return Fail(install, kDowngrade); }

extern "C" UINT WINAPI CleanupInstall(MSIHANDLE) { return kSuccess; }
