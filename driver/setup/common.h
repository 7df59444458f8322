// What every custom action shares: the result convention, the installer
// messages, the state key and the routines that clean up after a run.
#pragma once

#include <msi.h>
#include <setupapi.h>
#include <windows.h>

#include <string>
#include <vector>

namespace drvsetup {

constexpr UINT kSuccess = ERROR_SUCCESS;
constexpr UINT kFailure = ERROR_INSTALL_FAILURE;

enum ErrorNumber : int {
    kNoDevice = 25001,
    kNotAdmin = 25003,
    kWrongSystem = 25004,
    kNoSource = 25005,
    kDowngrade = 25008,
    kNoMidiSlot = 25009,
};

extern const WCHAR kStateKey[];   // below HKEY_LOCAL_MACHINE
extern const WCHAR kRunOnceKey[]; // below HKEY_LOCAL_MACHINE
extern const WCHAR kRunOnceValue[];

// Sends the error number as a one-field record.
void SendError(MSIHANDLE install, int number, INSTALLMESSAGE type = INSTALLMESSAGE_ERROR);
// Sends the error and gives 1603.
UINT Fail(MSIHANDLE install, int number);

bool SetRebootRequest();
// Deletes "RebootRequest" once the restart it asked for has happened.
void ForgetRebootRequestAfterRestart();
// The run-once entry of a rerun is still waiting: no restart since the rerun
// was scheduled.
bool RerunPending();
void UninstallOemInfs();
bool RemoveServicesAndFiles(const WCHAR* const* files, const WCHAR* const* subdirectories,
                            const WCHAR* const* services, int serviceCount, int fileCount);

// "oem" + digits + ".inf" (any case), the only names Windows gives copies in
// its INF store: names read back from the registry are used only then.
bool IsOemInfName(std::u16string_view name);
// Uninstalls an OEM INF from the store: through SetupUninstallOEMInfW when
// the system has it (may be null), else by deleting it from the Windows "inf"
// folder.
typedef BOOL(WINAPI* SetupUninstallOEMInfWFn)(PCWSTR, DWORD, PVOID);
void RemoveOemInf(SetupUninstallOEMInfWFn uninstall, std::u16string_view name);
// Looks the function up in "setupapi.dll" (kept loaded by *library).
SetupUninstallOEMInfWFn LoadUninstallOemInf(HMODULE* library);

// A device's hardware IDs (empty when they cannot be read).
std::vector<std::u16string> DeviceHardwareIds(HDEVINFO set, SP_DEVINFO_DATA* device);
// A string property of a device, upper-cased; false when it cannot be read.
bool DeviceServiceName(HDEVINFO set, SP_DEVINFO_DATA* device, std::u16string* service);
// "InfPath" from the device's driver key, when it is an OEM INF name.
bool DeviceOemInf(HDEVINFO set, SP_DEVINFO_DATA* device, std::u16string* inf);
// Removes the device (DIF_REMOVE) and asks for a restart when it needs one.
void RemoveDevice(HDEVINFO set, SP_DEVINFO_DATA* device);

// A REG_SZ value of at most maxBytes (terminator included); false when it is
// missing, bigger or of another type. The text ends at the first end marker
// or with the data.
bool ReadString(HKEY key, const WCHAR* name, DWORD maxBytes, std::u16string* out);
bool WriteString(HKEY key, const WCHAR* name, const std::u16string& text);

// Windows folders without the trailing backslash.
std::u16string SystemDirectory();
std::u16string WindowsDirectory();

} // namespace drvsetup
