// Updating the driver of the present devices that have a hardware ID.
#pragma once

#include <windows.h>

#define INSTALLFLAG_FORCE 0x00000001u
typedef BOOL* PBOOL;

// Installs the INF's driver for every present device with the hardware ID
// whose own IDs the INF names:
// the INF is copied into the driver store (oem<n>.inf), its service is
// installed, and each device's driver key records it ("InfPath").
BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND parent, LPCWSTR hardwareId, LPCWSTR fullInfPath,
                                              DWORD installFlags, PBOOL rebootRequired);
