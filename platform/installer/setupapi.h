// Setup API: device information sets read from the machine's device tree
// (by enumerator, setup class or interface class), device properties and
// driver keys, the class installer's removal, the driver store of OEM INF
// files, and file installation.
//
// INF files are text; the stand-in reads from them only what it needs: the
// hardware IDs a model line names ("Name = Section, USB\VID_...") and the
// service of an "AddService = NAME, ..." line.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

typedef void* HDEVINFO;
typedef BYTE* PBYTE;
typedef DWORD* PDWORD;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;
typedef BOOL* PBOOL;

#define DIGCF_DEFAULT 0x00000001u
#define DIGCF_PRESENT 0x00000002u
#define DIGCF_ALLCLASSES 0x00000004u
#define DIGCF_PROFILE 0x00000008u
#define DIGCF_DEVICEINTERFACE 0x00000010u

#define SPDRP_DEVICEDESC 0x00000000u
#define SPDRP_HARDWAREID 0x00000001u
#define SPDRP_COMPATIBLEIDS 0x00000002u
#define SPDRP_SERVICE 0x00000004u
#define SPDRP_CLASSGUID 0x00000008u
#define SPDRP_DRIVER 0x00000009u
#define SPDRP_FRIENDLYNAME 0x0000000Cu
#define SPDRP_LOCATION_INFORMATION 0x0000000Du
#define SPDRP_ENUMERATOR_NAME 0x00000016u

#define DICS_FLAG_GLOBAL 0x00000001u
#define DIREG_DEV 0x00000001u
#define DIREG_DRV 0x00000002u

#define DIF_REMOVE 0x00000005u

#define DI_NEEDRESTART 0x00000080u
#define DI_NEEDREBOOT 0x00000100u

#define SPOST_NONE 0u
#define SPOST_PATH 1u
#define SPOST_URL 2u

#define SUOI_FORCEDELETE 0x00000001u

#define SP_COPY_NEWER_OR_SAME 0x00000004u
#define SP_COPY_NOOVERWRITE 0x00000008u
#define SP_COPY_SOURCE_ABSOLUTE 0x00000040u
#define SP_COPY_FORCE_NEWER 0x00002000u

#define ERROR_INVALID_DATA 13L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_INVALID_USER_BUFFER 1784L
// Setup API's own error numbers.
#define ERROR_NO_DRIVER_SELECTED 0xE0000203L
#define ERROR_KEY_DOES_NOT_EXIST 0xE0000204L
#define ERROR_NO_SUCH_DEVINST 0xE000020BL
#define ERROR_INVALID_CLASS_INSTALLER 0xE000020DL
#define ERROR_INF_IN_USE_BY_DEVICES 0xE000023DL

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
typedef SP_DEVINFO_DATA* PSP_DEVINFO_DATA;
static_assert(sizeof(SP_DEVINFO_DATA) == 32);

struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};
typedef SP_DEVICE_INTERFACE_DATA* PSP_DEVICE_INTERFACE_DATA;
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);
#define SPINT_ACTIVE 0x00000001u

struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    DWORD cbSize; // sizeof the struct (8): the fixed part
    WCHAR DevicePath[1];
};
typedef SP_DEVICE_INTERFACE_DETAIL_DATA_W* PSP_DEVICE_INTERFACE_DETAIL_DATA_W;

typedef UINT(CALLBACK* PSP_FILE_CALLBACK_W)(PVOID context, UINT notification, UINT_PTR param1, UINT_PTR param2);

struct SP_DEVINSTALL_PARAMS_W {
    DWORD cbSize;
    DWORD Flags;
    DWORD FlagsEx;
    HWND hwndParent;
    PSP_FILE_CALLBACK_W InstallMsgHandler;
    PVOID InstallMsgHandlerContext;
    PVOID FileQueue;
    ULONG_PTR ClassInstallReserved;
    DWORD Reserved;
    WCHAR DriverPath[MAX_PATH];
};
typedef SP_DEVINSTALL_PARAMS_W* PSP_DEVINSTALL_PARAMS_W;

// classGuid null needs DIGCF_ALLCLASSES (or DIGCF_DEVICEINTERFACE with a
// class); enumerator is the instance id's first component ("USB") or, with
// DIGCF_DEVICEINTERFACE, one device's instance id.
HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags);
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data);
BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property,
                                              PDWORD regType, PBYTE buffer, DWORD size, PDWORD requiredSize);
BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO set, PSP_DEVINFO_DATA data, PWSTR id, DWORD size,
                                        PDWORD requiredSize);
// INVALID_HANDLE_VALUE when the device has no such key.
HKEY WINAPI SetupDiOpenDevRegKey(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD scope, DWORD hwProfile,
                                 DWORD keyType, REGSAM desired);
// DIF_REMOVE only: the device leaves the tree with its driver key (a present
// one stays plugged in, see CM_Reenumerate_DevNode).
BOOL WINAPI SetupDiCallClassInstaller(DWORD function, HDEVINFO set, PSP_DEVINFO_DATA data);
BOOL WINAPI SetupDiGetDeviceInstallParamsW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DEVINSTALL_PARAMS_W params);
BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA data, const GUID* interfaceClass,
                                        DWORD index, PSP_DEVICE_INTERFACE_DATA interfaceData);
BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                             PDWORD requiredSize, PSP_DEVINFO_DATA data);
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set);

// Copies an INF into the Windows "inf" folder as oem<n>.inf (the first free
// n; an identical INF already there is reused) and gives its full path.
BOOL WINAPI SetupCopyOEMInfW(PCWSTR sourceInfFileName, PCWSTR oemSourceMediaLocation, DWORD oemSourceMediaType,
                             DWORD copyStyle, PWSTR destinationInfFileName, DWORD destinationInfFileNameSize,
                             PDWORD requiredSize, PWSTR* destinationInfFileNameComponent);
// infFileName: the bare name of an INF in the driver store; one that devices
// still use is refused unless SUOI_FORCEDELETE.
BOOL WINAPI SetupUninstallOEMInfW(PCWSTR infFileName, DWORD flags, PVOID reserved);
// Without an INF: sourceFile and destinationName are full paths. With
// SP_COPY_FORCE_NEWER a target that is as new or newer stays (FALSE with
// NO_ERROR, as a skipped copy); a target in use is replaced at the next
// restart (*fileWasInUse).
BOOL WINAPI SetupInstallFileExW(HANDLE infHandle, PVOID infContext, PCWSTR sourceFile, PCWSTR sourcePathRoot,
                                PCWSTR destinationName, DWORD copyStyle, PSP_FILE_CALLBACK_W copyMsgHandler,
                                PVOID context, PBOOL fileWasInUse);

namespace plat::setupapi {
// Makes n calls of the named function (or, for the configuration manager,
// the CM_ function) fail with `error` (a CONFIGRET for CM_ calls), after
// letting `skip` calls through.
void failCall(const char* function, int n, DWORD error, int skip = 0);
// Removals and driver updates from now on ask for a restart.
void setRemovalNeedsRestart(bool needs);
void setUpdateNeedsRestart(bool needs);
// How often a device node was re-enumerated.
int reenumerations(std::u16string_view instanceId);
// A device property read as these bytes, whatever the device record says
// (a registry entry of any type and size, end marker or not).
void setRawProperty(std::u16string_view instanceId, DWORD property, DWORD type, const std::vector<BYTE>& data);
// Forgets failure rules, restart flags, raw properties, counters and the
// removed devices that are still plugged in.
void reset();
// The driver key path of a device's driver key text ("{guid}\0000").
std::u16string driverKeyPath(std::u16string_view driverKey);
} // namespace plat::setupapi
