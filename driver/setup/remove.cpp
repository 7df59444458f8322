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
    ForgetRebootRequestAfterRestart();
    const UINT result = RemoveDriverDevices();
    DeleteValue(kStateKey, u"InstalledDirectory");
    // The rerun goes with its list: a later fresh install must not take it.
    DeleteValue(kRunOnceKey, kRunOnceValue);
    DeleteValue(kStateKey, u"Argument");
    return result;
}

namespace {

bool ReadState(const WCHAR* name, std::u16string* text)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const bool ok = ReadString(key, name, 0xFFFF, text);
    RegCloseKey(key);
    return ok;
}

void WriteState(const WCHAR* name, const std::u16string& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    WriteString(key, name, text);
    RegCloseKey(key);
}

} // namespace

extern "C" UINT WINAPI UpdateKernelDriver(MSIHANDLE install)
{
    // The removal forgets the package's folder and a saved argument list,
    // which the installation that follows needs when it is the rerun after a
    // restart: keep them across. Before that restart the list is not this
    // run's and goes.
    std::u16string directory, argument;
    const bool hadDirectory = ReadState(u"InstalledDirectory", &directory);
    const bool hadArgument = !RerunPending() && ReadState(u"Argument", &argument);
    const UINT result = Uninstall(install);
    if (result != kSuccess)
        return result;
    if (hadDirectory)
        WriteState(u"InstalledDirectory", directory);
    if (hadArgument)
        WriteState(u"Argument", argument);
    return InstallKernelDriver(install);
}
