#include "actions.h"
#include "common.h"
#include "devicetable.h"

using namespace drvsetup;

namespace {

UINT RemoveDriverDevices()
{
    HMODULE setupapi = nullptr;
    const SetupUninstallOEMInfWFn uninstallInf = LoadUninstallOemInf(&setupapi);
    HDEVINFO all = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
    if (all == INVALID_HANDLE_VALUE) {
        if (setupapi)
            FreeLibrary(setupapi);
        return kSuccess;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(all, i, &device); ++i) {
        auto ids = DeviceHardwareIds(all, &device);
        if (MatchHardwareIds(ids) < 0)
            continue;
        // Ours ("WIREKRN" covers "WIREKRNW" too) or never installed; another
        // driver's device stays.
        std::u16string service;
        if (DeviceServiceName(all, &device, &service) && service.find(u"WIREKRN") == std::u16string::npos)
            continue;
        std::u16string inf;
        if (DeviceOemInf(all, &device, &inf))
            RemoveOemInf(uninstallInf, inf);
        RemoveDevice(all, &device);
    }
    SetupDiDestroyDeviceInfoList(all);

    const WCHAR* const services[] = {u"WIREKRN", u"WIREKRNW"};
    const WCHAR* const files[] = {u"wirekrn.sys", u"wiremm.cpl", u"wirekrnw.sys", u"wiremmw.cpl"};
    const WCHAR* const folders[] = {u"drivers", nullptr, u"drivers", nullptr};
    RemoveServicesAndFiles(files, folders, services, 2, 4);
    UninstallOemInfs();
    if (setupapi)
        FreeLibrary(setupapi);
    return kSuccess;
}

void DeleteValue(const WCHAR* keyPath, const WCHAR* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, value);
    RegCloseKey(key);
}

} // namespace

extern "C" UINT WINAPI Uninstall(MSIHANDLE)
{
    const UINT result = RemoveDriverDevices();
    DeleteValue(kStateKey, u"InstalledDirectory");
    DeleteValue(kRunOnceKey, kRunOnceValue);
    return result;
}

namespace {

bool ReadInstalledDirectory(std::u16string* dir)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const bool ok = ReadString(key, u"InstalledDirectory", 0xFFFF, dir);
    RegCloseKey(key);
    return ok;
}

void WriteInstalledDirectory(const std::u16string& dir)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    WriteString(key, u"InstalledDirectory", dir);
    RegCloseKey(key);
}

} // namespace

extern "C" UINT WINAPI UpdateKernelDriver(MSIHANDLE install)
{
    // The removal forgets the package's folder, which the installation that
    // follows needs when it runs from a saved argument list (a rerun after
    // a restart): keep it across.
    std::u16string directory;
    const bool hadDirectory = ReadInstalledDirectory(&directory);
    const UINT result = Uninstall(install);
    if (result != kSuccess)
        return result;
    if (hadDirectory)
        WriteInstalledDirectory(directory);
    return InstallKernelDriver(install);
}
