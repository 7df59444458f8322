// The custom actions: each takes the installer's handle and gives 0 or 1603.
#pragma once

#include <msi.h>

extern "C" {
UINT WINAPI IsAdmin(MSIHANDLE install);
UINT WINAPI IsDevicePresent(MSIHANDLE install);
UINT WINAPI PreventDowngrade(MSIHANDLE install);
UINT WINAPI CleanupInstall(MSIHANDLE install);
UINT WINAPI InstallKernelDriver(MSIHANDLE install);
UINT WINAPI Uninstall(MSIHANDLE install);
// Exported as "_UpdateKernelDriver@4" only.
UINT WINAPI UpdateKernelDriver(MSIHANDLE install);
}
